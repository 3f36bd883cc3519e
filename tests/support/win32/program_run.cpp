// RunProgram on Windows: CreateProcessW in the chosen directory, with the output streams
// captured in files, or standard output on a pipe whose reader has gone. The other targets are
// Linux devices and signals.
#include "tests/support/program_run.h"

#include <string>

#include "tests/support/temp_dir.h"

// Last: its macros would rename the project's own constants in the headers above.
#include <windows.h>

namespace tarvil::test {
namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = WidePath(utf8);
  return std::wstring(text.begin(), text.end());
}

// One argument as the C runtime splits a command line: in quotes, with the backslashes before a
// quote (and before the closing one) doubled and the quote escaped.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t unit : argument) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(unit == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(unit);
  }
  line.append(2 * backslashes, L'\\');
  line.push_back(L'"');
}

HANDLE OpenInherited(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& working_directory, OutputTarget target,
                      const StartConditions& conditions) {
  ProgramRun run;
  if ((target != OutputTarget::kCaptured && target != OutputTarget::kClosedPipe) ||
      conditions.closed_descriptor >= 0 || conditions.file_size_limit != 0 ||
      conditions.cpu_seconds != 0) {
    return run;
  }
  const TempDir capture;
  const std::string output_path = capture.File("stdout");
  const std::string error_path = capture.File("stderr");

  std::wstring line;
  AppendQuoted(line, Wide(program));
  for (const std::string& argument : arguments) {
    line.push_back(L' ');
    AppendQuoted(line, Wide(argument));
  }
  const HANDLE input = OpenInherited(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE output = INVALID_HANDLE_VALUE;
  if (target == OutputTarget::kClosedPipe) {
    // The only reader goes before anything is written; Windows has no SIGPIPE to ignore.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reader = INVALID_HANDLE_VALUE;
    if (::CreatePipe(&reader, &output, &inherit, 0)) {
      ::CloseHandle(reader);
    } else {
      output = INVALID_HANDLE_VALUE;
    }
  } else {
    output = OpenInherited(Wide(output_path), GENERIC_WRITE, CREATE_ALWAYS);
  }
  const HANDLE error = OpenInherited(Wide(error_path), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION process{};
  const std::wstring directory = Wide(working_directory);
  const BOOL started =
      input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE &&
      error != INVALID_HANDLE_VALUE &&
      ::CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, directory.c_str(), &startup, &process);
  for (const HANDLE handle : {input, output, error}) {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  if (!started) return run;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  if (::GetExitCodeProcess(process.hProcess, &status)) run.exit_status = static_cast<int>(status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  CollectCapturedOutput(run, output_path, error_path);
  return run;
}

}  // namespace tarvil::test
