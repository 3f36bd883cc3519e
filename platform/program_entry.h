// The program's own main, which the system's entry point calls with a way to read the command
// line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Gives the arguments after the program's name as program text; it may throw (out of memory).
using ArgumentReader = std::function<std::vector<std::u16string>()>;

// Each system's entry point (main on Linux, wmain on Windows, in program_entry.cpp of its
// implementation folder) passes a reader of its own command line; app/main.cpp defines this and
// calls the reader where its handler of last resort covers it.
int ProgramMain(const ArgumentReader& read_arguments);

}  // namespace platform
