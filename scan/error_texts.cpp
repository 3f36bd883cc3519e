// The table of error texts, by the Windows code.
#include "scan/error_texts.h"

#include "platform/win_error.h"

namespace tarvil {
namespace {

struct ErrorTextRow {
  platform::DWORD code;
  std::u16string_view text;
};

// The codes the platform layer gives for a file it cannot open, size or read, on either system,
// with the texts Windows gives them (the one that names the file has its name left out).
constexpr ErrorTextRow kErrorTextRows[] = {
    {platform::ERROR_INVALID_FUNCTION, u"Incorrect function."},
    {platform::ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {platform::ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {platform::ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
    {platform::ERROR_ACCESS_DENIED, u"Access is denied."},
    {6, u"The handle is invalid."},
    {platform::ERROR_NOT_ENOUGH_MEMORY,
     u"Not enough memory resources are available to process this command."},
    {platform::ERROR_INVALID_DATA, u"The data is invalid."},
    {platform::ERROR_WRITE_PROTECT, u"The media is write protected."},
    {21, u"The device is not ready."},
    {23, u"Data error (cyclic redundancy check)."},
    {platform::ERROR_WRITE_FAULT, u"The system cannot write to the specified device."},
    {platform::ERROR_READ_FAULT, u"The system cannot read from the specified device."},
    {platform::ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process."},
    {33,
     u"The process cannot access the file because another process has locked a portion of the "
     u"file."},
    {platform::ERROR_NOT_SUPPORTED, u"The request is not supported."},
    {53, u"The network path was not found."},
    {67, u"The network name cannot be found."},
    {platform::ERROR_FILE_EXISTS, u"The file exists."},
    {platform::ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {platform::ERROR_BROKEN_PIPE, u"The pipe has been ended."},
    {platform::ERROR_DISK_FULL, u"There is not enough space on the disk."},
    {platform::ERROR_INVALID_NAME,
     u"The filename, directory name, or volume label syntax is incorrect."},
    {161, u"The specified path is invalid."},
    {platform::ERROR_BAD_EXE_FORMAT, u"The file is not a valid Win32 application."},
    {platform::ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long."},
    {platform::ERROR_FILE_INVALID,
     u"The volume for a file has been externally altered so that the opened file is no longer "
     u"valid."},
    {1117, u"The request could not be performed because of an I/O device error."},
    {1392, u"The file or directory is corrupted and unreadable."},
    {1920, u"The file cannot be accessed by the system."},
    {platform::ERROR_CANT_RESOLVE_FILENAME,
     u"The name of the file cannot be resolved by the system."},
};

constexpr std::u16string_view kUnknownErrorText = u"An error without a text of its own.";

}  // namespace

std::u16string_view ErrorText(platform::DWORD code) {
  for (const ErrorTextRow& row : kErrorTextRows) {
    if (row.code == code) return row.text;
  }
  return kUnknownErrorText;
}

}  // namespace tarvil
