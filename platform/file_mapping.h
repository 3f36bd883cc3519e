// FileMapping: a read-only view of a whole open file, read on demand through a block cache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/byte_view.h"
#include "platform/files.h"
#include "platform/win_error.h"

namespace platform {

// The bytes are read at their offsets through a small block cache, never through a shared
// mapping: a file that shrinks while it is examined then reads as zero bytes past its new end
// instead of bringing the program down (SIGBUS, or an in-page error on Windows).
class FileMapping {
 public:
  // Maps the file behind `file`, which it keeps a handle of its own to, so the caller may close
  // its own. An empty file cannot be mapped (ERROR_FILE_INVALID), as on Windows.
  [[nodiscard]] static DWORD Map(const File& file, std::optional<FileMapping>& mapping);
  // Maps `file` of `size` bytes (as the caller found it, which the mapping does not ask again)
  // through the caller's own handle, which must stay open and in place while the mapping lives:
  // for the scan, whose one open serves all its reads, no second handle per file.
  [[nodiscard]] static DWORD MapOpenFile(const File& file, std::int64_t size,
                                         std::optional<FileMapping>& mapping);

  FileMapping(FileMapping&&) noexcept;
  FileMapping& operator=(FileMapping&&) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();

  // The whole file as it was when mapped; valid while this mapping lives.
  [[nodiscard]] ByteView Bytes() const;

  // Takes the file's first bytes, which the caller has read already (the scan's digest reads
  // the front anyway), into the cache, so that the view does not read them again. Whole blocks
  // are taken, and a last short one only where the file ends.
  void Prime(std::span<const std::uint8_t> front) const;

 private:
  class BlockCache;
  explicit FileMapping(std::unique_ptr<BlockCache> cache);
  std::unique_ptr<BlockCache> cache_;
};

// A second handle of the same open file, for an owner that outlives the first (the mapping's
// own); the implementation of the system provides it.
[[nodiscard]] DWORD DuplicateFile(const File& file, File& copy);

}  // namespace platform
