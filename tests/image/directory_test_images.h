// Builder images holding all four directories the directory readers read, for the cross-checks.
#pragma once

#include <string>
#include <vector>

#include "tests/support/fact_images.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

struct NamedImage {
  std::string name;
  Bytes bytes;
};

inline std::vector<NamedImage> DirectoryTestImages() {
  return {{"every64.dll", ImageWithEveryDirectory(true, true)},
          {"every32.dll", ImageWithEveryDirectory(false, true)},
          {"every32va.dll", ImageWithEveryDirectory(false, false)}};
}

}  // namespace tarvil::test
