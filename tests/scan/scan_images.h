// The builder images the scan's tests run through: ordinary ones, odd names, and the hostile set.
#pragma once

#include <string>
#include <vector>

#include "tests/support/hostile_images.h"
#include "tests/support/import_table_builder.h"
#include "tests/support/load_config_builder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/resource_builder.h"

namespace tarvil::test {

struct NamedImage {
  std::string name;
  Bytes bytes;
  bool hostile = false;  // asks for the largest output or the most work
};

// An image of either layout with imports by name and by ordinal (bound in PE32+), resources
// named and numbered, a version block and a load configuration.
inline Bytes FullImage(bool pe32_plus) {
  ResourceBuilder resources;
  FixedFileInfo info;
  info.file_version_ms = 0x00010002;
  info.file_version_ls = 0x00030004;
  info.product_version_ms = 0x00050006;
  info.file_type = 3;
  info.file_subtype = 7;
  info.file_flags = 0x09;
  resources.Add(ResourceKey::Id(16), ResourceKey::Id(1), 1033, VersionInfoBlock(info));
  resources.Add(ResourceKey::Name(u"MYDATA"), ResourceKey::Name(u"FIRST"), 0, Bytes(40, 7));
  resources.Add(ResourceKey::Name(u"MYDATA"), ResourceKey::Id(2), 1031, Bytes(9, 1));
  PeImageBuilder image = ImageWithResources(resources.Build(kResourceSectionRva).bytes, pe32_plus);
  ImportTableBuilder imports(0x5000, pe32_plus);
  ImportedDll kernel;
  kernel.name = "kernel32.dll";
  kernel.functions = {ImportThunk::ByName("ExitProcess", 0x120), ImportThunk::ByOrdinal(17),
                      ImportThunk::ByName("GetTickCount", 3)};
  if (pe32_plus) kernel.bound_addresses = {0x7FFE12345678ull, 0x7FFE00000011ull};
  imports.AddDll(kernel);
  ImportedDll user;
  user.name = "user32.dll";
  user.functions = {ImportThunk::ByOrdinal(5), ImportThunk::ByOrdinal(6)};
  imports.AddDll(user);
  // The resource section lies at a raw offset of its own; the later ones are placed by hand.
  SectionSpec import_section = imports.Section();
  import_section.raw_pointer = 0x2000;
  image.AddTable(1, import_section, imports.DirectorySize());
  LoadConfigValues config;
  config.TimeDateStamp = 0x5E5E5E5E;
  config.LockPrefixTable = pe32_plus ? 0x1'4000'1000ull : 0x401000;
  config.SecurityCookie = 0x1234;
  SectionSpec config_section;
  config_section.name = ".rdata";
  config_section.virtual_address = 0x7000;
  config_section.raw_pointer = 0x3000;
  config_section.characteristics = 0x40000040;
  config_section.data = LoadConfigRecord(pe32_plus, config);
  image.AddTable(10, config_section);
  image.Optional(OptionalField::kImageBase, pe32_plus ? 0x1'4000'0000ull : 0x400000);
  image.Optional(OptionalField::kSubsystem, 3);
  image.Optional(OptionalField::kDllCharacteristics, 0x8160);
  image.Characteristics(0x0122);
  image.TimeDateStamp(0x61234567);
  return image.Build();
}

// Names that are data: control characters, a lone surrogate, bytes that are not UTF-8.
inline Bytes OddNamesImage() {
  ResourceBuilder resources;
  resources.Add(ResourceKey::Name(std::u16string(u"T\x1b[2J") + char16_t{0xD800}),
                ResourceKey::Name(u"\x9b"
                                  u"31m\x7f"),
                0, Bytes(4, 0));
  PeImageBuilder image = ImageWithResources(resources.Build(kResourceSectionRva).bytes, true);
  image.AddSection({.name = ".t\x1b\xff",
                    .virtual_address = 0x8000,
                    .raw_pointer = 0x2000,
                    .data = Bytes(16, 0x90)});
  ImportTableBuilder imports(0x5000, true);
  ImportedDll dll;
  dll.name = "k\x1b[31m\xe9.dll";  // é in Latin-1: not UTF-8
  dll.functions = {ImportThunk::ByName("F\xc3\xbcnf"), ImportThunk::ByName("Bad\xed\xa0\x80"),
                   ImportThunk::ByName("Ctl\x01\x7f\xc2\x85")};
  imports.AddDll(dll);
  SectionSpec import_section = imports.Section();
  import_section.raw_pointer = 0x2200;
  image.AddTable(1, import_section, imports.DirectorySize());
  return image.Build();
}

// A load configuration whose own Size covers its fields through DeCommitTotalFreeThreshold,
// which holds a value above 2^53.
inline Bytes ShortLoadConfigImage() {
  LoadConfigValues values;
  values.Size = 40;
  values.DeCommitTotalFreeThreshold = 0xFFFF'FFFF'FFFF'FFF0ull;
  values.LockPrefixTable = 0x99;
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  AddLoadConfig(image, LoadConfigRecord(true, values));
  return image.Build();
}

// A file far longer than the front the digest hands the view, its imports at its end.
inline Bytes FarImportsImage() {
  Bytes data(3 * 1024 * 1024 + 123);
  std::uint64_t state = 7;
  for (std::uint8_t& byte : data) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    byte = static_cast<std::uint8_t>(state >> 56);
  }
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  image.AddSection({.name = ".data", .virtual_address = 0x1000, .data = data});
  ImportTableBuilder imports(0x400000, true);
  imports.AddDll({.name = "far.dll", .functions = {ImportThunk::ByName("AtTheEnd", 9)}});
  imports.AddTo(image);
  return image.Build();
}

inline std::vector<NamedImage> OrdinaryImages() {
  std::vector<NamedImage> images;
  images.push_back({"full PE32", FullImage(false)});
  images.push_back({"full PE32+", FullImage(true)});
  images.push_back({"plain PE32", PeImageBuilder::Pe32().Build()});
  images.push_back({"plain PE32+", PeImageBuilder::Pe32Plus().Build()});
  images.push_back({"unknown Magic", PeImageBuilder::Pe32Plus().Magic(0x1234).Build()});
  images.push_back({"ROM Magic", PeImageBuilder::Pe32().Magic(0x107).Build()});
  images.push_back({"PE32 bytes of unknown Magic", PeImageBuilder::Pe32().Magic(0x1234).Build()});
  images.push_back({"a load configuration shorter than its record", ShortLoadConfigImage()});
  images.push_back({"imports at the end of a long file", FarImportsImage()});
  images.push_back({"ordinal imports", SharedOrdinalTablesImage(3, 500)});
  images.push_back({"odd names", OddNamesImage()});
  images.push_back(
      {"cut in the section table", PeImageBuilder::Pe32Plus()
                                       .AddSection({.name = ".text", .data = Bytes(8, 1)})
                                       .TruncateAt(0x80 + 24 + 240 + 20)
                                       .Build()});
  images.push_back({"no PE signature", PeImageBuilder::Pe32().Patch32(0x80, 0x4551).Build()});
  images.push_back({"no MZ", PeImageBuilder::Pe32().Patch16(0, 0x4D5A).Build()});
  images.push_back({"63 bytes of MZ", PeImageBuilder::Pe32().TruncateAt(63).Build()});
  images.push_back({"headers past the end", PeImageBuilder::Pe32().TruncateAt(0x84).Build()});
  images.push_back({"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}});
  images.push_back({"empty", Bytes{}});
  return images;
}

// The hostile set, in sizes the tests can afford: each still asks for far more than its bytes.
inline std::vector<NamedImage> HostileSet() {
  std::vector<NamedImage> images;
  HostileParts sections_and_imports;
  sections_and_imports.descriptors = 2;
  sections_and_imports.functions = 300;
  sections_and_imports.name_length = 3000;
  images.push_back({"65535 sections, shared import tables of long names",
                    HostileImage(sections_and_imports), true});
  HostileParts shared;
  shared.all_sections = false;
  shared.shared_levels = 60;
  images.push_back({"resources sharing their directories", HostileImage(shared), true});
  HostileParts overlapping;
  overlapping.all_sections = false;
  overlapping.overlapping_names = 300;
  overlapping.overlapping_name_units = 2000;
  images.push_back({"overlapping long resource names", HostileImage(overlapping), true});
  images.push_back({"shared ordinal tables", SharedOrdinalTablesImage(300, 20000), true});
  images.push_back({"a long name that is not UTF-8",
                    ImageWithImportName(std::string(20000, '\xff') + "x"), true});
  std::string accented;
  for (int i = 0; i < 5000; ++i) accented += "\xc3\xa9";
  images.push_back({"a long UTF-8 name", ImageWithImportName(accented), true});
  images.push_back(
      {"self-referencing resources", ImageWithResources(SelfReferencingResources()).Build(), true});
  images.push_back({"a type of names looked up at the far end",
                    ImageWithResources(DuplicateTypeResources(300, 2)).Build(), true});
  images.push_back({"a version of 8,000 strings",
                    ImageWithVersion(HostileVersionData(HostileVersion::kManyStrings)), true});
  images.push_back({"version strings of lone surrogates",
                    ImageWithVersion(HostileVersionData(HostileVersion::kSurrogateTexts)), true});
  // Past the report's own text cap: 2 x 1500 names of 25,000 units.
  HostileParts past_cap;
  past_cap.all_sections = false;
  past_cap.descriptors = 2;
  past_cap.functions = 1500;
  past_cap.name_length = 25000;
  images.push_back({"import text past the report's cap", HostileImage(past_cap), true});
  return images;
}

}  // namespace tarvil::test
