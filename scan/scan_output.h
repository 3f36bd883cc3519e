// ScanOutput: where the objects of a batch go, standard output or a file that replaces its name
// once the batch is complete, written through a bounded buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/report_output.h"
#include "platform/win_types.h"
#include "scan/object_order.h"

namespace tarvil {

class ScanOutput final : public ByteDestination {
 public:
  // Standard output.
  ScanOutput() = default;
  // A new file beside `file_name` that takes its name in Finish; the code of a failure to
  // create it.
  [[nodiscard]] platform::DWORD OpenFile(std::u16string_view file_name);

  // Buffers `bytes`, writing out whenever the buffer fills. After a failure nothing more is
  // written and every call gives its code.
  platform::DWORD Write(std::string_view bytes) override;
  // Writes out the rest and puts the file in place; the code of the first failure. A file
  // that failed is removed, so nothing partial is left.
  [[nodiscard]] platform::DWORD Finish();

  // How the output is named in a message: the file's name, or "standard output".
  [[nodiscard]] std::u16string_view Name() const { return name_; }
  // The name, without its folder, of the file being written until Finish; empty for standard
  // output.
  [[nodiscard]] std::u16string TemporaryName() const;

  static constexpr std::size_t kBufferSize = 64 * 1024;

 private:
  // Writes out the buffer up to its last whole character: a console shows each write apart,
  // so no character may be cut in two.
  platform::DWORD Flush(bool everything);

  std::optional<platform::ReplacingFile> file_;
  std::u16string name_ = u"standard output";
  std::string buffer_;
  platform::DWORD error_ = platform::ERROR_SUCCESS;
};

}  // namespace tarvil
