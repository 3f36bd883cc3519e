// Visitors that keep what the directory readers hand them as plain values, for tests to compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/export_directory.h"
#include "platform/byte_view.h"

namespace tarvil::test {

// The bytes of a view as a string; none stays none.
std::optional<std::string> Text(const std::optional<platform::ByteView>& bytes);

struct RecordedExportName {
  std::uint32_t position = 0;
  std::uint32_t rva = 0;
  std::optional<std::string> name;
  bool operator==(const RecordedExportName&) const = default;
};

struct RecordedExport {
  std::uint32_t index = 0;
  std::uint64_t ordinal = 0;
  std::uint32_t rva = 0;
  bool forwarded = false;
  std::optional<std::string> forwarder;
  std::vector<RecordedExportName> names;
  bool operator==(const RecordedExport&) const = default;
};

struct RecordedExportProblem {
  ExportProblemKind kind = ExportProblemKind::kNotInSection;
  ExportTable table = ExportTable::kDirectory;
  std::uint32_t rva = 0;
  std::optional<std::uint64_t> offset;
  std::uint64_t declared = 0;
  std::uint64_t read = 0;
  std::uint64_t first = 0;
  bool operator==(const RecordedExportProblem&) const = default;
};

// What the export reader handed over.
struct RecordedExports {
  bool directory_seen = false;
  platform::IMAGE_DATA_DIRECTORY directory{};
  std::uint64_t offset = 0;
  platform::IMAGE_EXPORT_DIRECTORY record{};
  std::optional<std::string> dll_name;
  std::vector<RecordedExport> exports;
  std::vector<RecordedExportProblem> problems;
};

class ExportRecorder final : public ExportVisitor {
 public:
  // Takes up to `export_cap` exports, then asks the walk to stop.
  explicit ExportRecorder(std::uint64_t name_read_limit = 4096,
                          std::uint64_t export_cap = ~std::uint64_t{0})
      : name_read_limit_(name_read_limit), export_cap_(export_cap) {}

  std::uint64_t NameReadLimit() const override { return name_read_limit_; }
  void OnExportDirectory(const ExportDirectoryFacts& facts) override;
  bool OnExport(const ExportedFunction& function) override;
  void OnProblem(const ExportProblem& problem) override;

  RecordedExports result;

 private:
  std::uint64_t name_read_limit_;
  std::uint64_t export_cap_;
};

// Runs the export reader on an image in memory, in the layout its Magic gives.
RecordedExports RecordExports(const std::vector<std::uint8_t>& image,
                              std::uint64_t name_read_limit = 4096,
                              std::uint64_t export_cap = ~std::uint64_t{0});

}  // namespace tarvil::test
