// make_image: writes the synthetic images the benchmarks time: many imports or resources, a
// collection of the sizes of real software, and the hostile images that ask for the largest
// reports and the most work.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/directory_worst_cases.h"
#include "tests/support/fact_images.h"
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

// A small image of a few imports followed by a section of `data_size` pseudo-random bytes: a
// large file whose report is short, so its time is the digest's and the start's.
Bytes PaddedBytes(std::uint64_t data_size) {
  constexpr std::uint32_t kImportRva = 0x1000;
  constexpr std::uint32_t kDataRva = 0x10000;
  tarvil::test::ImportTableBuilder imports(kImportRva, true);
  tarvil::test::ImportedDll dll;
  dll.name = "kernel32.dll";
  for (const char* function : {"CreateFileW", "ReadFile", "CloseHandle", "ExitProcess"}) {
    dll.functions.push_back(tarvil::test::ImportThunk::ByName(function));
  }
  imports.AddDll(dll);
  Bytes data(static_cast<std::size_t>(data_size));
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

Bytes Padded(std::uint32_t megabytes) { return PaddedBytes(std::uint64_t{megabytes} << 20); }

// An image of `size` bytes: the padded image with as much data as makes that size, or, below
// the size of its headers and imports, those cut at `size` (a stub).
Bytes ImageOfSize(std::uint64_t size) {
  const std::uint64_t frame = PaddedBytes(0).size();
  Bytes image = PaddedBytes(size > frame ? size - frame : 0);
  image.resize(static_cast<std::size_t>(std::min<std::uint64_t>(image.size(), size)));
  return image;
}

// The sizes of the files of an installed software collection (a system folder, an office or
// developer suite): per 1000 files, from the smallest to the largest class, each class's sizes
// spread evenly on a logarithmic scale between its bounds.
struct SizeClass {
  std::uint32_t per_thousand;
  std::uint64_t smallest;
  std::uint64_t largest;
};
constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
constexpr SizeClass kCollectionSizes[] = {
    {100, 1 * kKiB, 10 * kKiB},     // resource-only DLLs, stubs
    {450, 10 * kKiB, 100 * kKiB},   // most libraries and tools
    {300, 100 * kKiB, 500 * kKiB},  // larger libraries
    {60, 500 * kKiB, 1 * kMiB},     //
    {70, 1 * kMiB, 10 * kMiB},      // runtimes, large programs
    {15, 10 * kMiB, 50 * kMiB},     // browsers' and suites' main libraries
    {5, 50 * kMiB, 160 * kMiB},     // the few largest (a browser engine, a game's code)
};

// COUNT images in the proportions above, in folders of 40 as a walk finds them, each class
// scattered over the folders except the two largest, whose files lie side by side in one folder
// that the walk finds first (one suite's main libraries): the files that one worker took all of
// when it took several requests at once.
int WriteCollection(std::uint32_t count, const std::string& folder) {
  std::vector<std::uint64_t> sizes;
  for (const SizeClass& size_class : kCollectionSizes) {
    const std::uint32_t files = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(std::uint64_t{count} * size_class.per_thousand / 1000));
    const double ratio = std::log(static_cast<double>(size_class.largest) /
                                  static_cast<double>(size_class.smallest));
    for (std::uint32_t n = 0; n < files; ++n) {
      const double share = files == 1 ? 1.0 : static_cast<double>(n) / (files - 1);
      sizes.push_back(static_cast<std::uint64_t>(static_cast<double>(size_class.smallest) *
                                                 std::exp(ratio * share)));
    }
  }
  const std::size_t largest = std::max<std::size_t>(
      2, count * (kCollectionSizes[5].per_thousand + kCollectionSizes[6].per_thousand) / 1000);
  // A fixed shuffle of all but the largest class, so that each run makes the same files.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  for (std::size_t i = sizes.size() - largest; i > 1; --i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::swap(sizes[i - 1], sizes[static_cast<std::size_t>((state >> 33) % i)]);
  }
  std::error_code error;
  for (std::size_t n = 0; n < sizes.size(); ++n) {
    const bool in_suite = n >= sizes.size() - largest;
    const std::string directory =
        folder + (in_suite ? std::string("/application") : "/package" + std::to_string(n / 40));
    std::filesystem::create_directories(directory, error);
    if (error) return 1;
    std::ofstream out(directory + "/library" + std::to_string(n) + ".dll", std::ios::binary);
    const Bytes image = ImageOfSize(sizes[n]);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    if (!out) return 1;
  }
  return 0;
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

// Narrow text for a 16-bit name: each unit widened.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// "TAG_" and then `length` - 4 copies of "T": no token, yet every piece of it could begin one.
std::string TagThenTs(std::uint32_t length) {
  std::string name = "TAG_";
  name.resize(std::max<std::size_t>(length, name.size()), 'T');
  return name;
}

// `pairs` times U+D800 U+4E00: a lone high surrogate before every character, `last` after.
std::u16string LoneSurrogates(std::uint32_t pairs, char16_t last) {
  std::u16string name;
  for (std::uint32_t i = 0; i < pairs; ++i) name += {u'\xD800', u'\x4E00'};
  name.back() = last;
  return name;
}

// An import list of one DLL whose `length`-byte function name "TAG_" + "T"... is named by as
// many thunks as it takes to fill the import text's cap.
tarvil::test::HostileParts TagImports(std::uint32_t length) {
  constexpr std::uint64_t kCapUnits = std::uint64_t{64} << 20;
  tarvil::test::HostileParts parts;
  parts.all_sections = false;
  parts.descriptors = 1;
  parts.functions = static_cast<std::uint32_t>((kCapUnits + length - 1) / length);
  parts.name_length = length;
  parts.name_prefix = "TAG_";
  parts.name_unit = 'T';
  return parts;
}

// 65535 sections, and an import list that reaches its cap with names made of "&".
tarvil::test::HostileParts SectionsAndImports() {
  tarvil::test::HostileParts parts;
  parts.descriptors = 2;
  parts.functions = 1500;
  parts.name_length = 50000;
  return parts;
}

Bytes WithResources(const Bytes& section) {
  return tarvil::test::ImageWithResources(section).Build();
}

// One kind of hostile image of bench/worst_case.sh; `count` scales it.
struct HostileKind {
  const char* kind;
  Bytes (*make)(std::uint32_t count);
};

// The hostile images of bench/worst_case.sh: the largest reports and the most work a file can
// ask for, area by area.
constexpr HostileKind kHostileKinds[] = {
    // Sections.
    {"overlapping-sections",  // 65535 sections, each from its own offset to the end of COUNT bytes
     [](std::uint32_t count) {
       return tarvil::test::ImageWithOverlappingSections(65535, std::max(count, 0x400000u));
     }},
    // Imports.
    {"sections-imports",  // 65535 sections, and an import list at its cap of names of "&"
     [](std::uint32_t) { return tarvil::test::HostileImage(SectionsAndImports()); }},
    {"tag-imports",  // COUNT bytes of "TAG_" + "T"..., named by thunks up to the text's cap
     [](std::uint32_t count) { return tarvil::test::HostileImage(TagImports(count)); }},
    {"tag-imports-sections",  // the same with NumberOfSections 65535
     [](std::uint32_t count) {
       tarvil::test::HostileParts parts = TagImports(count);
       parts.all_sections = true;
       return tarvil::test::HostileImage(parts);
     }},
    {"tag-imports-sections-resources",  // ... and COUNT resource names of 65535 such units
     [](std::uint32_t count) {
       tarvil::test::HostileParts parts = TagImports(262144);
       parts.all_sections = true;
       parts.shared_name_entries = static_cast<std::uint16_t>(count);
       parts.shared_name = Wide(TagThenTs(65535));
       return tarvil::test::HostileImage(parts);
     }},
    {"tag-name-at-end",  // one function name of COUNT times "TAG_", the file's last bytes
     [](std::uint32_t count) {
       std::string name;
       name.reserve(std::size_t{4} * count);
       for (std::uint32_t i = 0; i < count; ++i) name += "TAG_";
       return tarvil::test::ImageWithImportName(name);
     }},
    {"nested-tokens",  // one name of COUNT nested openings and as many closings
     [](std::uint32_t count) {
       std::string name;
       for (std::uint32_t i = 0; i < count; ++i) name += "TAG_START_";
       for (std::uint32_t i = 0; i < count; ++i) name += "TITLE";
       return tarvil::test::ImageWithImportName(name);
     }},
    {"open-tokens",  // one name of COUNT token openings that nothing closes
     [](std::uint32_t count) {
       std::string name;
       for (std::uint32_t i = 0; i < count; ++i) name += "TAG_START_";
       return tarvil::test::ImageWithImportName(name);
     }},
    {"shared-ordinal-tables",  // COUNT descriptors sharing 200000 ordinals
     [](std::uint32_t count) { return tarvil::test::SharedOrdinalTablesImage(count, 200000); }},
    {"shared-descriptors",  // COUNT descriptors of one DLL sharing one empty lookup table
     [](std::uint32_t count) { return tarvil::test::SharedImportTablesImage(count, 0, "f"); }},
    {"long-lookup-table",  // one lookup table of COUNT entries naming one function
     [](std::uint32_t count) { return tarvil::test::SharedImportTablesImage(1, count, "f"); }},
    {"loader-descriptor-loop",  // 65535 sections repeating COUNT descriptors read by FirstThunk
     [](std::uint32_t count) { return tarvil::test::LoaderDescriptorLoopImage(65534, count); }},
    {"control-dll-name",  // one DLL name of COUNT control characters, unterminated
     [](std::uint32_t count) {
       std::string name(count, '\x1B');
       for (std::uint32_t i = 1; i < count; i += 2) name[i] = static_cast<char>(0x80 + i % 32);
       return tarvil::test::ImageWithDllName(name);
     }},
    // Sections and the load configuration.
    {"section-headers",  // COUNT section headers in the file, named by control characters
     [](std::uint32_t count) {
       return tarvil::test::ImageWithSectionHeaders(static_cast<std::uint16_t>(count),
                                                    "\x1B[2J\r\n\x7F\x9B");
     }},
    {"distant-load-config",  // a load configuration claiming 4 GiB behind COUNT MiB
     [](std::uint32_t count) { return tarvil::test::ImageWithDistantLoadConfig(count << 20); }},
    // Resources.
    {"sections-imports-shared-resources",  // ... and directories shared up to the text's cap
     [](std::uint32_t) {
       tarvil::test::HostileParts parts = SectionsAndImports();
       parts.shared_levels = 1000;
       return tarvil::test::HostileImage(parts);
     }},
    {"sections-imports-overlapping-names",  // ... and a root of 65534 long overlapping names
     [](std::uint32_t) {
       tarvil::test::HostileParts parts = SectionsAndImports();
       parts.overlapping_names = 65534;
       parts.overlapping_name_units = 65535;
       return tarvil::test::HostileImage(parts);
     }},
    {"duplicate-types",  // a type of COUNT names, each looked up at the far end of its twin
     [](std::uint32_t count) {
       return WithResources(
           tarvil::test::DuplicateTypeResources(static_cast<std::uint16_t>(count), 2));
     }},
    {"overlapping-name-directories",  // COUNT name directories of 17 ids, 8 bytes apart
     [](std::uint32_t count) {
       return WithResources(
           tarvil::test::NameDirectoriesResources(static_cast<std::uint16_t>(count), 17, 8, false));
     }},
    {"overlapping-named-directories",  // ... of 17 one-unit names
     [](std::uint32_t count) {
       return WithResources(
           tarvil::test::NameDirectoriesResources(static_cast<std::uint16_t>(count), 17, 8, true));
     }},
    {"name-directories",  // COUNT name directories of 18 ids, each of its own 160 bytes
     [](std::uint32_t count) {
       return WithResources(tarvil::test::NameDirectoriesResources(
           static_cast<std::uint16_t>(count), 18, 160, false));
     }},
    {"reasked-name-directories",  // COUNT types of 55 names each, every type repeated
     [](std::uint32_t count) {
       return WithResources(
           tarvil::test::ReaskedNameDirectoriesResources(static_cast<std::uint16_t>(count), 55));
     }},
    {"damaged-shared-resources",  // 2000 types sharing name directories of COUNT entries
     [](std::uint32_t count) {
       // The section as long as a file under 2 MB allows, behind the headers' 1 KiB.
       return WithResources(tarvil::test::DamagedSharedResources(
           2000, static_cast<std::uint16_t>(count), 1999000 - tarvil::test::kResourceSectionRaw));
     }},
    {"surrogate-type",  // one type string of COUNT times U+D800 U+4E00
     [](std::uint32_t count) {
       tarvil::test::ResourceBuilder resources;
       resources.Add(tarvil::test::ResourceKey::Name(LoneSurrogates(count, u'\x4E00')),
                     tarvil::test::ResourceKey::Id(1), 1033, Bytes{1, 2, 3, 4});
       return WithResources(resources.Build(tarvil::test::kResourceSectionRva).bytes);
     }},
    {"surrogate-types",  // COUNT type strings of 32767 times U+D800 U+4E00 each
     [](std::uint32_t count) {
       tarvil::test::ResourceBuilder resources;
       for (std::uint32_t i = 0; i < count; ++i) {
         resources.Add(tarvil::test::ResourceKey::Name(
                           LoneSurrogates(32767, static_cast<char16_t>(0x4E00 + i))),
                       tarvil::test::ResourceKey::Id(1), 1033, Bytes{1, 2, 3, 4});
       }
       return WithResources(resources.Build(tarvil::test::kResourceSectionRva).bytes);
     }},
    // The version block.
    {"far-version",  // a 10 MB version resource behind COUNT types and names
     [](std::uint32_t count) {
       return WithResources(
           tarvil::test::FarVersionResources(static_cast<std::uint16_t>(count), 10u << 20));
     }},
    {"version-strings",  // the most version strings a root holds; COUNT is not used
     [](std::uint32_t) {
       return tarvil::test::ImageWithVersion(
           tarvil::test::HostileVersionData(tarvil::test::HostileVersion::kManyStrings));
     }},
    {"version-values-past-blocks",  // strings whose values claim 65,535 units; COUNT not used
     [](std::uint32_t) {
       return tarvil::test::ImageWithVersion(
           tarvil::test::HostileVersionData(tarvil::test::HostileVersion::kValuesPastTheirBlock));
     }},
    {"version-surrogates",  // version strings of lone surrogates; COUNT is not used
     [](std::uint32_t) {
       return tarvil::test::ImageWithVersion(
           tarvil::test::HostileVersionData(tarvil::test::HostileVersion::kSurrogateTexts));
     }},
    {"version-claims",  // tables and strings claiming 65,535 bytes; COUNT is not used
     [](std::uint32_t) {
       return tarvil::test::ImageWithVersion(
           tarvil::test::HostileVersionData(tarvil::test::HostileVersion::kClaimsPastTheParent));
     }},
    // The fact readers' worst cases in a file of COUNT bytes.
    {"worst-debug",  // CodeView entries that all point at one unterminated path claiming 4 GiB
     [](std::uint32_t count) { return tarvil::test::WorstDebugDirectory(count); }},
    {"worst-rich",  // a stub of rich entries up to e_lfanew at the end of the file
     [](std::uint32_t count) { return tarvil::test::WorstRichHeader(count); }},
    {"worst-certificates",  // a certificate table of 8-byte entries
     [](std::uint32_t count) { return tarvil::test::WorstCertificateTable(count); }},
    {"worst-signatures",  // an entry too large to parse, then four blobs at the size parsed
     [](std::uint32_t count) { return tarvil::test::WorstSignatures(count); }},
    {"worst-section-table",  // as many section headers as fit, and a certificate table behind
     [](std::uint32_t count) { return tarvil::test::WorstSectionTable(count); }},
    {"export-names-on-one-entry",  // 131072 names on one entry, one name to the end of the file
     [](std::uint32_t count) { return tarvil::test::ExportNamesOnOneEntry(count); }},
    {"export-names-behind-every-section",  // names behind up to 65535 sections
     [](std::uint32_t count) { return tarvil::test::ExportNamesBehindEverySection(count); }},
    {"export-forwarders",  // 65536 forwarders to one string to the end of the file
     [](std::uint32_t count) { return tarvil::test::ExportForwardersToOneString(count); }},
    {"delay-imports-by-name",  // 4096 descriptors sharing one endless table of one long name
     [](std::uint32_t count) { return tarvil::test::DelayImportsSharingOneTable(count, true); }},
    {"delay-imports-by-ordinal",  // 4096 descriptors sharing one endless table of ordinals
     [](std::uint32_t count) { return tarvil::test::DelayImportsSharingOneTable(count, false); }},
    {"tls-callbacks",  // a callback array without an end, to the end of the file
     [](std::uint32_t count) { return tarvil::test::TlsCallbacksWithoutEnd(count); }},
    {"clr-version",  // a metadata version length of 2^32-1
     [](std::uint32_t count) { return tarvil::test::ClrVersionWithoutEnd(count); }},
};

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
  if (kind == "collection") return WriteCollection(count, argv[3]);
  Bytes image;
  if (kind == "imports") {
    image = ManyImports(count);
  } else if (kind == "resources") {
    image = ManyResources(count);
  } else if (kind == "padded") {
    image = Padded(count);
  } else {
    for (const HostileKind& hostile : kHostileKinds) {
      if (kind == hostile.kind) image = hostile.make(count);
    }
  }
  if (image.empty()) {
    std::cerr << "usage: make_image KIND COUNT OUTPUT\n"
                 "  KIND: imports, resources, padded (COUNT in MiB), small-images and\n"
                 "        collection (COUNT files in the folder OUTPUT)";
    for (const HostileKind& hostile : kHostileKinds) std::cerr << ", " << hostile.kind;
    std::cerr << "\n";
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  return out ? 0 : 1;
}
