// The file facts walk: a file's attributes and times, and its size, as the system gives them.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "job/contract/error_reporter.h"
#include "platform/file_attributes.h"
#include "platform/win_error.h"

namespace tarvil {

// Receives the facts in the order they are asked for.
class FileFactsVisitor {
 public:
  FileFactsVisitor() = default;
  FileFactsVisitor(const FileFactsVisitor&) = delete;
  FileFactsVisitor& operator=(const FileFactsVisitor&) = delete;
  virtual void OnAttributes(const platform::WIN32_FILE_ATTRIBUTE_DATA& facts) = 0;
  virtual void OnSize(std::int64_t size) = 0;

 protected:
  ~FileFactsVisitor() = default;
};

// Gives the size of the examined file, opened for reading: ERROR_SUCCESS, or the code of the
// open or of the size query.
using FileSizeQuery = std::function<platform::DWORD(std::int64_t& size)>;

// Queries the attributes and times of `path`, then the size through `size_of_file`. A failed
// step is shown on `errors` with its code ("Get File Attributes failed, code: %d", "Get File
// Size failed, code: %d") and ends the walk. A directory has attributes but no size, as on
// Windows, since it cannot be opened as a file.
void ReadFileFacts(std::u16string_view path, const FileSizeQuery& size_of_file,
                   FileFactsVisitor& visitor, ErrorReporter& errors);

// As above, for a file the caller holds open as `file`, opened by `path`: the attributes and
// times are asked of the open file where the system gives them so (GetOpenFileAttributes).
void ReadFileFacts(const platform::File& file, std::u16string_view path,
                   const FileSizeQuery& size_of_file, FileFactsVisitor& visitor,
                   ErrorReporter& errors);

// Gives the attributes and times of the examined file: ERROR_SUCCESS, or the code of the query.
using FileAttributesQuery = std::function<platform::DWORD(platform::WIN32_FILE_ATTRIBUTE_DATA&)>;

// The same walk with the attributes from `attributes_of_file`, for a caller that knows the
// system's answer without asking it (a path cut too long to name any file).
void ReadFileFacts(const FileAttributesQuery& attributes_of_file, const FileSizeQuery& size_of_file,
                   FileFactsVisitor& visitor, ErrorReporter& errors);

}  // namespace tarvil
