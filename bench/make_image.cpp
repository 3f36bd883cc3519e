// make_image: writes the synthetic images the benchmarks time (many imports or many resources).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/support/import_table_builder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/resource_builder.h"

namespace {

using tarvil::test::Bytes;

// `count` functions imported by name, spread over DLLs of 500 functions each.
Bytes ManyImports(std::uint32_t count) {
  constexpr std::uint32_t kSectionRva = 0x1000;
  constexpr std::uint32_t kFunctionsPerDll = 500;
  tarvil::test::ImportTableBuilder imports(kSectionRva, true);
  for (std::uint32_t first = 0; first < count; first += kFunctionsPerDll) {
    tarvil::test::ImportedDll dll;
    dll.name = "library" + std::to_string(first / kFunctionsPerDll) + ".dll";
    for (std::uint32_t n = first; n < count && n < first + kFunctionsPerDll; ++n) {
      dll.functions.push_back(tarvil::test::ImportThunk::ByName(
          "ImportedFunction" + std::to_string(n), static_cast<std::uint16_t>(n)));
    }
    imports.AddDll(dll);
  }
  tarvil::test::SectionSpec section = imports.Section();
  section.virtual_address = kSectionRva;
  tarvil::test::PeImageBuilder image = tarvil::test::PeImageBuilder::Pe32Plus();
  image.AddSection(section);
  image.DataDirectory(1, imports.DirectoryRva(), imports.DirectorySize());
  return image.Build();
}

// `count` resource leaves: ten numbered types with count / 10 numbered names each, one
// language per name, four bytes of data per leaf.
Bytes ManyResources(std::uint32_t count) {
  constexpr std::uint32_t kTypes = 10;
  tarvil::test::ResourceBuilder resources;
  for (std::uint32_t n = 0; n < count; ++n) {
    resources.Add(tarvil::test::ResourceKey::Id(static_cast<std::uint16_t>(1 + n % kTypes)),
                  tarvil::test::ResourceKey::Id(static_cast<std::uint16_t>(1 + n / kTypes)), 0x0409,
                  Bytes{1, 2, 3, 4});
  }
  const tarvil::test::ResourceSection section = resources.Build(tarvil::test::kResourceSectionRva);
  return tarvil::test::ImageWithResources(section.bytes, true).Build();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kind = argc == 4 ? argv[1] : "";
  if (kind != "imports" && kind != "resources") {
    std::cerr << "usage: make_image imports|resources COUNT OUTPUT\n";
    return 1;
  }
  const auto count = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const Bytes image = kind == "imports" ? ManyImports(count) : ManyResources(count);
  std::ofstream out(argv[3], std::ios::binary);
  for (const std::uint8_t byte : image) out.put(static_cast<char>(byte));
  return out ? 0 : 1;
}
