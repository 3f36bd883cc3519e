// ResourceBuilder: laying out the three directory levels, names, data entries and data.
#include "tests/support/resource_builder.h"

#include <algorithm>
#include <map>

namespace tarvil::test {
namespace {

constexpr std::uint32_t kDirectorySize = 16;
constexpr std::uint32_t kEntrySize = 8;

bool SameKey(const ResourceKey& a, const ResourceKey& b) {
  return a.is_name == b.is_name && (a.is_name ? a.name == b.name : a.id == b.id);
}

std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

struct NameNode {
  ResourceKey key;
  std::vector<std::size_t> leaves;  // indexes into the leaf list, one per language
};

struct TypeNode {
  ResourceKey key;
  std::vector<NameNode> names;
};

template <typename Node>
Node& FindOrAdd(std::vector<Node>& nodes, const ResourceKey& key) {
  for (Node& node : nodes) {
    if (SameKey(node.key, key)) return node;
  }
  nodes.push_back(Node{key, {}});
  return nodes.back();
}

template <typename Node>
void PutDirectoryOf(Bytes& section, std::uint32_t offset, const std::vector<Node>& nodes) {
  const auto named = static_cast<std::uint16_t>(
      std::count_if(nodes.begin(), nodes.end(), [](const Node& node) { return node.key.is_name; }));
  PutResourceDirectory(section, offset, named, static_cast<std::uint16_t>(nodes.size() - named));
}

}  // namespace

ResourceBuilder& ResourceBuilder::Add(ResourceKey type, ResourceKey name, std::uint16_t language,
                                      Bytes data) {
  leaves_.push_back({std::move(type), std::move(name), language, std::move(data)});
  return *this;
}

ResourceSection ResourceBuilder::Build(std::uint32_t section_rva) const {
  std::vector<TypeNode> types;
  for (std::size_t i = 0; i < leaves_.size(); ++i) {
    TypeNode& type = FindOrAdd(types, leaves_[i].type);
    FindOrAdd(type.names, leaves_[i].name).leaves.push_back(i);
  }

  // Directories level by level, then the names, then the data entries, then the data.
  std::uint32_t next = kDirectorySize + kEntrySize * static_cast<std::uint32_t>(types.size());
  std::vector<std::uint32_t> type_directories;
  for (const TypeNode& type : types) {
    type_directories.push_back(next);
    next += kDirectorySize + kEntrySize * static_cast<std::uint32_t>(type.names.size());
  }
  std::vector<std::vector<std::uint32_t>> name_directories;
  for (const TypeNode& type : types) {
    name_directories.emplace_back();
    for (const NameNode& name : type.names) {
      name_directories.back().push_back(next);
      next += kDirectorySize + kEntrySize * static_cast<std::uint32_t>(name.leaves.size());
    }
  }
  std::map<std::u16string, std::uint32_t> string_offsets;
  auto place_string = [&](const ResourceKey& key) {
    if (!key.is_name || string_offsets.count(key.name) != 0) return;
    string_offsets[key.name] = next;
    next += 2 + 2 * static_cast<std::uint32_t>(key.name.size());
  };
  for (const TypeNode& type : types) {
    place_string(type.key);
    for (const NameNode& name : type.names) place_string(name.key);
  }
  next = AlignUp(next, 4);
  ResourceSection result;
  result.data_entry_offsets.resize(leaves_.size());
  for (std::size_t i = 0; i < leaves_.size(); ++i) {
    result.data_entry_offsets[i] = next;
    next += 16;
  }

  Bytes& section = result.bytes;
  auto key_field = [&](const ResourceKey& key) -> std::uint32_t {
    return key.is_name ? (kResourceNameIsString | string_offsets[key.name]) : key.id;
  };
  PutDirectoryOf(section, 0, types);
  for (std::size_t t = 0; t < types.size(); ++t) {
    PutResourceEntry(section, 0, static_cast<std::uint32_t>(t), key_field(types[t].key),
                     kResourceSubdirectory | type_directories[t]);
    PutDirectoryOf(section, type_directories[t], types[t].names);
    for (std::size_t n = 0; n < types[t].names.size(); ++n) {
      const NameNode& name = types[t].names[n];
      const std::uint32_t languages = name_directories[t][n];
      PutResourceEntry(section, type_directories[t], static_cast<std::uint32_t>(n),
                       key_field(name.key), kResourceSubdirectory | languages);
      PutResourceDirectory(section, languages, 0, static_cast<std::uint16_t>(name.leaves.size()));
      for (std::size_t l = 0; l < name.leaves.size(); ++l) {
        const std::size_t leaf = name.leaves[l];
        PutResourceEntry(section, languages, static_cast<std::uint32_t>(l), leaves_[leaf].language,
                         result.data_entry_offsets[leaf]);
      }
    }
  }
  for (const auto& [name, offset] : string_offsets) PutResourceName(section, offset, name);
  for (std::size_t i = 0; i < leaves_.size(); ++i) {
    next = AlignUp(next, 8);
    PutResourceDataEntry(section, result.data_entry_offsets[i], section_rva + next,
                         static_cast<std::uint32_t>(leaves_[i].data.size()));
    if (section.size() < next + leaves_[i].data.size()) {
      section.resize(next + leaves_[i].data.size(), 0);
    }
    std::copy(leaves_[i].data.begin(), leaves_[i].data.end(),
              section.begin() + static_cast<std::ptrdiff_t>(next));
    next += static_cast<std::uint32_t>(leaves_[i].data.size());
  }
  if (section.size() < next) section.resize(next, 0);
  return result;
}

Bytes VersionInfoBlock(const std::u16string& key, std::uint16_t value_length, const Bytes& value) {
  Bytes block;
  Put16(block, 0);  // wLength, set below
  Put16(block, value_length);
  Put16(block, 0);  // wType: binary
  for (char16_t unit : key) Put16(block, static_cast<std::uint16_t>(unit));
  Put16(block, 0);
  while (block.size() % 4 != 0) block.push_back(0);
  block.insert(block.end(), value.begin(), value.end());
  Store16(block, 0, static_cast<std::uint16_t>(block.size()));
  return block;
}

Bytes VersionInfoBlock(const FixedFileInfo& info) {
  Bytes fixed;
  for (std::uint32_t field :
       {info.signature, info.struc_version, info.file_version_ms, info.file_version_ls,
        info.product_version_ms, info.product_version_ls, info.file_flags_mask, info.file_flags,
        info.file_os, info.file_type, info.file_subtype, 0u, 0u}) {
    Put32(fixed, field);
  }
  return VersionInfoBlock(u"VS_VERSION_INFO", 52, fixed);
}

Bytes VersionNodeBytes(const VersionNode& node) {
  Bytes block;
  Put16(block, 0);  // wLength, set below
  const std::size_t value_units = node.type == 1 ? node.value.size() / 2 : node.value.size();
  Put16(block, node.value_length.value_or(static_cast<std::uint16_t>(value_units)));
  Put16(block, node.type);
  for (char16_t unit : node.key) Put16(block, static_cast<std::uint16_t>(unit));
  Put16(block, 0);
  while (block.size() % 4 != 0) block.push_back(0);
  block.insert(block.end(), node.value.begin(), node.value.end());
  for (const VersionNode& child : node.children) {
    while (block.size() % 4 != 0) block.push_back(0);
    const Bytes bytes = VersionNodeBytes(child);
    block.insert(block.end(), bytes.begin(), bytes.end());
  }
  Store16(block, 0, node.length.value_or(static_cast<std::uint16_t>(block.size())));
  return block;
}

VersionNode VersionStringNode(std::u16string key, const std::u16string& value) {
  VersionNode node{std::move(key)};
  for (char16_t unit : value) Put16(node.value, static_cast<std::uint16_t>(unit));
  Put16(node.value, 0);
  return node;
}

VersionNode StringTableNode(std::u16string key, std::vector<VersionNode> strings) {
  VersionNode node{std::move(key)};
  node.children = std::move(strings);
  return node;
}

VersionNode StringFileInfoNode(std::vector<VersionNode> tables) {
  VersionNode node{u"StringFileInfo"};
  node.children = std::move(tables);
  return node;
}

VersionNode VarFileInfoNode(
    const std::vector<std::pair<std::uint16_t, std::uint16_t>>& translations) {
  VersionNode var{u"Translation", 0};
  for (const auto& [language, code_page] : translations) {
    Put16(var.value, language);
    Put16(var.value, code_page);
  }
  VersionNode node{u"VarFileInfo"};
  node.children.push_back(std::move(var));
  return node;
}

VersionNode VersionInfoNode(const FixedFileInfo& info, std::vector<VersionNode> children) {
  const Bytes fixed = VersionInfoBlock(info);
  VersionNode node{u"VS_VERSION_INFO", 0};
  node.value.assign(fixed.begin() + 40, fixed.end());  // behind the header and the padded key
  node.children = std::move(children);
  return node;
}

void PutResourceDirectory(Bytes& section, std::uint32_t offset, std::uint16_t named_entries,
                          std::uint16_t id_entries) {
  Store32(section, offset, 0);      // Characteristics
  Store32(section, offset + 4, 0);  // TimeDateStamp
  Store32(section, offset + 8, 0);  // MajorVersion, MinorVersion
  Store16(section, offset + 12, named_entries);
  Store16(section, offset + 14, id_entries);
}

void PutResourceEntry(Bytes& section, std::uint32_t directory_offset, std::uint32_t index,
                      std::uint32_t name, std::uint32_t offset_to_data) {
  const std::uint32_t entry = directory_offset + kDirectorySize + index * kEntrySize;
  Store32(section, entry, name);
  Store32(section, entry + 4, offset_to_data);
}

void PutResourceDataEntry(Bytes& section, std::uint32_t offset, std::uint32_t data_rva,
                          std::uint32_t size) {
  Store32(section, offset, data_rva);
  Store32(section, offset + 4, size);
  Store32(section, offset + 8, 0);   // CodePage
  Store32(section, offset + 12, 0);  // Reserved
}

void PutResourceName(Bytes& section, std::uint32_t offset, const std::u16string& name) {
  Store16(section, offset, static_cast<std::uint16_t>(name.size()));
  for (std::size_t i = 0; i < name.size(); ++i) {
    Store16(section, offset + 2 + 2 * i, static_cast<std::uint16_t>(name[i]));
  }
}

PeImageBuilder ImageWithResources(const Bytes& section, bool pe32_plus) {
  PeImageBuilder image = pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
  SectionSpec rsrc;
  rsrc.name = ".rsrc";
  rsrc.virtual_address = kResourceSectionRva;
  rsrc.raw_pointer = kResourceSectionRaw;
  rsrc.characteristics = 0x40000040;
  rsrc.data = section;
  // An empty tree still gets a directory entry of size 1, so that it counts as present.
  return image.AddTable(2, rsrc,
                        static_cast<std::uint32_t>(std::max<std::size_t>(section.size(), 1)));
}

Bytes SelfReferencingResources() {
  Bytes section;
  // Root: type 3 -> the root itself; type 4 -> name directory at 0x40.
  PutResourceDirectory(section, 0x00, 0, 2);
  PutResourceEntry(section, 0x00, 0, 3, kResourceSubdirectory | 0x00);
  PutResourceEntry(section, 0x00, 1, 4, kResourceSubdirectory | 0x40);
  // Name directory: name 1 -> itself; name 2 -> the root; name 3 -> languages at 0x80.
  PutResourceDirectory(section, 0x40, 0, 3);
  PutResourceEntry(section, 0x40, 0, 1, kResourceSubdirectory | 0x40);
  PutResourceEntry(section, 0x40, 1, 2, kResourceSubdirectory | 0x00);
  PutResourceEntry(section, 0x40, 2, 3, kResourceSubdirectory | 0x80);
  // Languages: 1033 -> a subdirectory (the root); 1031 -> the data entry at 0xC0.
  PutResourceDirectory(section, 0x80, 0, 2);
  PutResourceEntry(section, 0x80, 0, 1033, kResourceSubdirectory | 0x00);
  PutResourceEntry(section, 0x80, 1, 1031, 0xC0);
  PutResourceDataEntry(section, 0xC0, kResourceSectionRva + 0xD0, 4);
  Store32(section, 0xD0, 0x61746164);
  return section;
}

Bytes SharedSubdirectoryResources(std::uint16_t count) {
  Bytes section;
  const std::uint32_t names = kDirectorySize + kEntrySize * count;
  const std::uint32_t languages = names + kDirectorySize + kEntrySize * count;
  const std::uint32_t data_entry = languages + kDirectorySize + kEntrySize * count;
  PutResourceDirectory(section, 0, 0, count);
  PutResourceDirectory(section, names, 0, count);
  PutResourceDirectory(section, languages, 0, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    PutResourceEntry(section, 0, i, i + 1, kResourceSubdirectory | names);
    PutResourceEntry(section, names, i, i + 1, kResourceSubdirectory | languages);
    PutResourceEntry(section, languages, i, i + 1, data_entry);
  }
  PutResourceDataEntry(section, data_entry, kResourceSectionRva + data_entry + 16, 4);
  Store32(section, data_entry + 16, 0);
  return section;
}

Bytes OverlappingNamesResources(std::uint16_t count, std::uint16_t name_units) {
  Bytes section;
  const std::uint32_t entries = 2u + count;
  const std::uint32_t missing = kDirectorySize + kEntrySize * entries;  // its one name entry
  const std::uint32_t languages = missing + kDirectorySize + kEntrySize;
  const std::uint32_t data_entry = languages + kDirectorySize + kEntrySize;
  const std::uint32_t key = data_entry + 16;
  const std::uint32_t missing_name = key + 16;
  const std::uint32_t storage = missing_name + 16;
  PutResourceDirectory(section, 0, static_cast<std::uint16_t>(entries), 0);
  PutResourceEntry(section, 0, 0, kResourceNameIsString | key, kResourceSubdirectory | 0);
  PutResourceEntry(section, 0, 1, kResourceNameIsString | key, kResourceSubdirectory | missing);
  PutResourceDirectory(section, missing, 1, 0);
  PutResourceEntry(section, missing, 0, kResourceNameIsString | missing_name,
                   kResourceSubdirectory | languages);
  PutResourceDirectory(section, languages, 0, 1);
  PutResourceEntry(section, languages, 0, 1033, data_entry);
  PutResourceDataEntry(section, data_entry, kResourceSectionRva + key, 4);
  PutResourceName(section, key, u"KIND");
  PutResourceName(section, missing_name, u"MISSING");
  // Name i starts at unit i of the storage: its count is unit i, its text units i + 1 onwards.
  // Every count is `name_units`, so name i is that unit repeated count - 1 - i times and then
  // the distinct units that follow the counts.
  for (std::uint32_t i = 0; i < count; ++i) {
    PutResourceEntry(section, 0, 2 + i, kResourceNameIsString | (storage + 2 * i), data_entry);
    Store16(section, storage + 2 * i, name_units);
  }
  for (std::uint32_t i = 0; i < name_units; ++i) {
    Store16(section, storage + 2 * (count + i), static_cast<std::uint16_t>(0x4E00 + i % 0x5000));
  }
  return section;
}

Bytes DuplicateTypeResources(std::uint16_t count, std::uint16_t languages) {
  Bytes section;
  const std::uint32_t first = kDirectorySize + 2 * kEntrySize;
  const std::uint32_t second = first + kDirectorySize + kEntrySize * count;
  const std::uint32_t language_directory = second + kDirectorySize + kEntrySize * count;
  const std::uint32_t data_entry = language_directory + kDirectorySize + kEntrySize * languages;
  const std::uint32_t strings = data_entry + 16;
  PutResourceDirectory(section, 0, 0, 2);
  PutResourceEntry(section, 0, 0, 6, kResourceSubdirectory | first);
  PutResourceEntry(section, 0, 1, 6, kResourceSubdirectory | second);
  PutResourceDirectory(section, first, count, 0);
  PutResourceDirectory(section, second, count, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t name = strings + 24 * i;
    PutResourceName(section, name, u"name-" + std::u16string(1, static_cast<char16_t>(0x4E00 + i)));
    PutResourceEntry(section, first, i, kResourceNameIsString | name,
                     kResourceSubdirectory | language_directory);
    PutResourceEntry(section, second, count - 1 - i, kResourceNameIsString | name,
                     kResourceSubdirectory | language_directory);
  }
  PutResourceDirectory(section, language_directory, 0, languages);
  for (std::uint32_t i = 0; i < languages; ++i) {
    PutResourceEntry(section, language_directory, i, i, data_entry);
  }
  PutResourceDataEntry(section, data_entry, kResourceSectionRva + data_entry, 4);
  section.resize(strings + 24 * count, 0);
  return section;
}

namespace {

// Name directories `spacing` bytes apart from `region` on (see NameDirectoriesResources), their
// one-unit names behind them; gives the end of what it wrote.
std::uint32_t PutNameDirectories(Bytes& section, std::uint32_t region, std::uint32_t directories,
                                 std::uint32_t entries, std::uint32_t spacing, bool named) {
  const std::uint32_t counts = named ? entries : entries << 16;  // NumberOf{Named,Id}Entries
  if (spacing == kEntrySize) {
    // One run of entry-sized slots: directory d's header is slots d and d + 1 (its counts are
    // the second half of slot d + 1), its entries the slots from d + 2 on. So every slot holds
    // the counts in its second half, which as an entry's OffsetToData leads to no subdirectory.
    const std::uint32_t slots = directories + entries + 1;
    const std::uint32_t names = region + kEntrySize * slots;
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
      const std::uint32_t name =
          named ? (kResourceNameIsString | (names + 4 * slot)) : (slot % 0xFFFFu + 1);
      Store32(section, region + kEntrySize * slot, name);
      Store32(section, region + kEntrySize * slot + 4, counts);
    }
    if (!named) return names;
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
      Store16(section, names + 4 * slot, 1);
      Store16(section, names + 4 * slot + 2, static_cast<std::uint16_t>(0x4E00 + slot % 0x5000));
    }
    return names + 4 * slots;
  }
  const std::uint32_t names = region + spacing * directories;
  for (std::uint32_t d = 0; d < directories; ++d) {
    const std::uint32_t directory = region + spacing * d;
    Store32(section, directory + 12, counts);
    for (std::uint32_t k = 0; k < entries; ++k) {
      const std::uint32_t slot = d * entries + k;
      const std::uint32_t name =
          named ? (kResourceNameIsString | (names + 4 * slot)) : (slot % 0xFFFFu + 1);
      PutResourceEntry(section, directory, k, name, 0);
      if (named) {
        Store16(section, names + 4 * slot, 1);
        Store16(section, names + 4 * slot + 2, static_cast<std::uint16_t>(0x4E00 + slot % 0x5000));
      }
    }
  }
  if (section.size() < names) section.resize(names, 0);
  return named ? names + 4 * directories * entries : names;
}

}  // namespace

Bytes NameDirectoriesResources(std::uint16_t directories, std::uint16_t entries,
                               std::uint32_t spacing, bool named) {
  Bytes section;
  const std::uint32_t region = kDirectorySize + kEntrySize * directories;
  PutResourceDirectory(section, 0, 0, directories);
  for (std::uint32_t i = 0; i < directories; ++i) {
    PutResourceEntry(section, 0, i, i + 1, kResourceSubdirectory | (region + spacing * i));
  }
  const std::uint32_t end =
      PutNameDirectories(section, region, directories, entries, spacing, named);
  if (section.size() < end) section.resize(end, 0);
  return section;
}

Bytes ReaskedNameDirectoriesResources(std::uint16_t keys, std::uint16_t entries,
                                      std::uint16_t repeats) {
  Bytes section;
  const std::uint32_t types = std::uint32_t{keys} * (1u + repeats);
  const std::uint32_t region = kDirectorySize + kEntrySize * types;
  const std::uint32_t shared = PutNameDirectories(section, region, keys, entries, kEntrySize, true);
  const std::uint32_t shared_name = shared + kDirectorySize + kEntrySize;
  PutResourceDirectory(section, shared, 1, 0);
  PutResourceEntry(section, shared, 0, kResourceNameIsString | shared_name, 0);
  PutResourceName(section, shared_name, u"X");
  PutResourceDirectory(section, 0, 0, static_cast<std::uint16_t>(types));
  for (std::uint32_t i = 0; i < keys; ++i) {
    PutResourceEntry(section, 0, i, i + 1, kResourceSubdirectory | (region + kEntrySize * i));
    for (std::uint32_t round = 1; round <= repeats; ++round) {
      PutResourceEntry(section, 0, round * keys + i, i + 1, kResourceSubdirectory | shared);
    }
  }
  return section;
}

Bytes SharedNameResources(std::uint16_t count, const std::u16string& name) {
  Bytes section;
  const std::uint32_t names = kDirectorySize + kEntrySize;
  const std::uint32_t languages = names + kDirectorySize + kEntrySize * count;
  const std::uint32_t data_entry = languages + kDirectorySize + kEntrySize;
  const std::uint32_t string = data_entry + 16;
  PutResourceDirectory(section, 0, 0, 1);
  PutResourceEntry(section, 0, 0, 1, kResourceSubdirectory | names);
  PutResourceDirectory(section, names, count, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    PutResourceEntry(section, names, i, kResourceNameIsString | string,
                     kResourceSubdirectory | languages);
  }
  PutResourceDirectory(section, languages, 0, 1);
  PutResourceEntry(section, languages, 0, 0, data_entry);
  PutResourceDataEntry(section, data_entry, kResourceSectionRva + data_entry, 4);
  PutResourceName(section, string, name);
  return section;
}

Bytes DamagedSharedResources(std::uint16_t types, std::uint16_t names, std::uint32_t size) {
  constexpr std::uint32_t kTypeKeys = 7;  // and as many name directories
  constexpr std::uint32_t kIds = 40;
  constexpr std::uint32_t kStrings = 63;
  constexpr std::uint32_t kKeys = kIds + kStrings;
  constexpr std::uint32_t kLanguageDirectories = 64;
  constexpr std::uint32_t kLanguages = 16;  // per language directory
  constexpr std::uint32_t kStride = 256 * 1024;
  constexpr std::uint32_t kBlock = 16 * 1024;
  constexpr std::uint32_t kStorageUnits = 3 * kStrings + 130;
  const std::uint32_t name_directory_size = kDirectorySize + kEntrySize * names;
  constexpr std::uint32_t kFirstDirectorySize = kDirectorySize + 2 * kEntrySize;
  constexpr std::uint32_t kLanguageDirectorySize = kDirectorySize + kEntrySize * kLanguages;
  const std::uint32_t name_directories = kDirectorySize + kEntrySize * types;
  const std::uint32_t first_directories = name_directories + kTypeKeys * name_directory_size;
  const std::uint32_t language_directories = first_directories + kTypeKeys * kFirstDirectorySize;
  const std::uint32_t storage =
      language_directories + kLanguageDirectories * kLanguageDirectorySize;
  // The data entries from the first block boundary of the file on.
  const std::uint32_t data_entries =
      AlignUp(kResourceSectionRaw + storage + 2 * kStorageUnits, kBlock) - kResourceSectionRaw;
  const std::uint32_t strides =
      1 + (size > data_entries + kBlock ? (size - data_entries - kBlock) / kStride : 0);

  Bytes section;
  // Every third unit is 2, the others letters: a name that starts at a 2 is two letters long,
  // one that starts at a letter claims some hundred units and runs on through the ones after.
  for (std::uint32_t i = 0; i < kStorageUnits; ++i) {
    Store16(section, storage + 2 * i,
            static_cast<std::uint16_t>(i % 3 == 0 ? 2 : 'a' + i * 7 % 26));
  }
  // Key k: an id, or a string (every eighth a long one); strings 26 apart read alike.
  const auto key_field = [&](std::uint32_t k) {
    k %= kKeys;
    if (k < kIds) return 1 + k;
    k -= kIds;
    return kResourceNameIsString | (storage + 2 * (3 * k + (k % 8 == 7 ? 1 : 0)));
  };
  const auto name_directory = [&](std::uint32_t d) {
    return name_directories + name_directory_size * (d % kTypeKeys);
  };
  const auto first_directory = [&](std::uint32_t d) {
    return first_directories + kFirstDirectorySize * (d % kTypeKeys);
  };
  const auto language_directory = [&](std::uint32_t g) {
    return language_directories + kLanguageDirectorySize * (g % kLanguageDirectories);
  };

  // The first entry of each type key leads to a directory of two name keys, each leading back to
  // the name directory that the key's later entries list, where most names have one of the two:
  // so their languages are looked up in the very directory being listed, among entries it has
  // not reached yet.
  PutResourceDirectory(section, 0, 0, types);
  for (std::uint32_t i = 0; i < types; ++i) {
    const std::uint32_t q = i % kTypeKeys;
    const std::uint32_t key = q == kTypeKeys - 1 ? key_field(kKeys - 1) : 1 + q;
    const std::uint32_t names_at = i < kTypeKeys ? first_directory(q) : name_directory(q);
    PutResourceEntry(section, 0, i, key, kResourceSubdirectory | names_at);
  }
  for (std::uint32_t d = 0; d < kTypeKeys; ++d) {
    const std::uint32_t looked_up[] = {key_field(d), key_field(kIds + d)};
    PutResourceDirectory(section, first_directory(d), 1, 1);
    for (std::uint32_t k = 0; k < 2; ++k) {
      PutResourceEntry(section, first_directory(d), k, looked_up[k],
                       kResourceSubdirectory | name_directory(d));
    }
    PutResourceDirectory(section, name_directory(d), names / 2, names - names / 2);
    for (std::uint32_t j = 0; j < names; ++j) {
      const std::uint32_t key = j % 4 == 3 ? key_field(j * 7 + d) : looked_up[j % 2];
      PutResourceEntry(section, name_directory(d), j, key,
                       kResourceSubdirectory | language_directory(d * 13 + j * 5));
    }
  }
  for (std::uint32_t g = 0; g < kLanguageDirectories; ++g) {
    PutResourceDirectory(section, language_directory(g), 0, kLanguages);
    for (std::uint32_t k = 0; k < kLanguages; ++k) {
      const auto language = static_cast<std::uint16_t>(1024 + (g * 5 + k * 3) % 48);
      std::uint32_t data = data_entries + kStride * ((g + k) % strides) + 16 * (g * kLanguages + k);
      if (k == 13) {
        data = kResourceSubdirectory | language_directory(g + 1);
      } else if (k == 14) {
        data = 0x7FFFFFF0u;  // out of the file
      } else {
        PutResourceDataEntry(section, data, kResourceSectionRva + data, 16 * k + g);
      }
      PutResourceEntry(section, language_directory(g), k, language, data);
    }
  }
  section.resize(data_entries + kStride * (strides - 1) + kBlock, 0);
  return section;
}

Bytes FarVersionResources(std::uint16_t entries, std::uint32_t block_size) {
  Bytes section;
  const std::uint32_t names = kDirectorySize + kEntrySize * entries;
  const std::uint32_t languages = names + kDirectorySize + kEntrySize * entries;
  const std::uint32_t data_entry = languages + kDirectorySize + kEntrySize;
  const std::uint32_t block = data_entry + 16;
  PutResourceDirectory(section, 0, 0, entries);
  PutResourceDirectory(section, names, 0, entries);
  for (std::uint32_t i = 0; i < entries; ++i) {
    PutResourceEntry(section, 0, i, entries - i, kResourceSubdirectory | names);
    PutResourceEntry(section, names, i, entries - i, kResourceSubdirectory | languages);
  }
  PutResourceDirectory(section, languages, 0, 1);
  PutResourceEntry(section, languages, 0, 1033, data_entry);
  PutResourceDataEntry(section, data_entry, kResourceSectionRva + block, block_size);
  FixedFileInfo info;
  info.file_version_ms = 0x00010002;
  const Bytes version = VersionInfoBlock(info);
  section.insert(section.end(), version.begin(), version.end());
  section.resize(block + block_size, 0);
  return section;
}

Bytes HostileVersionData(HostileVersion kind) {
  std::vector<VersionNode> strings;
  std::vector<VersionNode> tables;
  switch (kind) {
    case HostileVersion::kManyStrings:
      strings.assign(8000, VersionNode{u""});
      break;
    case HostileVersion::kValuesPastTheirBlock:
      strings.assign(4000, VersionNode{u"K", 1, {'v', 0, 'v', 0}, 0xFFFF});
      break;
    case HostileVersion::kSurrogateTexts:
      for (int n = 0; n < 15; ++n) {
        VersionNode string{std::u16string(1000, u'\xD800'), 1, {}};
        for (int unit = 0; unit < 1100; ++unit) Put16(string.value, 0xDC00);
        Put16(string.value, 0);
        strings.push_back(std::move(string));
      }
      break;
    case HostileVersion::kClaimsPastTheParent:
      for (int n = 0; n < 2000; ++n) {
        VersionNode table{u"t", 1};
        VersionNode string{u"", 1, {}, 0xFFFF};
        string.length = 0xFFFF;
        table.children.push_back(std::move(string));
        table.length = 0xFFFF;
        tables.push_back(std::move(table));
      }
      break;
  }
  if (tables.empty()) tables.push_back(StringTableNode(u"040904b0", std::move(strings)));
  VersionNode info = StringFileInfoNode(std::move(tables));
  info.length = 0xFFFF;
  VersionNode root = VersionInfoNode({}, {std::move(info)});
  root.length = 0xFFFF;
  Bytes data = VersionNodeBytes(root);
  data.resize(std::max<std::size_t>(data.size(), 0xFFFF), 0);
  return data;
}

Bytes ImageWithVersion(const Bytes& data) {
  ResourceBuilder builder;
  builder.Add(ResourceKey::Id(16), ResourceKey::Id(1), 1033, data);
  return ImageWithResources(builder.Build(kResourceSectionRva).bytes).Build();
}

}  // namespace tarvil::test
