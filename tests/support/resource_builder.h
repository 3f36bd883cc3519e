// ResourceBuilder: resource sections (directories, names, data entries, version blocks) for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

// A type or name key: an integer identifier or a string.
struct ResourceKey {
  bool is_name = false;
  std::uint16_t id = 0;
  std::u16string name;

  static ResourceKey Id(std::uint16_t value) { return {false, value, {}}; }
  static ResourceKey Name(std::u16string value) { return {true, 0, std::move(value)}; }
};

// One leaf of the tree, in the place where it was added.
struct ResourceLeaf {
  ResourceKey type;
  ResourceKey name;
  std::uint16_t language = 0;
  Bytes data;
};

// What Build produced: the section's bytes and, per leaf in the order added, the offset of its
// IMAGE_RESOURCE_DATA_ENTRY inside the section.
struct ResourceSection {
  Bytes bytes;
  std::vector<std::uint32_t> data_entry_offsets;
};

// Builds a well-formed resource section. Types, names and languages are stored in the order of
// their first appearance, never sorted, so a test decides the stored order itself.
class ResourceBuilder {
 public:
  ResourceBuilder& Add(ResourceKey type, ResourceKey name, std::uint16_t language, Bytes data);
  // `section_rva` is the section's VirtualAddress; the data entries hold RVAs.
  [[nodiscard]] ResourceSection Build(std::uint32_t section_rva) const;

 private:
  std::vector<ResourceLeaf> leaves_;
};

// The fields of VS_FIXEDFILEINFO that a test sets; dwSignature defaults to 0xfeef04bd.
struct FixedFileInfo {
  std::uint32_t signature = 0xfeef04bd;
  std::uint32_t struc_version = 0x00010000;
  std::uint32_t file_version_ms = 0;
  std::uint32_t file_version_ls = 0;
  std::uint32_t product_version_ms = 0;
  std::uint32_t product_version_ls = 0;
  std::uint32_t file_flags_mask = 0x3f;
  std::uint32_t file_flags = 0;
  std::uint32_t file_os = 0x00040004;
  std::uint32_t file_type = 1;
  std::uint32_t file_subtype = 0;
};

// A VS_VERSIONINFO block with the key "VS_VERSION_INFO" and the 52-byte fixed record as its value.
Bytes VersionInfoBlock(const FixedFileInfo& info);
// A VS_VERSIONINFO header with `key` and `value_length`, followed by `value` (any length).
Bytes VersionInfoBlock(const std::u16string& key, std::uint16_t value_length, const Bytes& value);

// A block of version data (VS_VERSIONINFO, StringFileInfo, StringTable, String, VarFileInfo,
// Var): its key, its value behind the key's padding, and its children, each behind the padding
// to a multiple of 4. wValueLength and wLength are the real ones unless given.
struct VersionNode {
  std::u16string key;
  std::uint16_t type = 1;  // 1 text (wValueLength counts units), 0 binary (bytes)
  Bytes value{};
  std::optional<std::uint16_t> value_length{};
  std::vector<VersionNode> children{};
  std::optional<std::uint16_t> length{};  // the stored wLength
};
[[nodiscard]] Bytes VersionNodeBytes(const VersionNode& node);
// A String: the value and its terminating zero, which wValueLength counts.
[[nodiscard]] VersionNode VersionStringNode(std::u16string key, const std::u16string& value);
[[nodiscard]] VersionNode StringTableNode(std::u16string key, std::vector<VersionNode> strings);
[[nodiscard]] VersionNode StringFileInfoNode(std::vector<VersionNode> tables);
// A VarFileInfo with one Var "Translation" of the (language, code page) pairs.
[[nodiscard]] VersionNode VarFileInfoNode(
    const std::vector<std::pair<std::uint16_t, std::uint16_t>>& translations);
// The root "VS_VERSION_INFO" with the fixed record of `info` as its value, and `children`.
[[nodiscard]] VersionNode VersionInfoNode(const FixedFileInfo& info,
                                          std::vector<VersionNode> children);

// Raw writers for hand-made (hostile) trees; offsets are relative to the section start, which
// is the start of the resource directory.
void PutResourceDirectory(Bytes& section, std::uint32_t offset, std::uint16_t named_entries,
                          std::uint16_t id_entries);
void PutResourceEntry(Bytes& section, std::uint32_t directory_offset, std::uint32_t index,
                      std::uint32_t name, std::uint32_t offset_to_data);
void PutResourceDataEntry(Bytes& section, std::uint32_t offset, std::uint32_t data_rva,
                          std::uint32_t size);
void PutResourceName(Bytes& section, std::uint32_t offset, const std::u16string& name);

inline constexpr std::uint32_t kResourceSubdirectory = 0x80000000u;
inline constexpr std::uint32_t kResourceNameIsString = 0x80000000u;

// The standard placement of a resource section in the test images.
inline constexpr std::uint32_t kResourceSectionRva = 0x3000;
inline constexpr std::uint32_t kResourceSectionRaw = 0x400;

// An image with one section ".rsrc" at kResourceSectionRva / kResourceSectionRaw holding
// `section`, and data directory 2 pointing to it.
PeImageBuilder ImageWithResources(const Bytes& section, bool pe32_plus = true);

// Hostile trees, each built for kResourceSectionRva.
// Root with one type whose subdirectory is the root itself, a name directory whose entry points
// to itself, and a language entry pointing to a subdirectory.
Bytes SelfReferencingResources();
// `count` types sharing one name directory of `count` names sharing one language directory of
// `count` languages sharing one data entry: count^3 language lines from a few hundred bytes.
Bytes SharedSubdirectoryResources(std::uint16_t count);

// A root of two entries with one string key, the first pointing back to the root and the second
// to a directory whose single name is missing from the root, followed by `count` types named by
// long, distinct strings that share their storage (each begins one unit after the one before and
// runs for `name_units` units). Each long name is read only where the listing shows it.
Bytes OverlappingNamesResources(std::uint16_t count, std::uint16_t name_units);

// Two types with one key: the first holds `count` names, the second the same names in reverse
// order, each with `languages` languages, so that every lookup of the second type goes to the
// first type's directory and finds its entry at the far end.
Bytes DuplicateTypeResources(std::uint16_t count, std::uint16_t languages);

// `directories` types (ids 1, 2, ...), each leading to a name directory of `entries` entries:
// ids, or with `named` one-unit names, none of them leading further. `spacing` bytes lie between
// one directory and the next: at 8 they overlap (each one's entries are the next one's header
// and entries), so that the tree grows by 8 bytes per directory walked; at 16 + 8 * entries or
// more each has bytes of its own.
Bytes NameDirectoriesResources(std::uint16_t directories, std::uint16_t entries,
                               std::uint32_t spacing, bool named);

// `keys` types, each leading to a name directory of `entries` distinct one-unit names (the
// directories overlapping 8 bytes apart), then `repeats` rounds of every key once more, each
// time leading to one shared directory of one name: every lookup of those rounds goes to a
// directory whose walk has ended.
Bytes ReaskedNameDirectoriesResources(std::uint16_t keys, std::uint16_t entries,
                                      std::uint16_t repeats = 1);

// One type whose `count` names are all stored as the one string `name`, each with one
// language of the one shared language directory.
Bytes SharedNameResources(std::uint16_t count, const std::u16string& name);

// A program's tree as damaged bytes leave it, listing a line per few bytes up to the text's cap:
// `types` types (ids repeating every 251 entries, now and then a string instead) share 7 name
// directories of `names` entries (ids, and strings whose storage overlaps, so that keys repeat
// and some run on through their neighbours), which share 64 language directories of 16
// languages, some of them leading to a subdirectory or out of the file. The first entry of each
// type key leads instead to a directory of one entry per name key, each leading back to the name
// directory that the later entries of that type key list: so the languages of every name listed
// there are looked up in the very directory being listed, among entries it has not reached. The
// languages' data entries lie in blocks 256 KiB apart, as many as fit in `size` bytes (the
// tree's own bytes come first, so it may be longer): one set of a 1 MiB block cache.
Bytes DamagedSharedResources(std::uint16_t types, std::uint16_t names, std::uint32_t size);

// Version data that asks the walk for the most facts per byte, in a root of the most bytes a
// wLength counts (65,535): `kManyStrings` 8,000 Strings of an empty key and value (8 bytes each);
// `kValuesPastTheirBlock` 4,000 Strings whose unterminated values claim 65,535 units;
// `kSurrogateTexts` Strings whose keys and values are lone surrogates, which the scan writes as
// U+FFFD beside their hexadecimal digits; `kClaimsPastTheParent` 2,000 tables each claiming
// 65,535 bytes but the last, every level's wLength past its parent's end.
enum class HostileVersion {
  kManyStrings,
  kValuesPastTheirBlock,
  kSurrogateTexts,
  kClaimsPastTheParent
};
[[nodiscard]] Bytes HostileVersionData(HostileVersion kind);
// An image whose only resource is the version data `data`.
[[nodiscard]] Bytes ImageWithVersion(const Bytes& data);

// A version resource of `block_size` bytes (the fixed version record in front) found only at
// the far end of the levels: `entries` types, ids from `entries` down to 1, share one directory
// of `entries` names in the same order, each with the one language 1033 of that resource.
Bytes FarVersionResources(std::uint16_t entries, std::uint32_t block_size);

}  // namespace tarvil::test
