// The first step of every Open and of SetPath: refuse a null path, or keep a copy of it.
#pragma once

#include <string>

#include "job/contract/error_reporter.h"

namespace tarvil {

// A null path is refused with "Input file cant be empty." on `errors`, leaving `path_buffer` as
// it was (false); any other path is copied whole into it (true).
inline bool TakeInputPath(const char16_t* path, std::u16string& path_buffer,
                          ErrorReporter& errors) {
  if (path == nullptr) {
    errors.ShowError(u"Input file cant be empty.");
    return false;
  }
  path_buffer = path;
  return true;
}

}  // namespace tarvil
