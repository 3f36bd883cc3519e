// make_image: writes the synthetic images the benchmarks time: many imports or resources, and the
// hostile images that ask for the largest reports and the most work.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "tests/support/hostile_images.h"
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
  tarvil::test::PeImageBuilder image = tarvil::test::PeImageBuilder::Pe32Plus();
  return imports.AddTo(image).Build();
}

// A small image of a few imports followed by a section of `megabytes` MiB of pseudo-random
// bytes: a large file whose report is short, so its time is the digest's and the start's.
Bytes Padded(std::uint32_t megabytes) {
  constexpr std::uint32_t kImportRva = 0x1000;
  constexpr std::uint32_t kDataRva = 0x10000;
  tarvil::test::ImportTableBuilder imports(kImportRva, true);
  tarvil::test::ImportedDll dll;
  dll.name = "kernel32.dll";
  for (const char* function : {"CreateFileW", "ReadFile", "CloseHandle", "ExitProcess"}) {
    dll.functions.push_back(tarvil::test::ImportThunk::ByName(function));
  }
  imports.AddDll(dll);
  Bytes data(std::size_t{megabytes} << 20);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::uint8_t& byte : data) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  tarvil::test::PeImageBuilder image = tarvil::test::PeImageBuilder::Pe32Plus();
  imports.AddTo(image);
  image.AddSection({.name = ".data", .virtual_address = kDataRva, .data = std::move(data)});
  return image.Build();
}

// A 4 KiB image of a few imports with time stamp `n`: one of the many small files of a batch.
Bytes SmallImage(std::uint32_t n) {
  tarvil::test::ImportTableBuilder imports(0x1000, true);
  tarvil::test::ImportedDll dll;
  dll.name = "kernel32.dll";
  for (const char* function : {"CreateFileW", "ReadFile", "CloseHandle", "ExitProcess"}) {
    dll.functions.push_back(tarvil::test::ImportThunk::ByName(function));
  }
  imports.AddDll(dll);
  tarvil::test::PeImageBuilder image = tarvil::test::PeImageBuilder::Pe32Plus();
  image.TimeDateStamp(n);
  imports.AddTo(image);
  return image.TruncateAt(4096).Build();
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

// The hostile images of bench/worst_case.sh, by kind; COUNT scales the ones that take one.
Bytes Hostile(std::string_view kind, std::uint32_t count) {
  using tarvil::test::HostileParts;
  // 65535 sections, and an import list that reaches its cap with names made of "&".
  HostileParts parts;
  parts.descriptors = 2;
  parts.functions = 1500;
  parts.name_length = 50000;
  if (kind == "sections-imports") return tarvil::test::HostileImage(parts);
  if (kind == "sections-imports-shared-resources") {
    parts.shared_levels = 1000;
    return tarvil::test::HostileImage(parts);
  }
  if (kind == "sections-imports-overlapping-names") {
    parts.overlapping_names = 65534;
    parts.overlapping_name_units = 65535;
    return tarvil::test::HostileImage(parts);
  }
  if (kind == "nested-tokens") {
    // One function name of `count` nested openings and closings: a removal can reach back over
    // all of it, so the text rendering must hold the run back whole.
    std::string name;
    for (std::uint32_t i = 0; i < count; ++i) name += "TAG_START_";
    for (std::uint32_t i = 0; i < count; ++i) name += "TITLE";
    return tarvil::test::ImageWithImportName(name);
  }
  if (kind == "open-tokens") {
    // One function name of `count` token openings that nothing closes: the text rendering holds
    // them back to the end of the line, the most any rendering ever holds (packed, 4 bits each).
    std::string name;
    for (std::uint32_t i = 0; i < count; ++i) name += "TAG_START_";
    return tarvil::test::ImageWithImportName(name);
  }
  if (kind == "shared-ordinal-tables") {
    return tarvil::test::SharedOrdinalTablesImage(count, 200000);
  }
  if (kind == "overlapping-name-directories") {
    return tarvil::test::ImageWithResources(tarvil::test::NameDirectoriesResources(
                                                static_cast<std::uint16_t>(count), 17, 8, false))
        .Build();
  }
  if (kind == "overlapping-named-directories") {
    return tarvil::test::ImageWithResources(tarvil::test::NameDirectoriesResources(
                                                static_cast<std::uint16_t>(count), 17, 8, true))
        .Build();
  }
  if (kind == "reasked-name-directories") {
    return tarvil::test::ImageWithResources(
               tarvil::test::ReaskedNameDirectoriesResources(static_cast<std::uint16_t>(count), 55))
        .Build();
  }
  if (kind == "duplicate-types") {
    return tarvil::test::ImageWithResources(
               tarvil::test::DuplicateTypeResources(static_cast<std::uint16_t>(count), 2))
        .Build();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kind = argc == 4 ? argv[1] : "";
  const auto count = static_cast<std::uint32_t>(argc == 4 ? std::strtoul(argv[2], nullptr, 10) : 0);
  if (kind == "small-images") {
    // COUNT files image00000.exe, ... in the folder OUTPUT.
    for (std::uint32_t n = 0; n < count; ++n) {
      std::string name = std::to_string(n);
      name.insert(0, 5 - std::min<std::size_t>(name.size(), 5), '0');
      std::ofstream out(std::string(argv[3]) + "/image" + name + ".exe", std::ios::binary);
      for (const std::uint8_t byte : SmallImage(n)) out.put(static_cast<char>(byte));
      if (!out) return 1;
    }
    return 0;
  }
  Bytes image;
  if (kind == "imports") {
    image = ManyImports(count);
  } else if (kind == "resources") {
    image = ManyResources(count);
  } else if (kind == "padded") {
    image = Padded(count);
  } else {
    image = Hostile(kind, count);
  }
  if (image.empty()) {
    std::cerr << "usage: make_image KIND COUNT OUTPUT\n"
                 "  KIND: imports, resources, padded (COUNT in MiB), small-images (OUTPUT a\n"
                 "        folder), sections-imports,\n"
                 "        sections-imports-shared-resources,\n"
                 "        sections-imports-overlapping-names, nested-tokens, open-tokens,\n"
                 "        shared-ordinal-tables, duplicate-types\n";
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary);
  for (const std::uint8_t byte : image) out.put(static_cast<char>(byte));
  return out ? 0 : 1;
}
