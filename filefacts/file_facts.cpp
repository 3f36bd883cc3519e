// The file facts walk: GetFileAttributesExW by path (or of the open file), then the size of the
// opened file.
#include "filefacts/file_facts.h"

namespace tarvil {

void ReadFileFacts(std::u16string_view path, const FileSizeQuery& size_of_file,
                   FileFactsVisitor& visitor, ErrorReporter& errors) {
  ReadFileFacts(
      [path](platform::WIN32_FILE_ATTRIBUTE_DATA& attributes) {
        return platform::GetFileAttributesExW(path, platform::GetFileExInfoStandard, attributes);
      },
      size_of_file, visitor, errors);
}

void ReadFileFacts(const platform::File& file, std::u16string_view path,
                   const FileSizeQuery& size_of_file, FileFactsVisitor& visitor,
                   ErrorReporter& errors) {
  ReadFileFacts(
      [&file, path](platform::WIN32_FILE_ATTRIBUTE_DATA& attributes) {
        return platform::GetOpenFileAttributes(file, path, attributes);
      },
      size_of_file, visitor, errors);
}

void ReadFileFacts(const FileAttributesQuery& attributes_of_file, const FileSizeQuery& size_of_file,
                   FileFactsVisitor& visitor, ErrorReporter& errors) {
  platform::WIN32_FILE_ATTRIBUTE_DATA attributes{};
  const platform::DWORD attributes_error = attributes_of_file(attributes);
  if (attributes_error != platform::ERROR_SUCCESS) {
    errors.ShowError(u"Get File Attributes failed, code: %d", attributes_error);
    return;
  }
  visitor.OnAttributes(attributes);
  std::int64_t size = 0;
  if (const platform::DWORD error = size_of_file(size); error != platform::ERROR_SUCCESS) {
    errors.ShowError(u"Get File Size failed, code: %d", error);
    return;
  }
  visitor.OnSize(size);
}

}  // namespace tarvil
