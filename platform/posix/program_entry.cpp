// The entry point on Linux: the arguments arrive as bytes and are decoded as file names are.
#include "platform/program_entry.h"

#include <string>
#include <vector>

#include "platform/code_page.h"

int main(int argc, char* argv[]) {
  return platform::ProgramMain([argc, argv] {
    // UTF-8, with escapes for bytes that are not, so that any name on disk reaches the dumpers
    // unchanged.
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(platform::ArgumentToWide(argv[i]));
    return arguments;
  });
}
