// The entry point on Windows: wmain receives the command line as UTF-16, every name whole.
#include "platform/program_entry.h"

#include <cwchar>
#include <string>
#include <vector>

int wmain(int argc, wchar_t* argv[]) {
  return platform::ProgramMain([argc, argv] {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) {
      arguments.emplace_back(argv[i], argv[i] + std::wcslen(argv[i]));
    }
    return arguments;
  });
}
