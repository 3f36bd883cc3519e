// The data-file loader and the resource directory walk, read through the bounds-checked view.
#include "platform/resource_loader.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr DWORD kHighBit = 0x80000000u;
constexpr std::uint64_t kMaxEntriesPerDirectory = 65536;
// Directories up to this size are searched entry by entry; larger ones get an index.
constexpr std::uint32_t kLinearSearchLimit = 16;

struct Directory {
  std::uint64_t offset = 0;  // file offset of its IMAGE_RESOURCE_DIRECTORY
  std::uint32_t count = 0;   // entries that can be read: declared, capped, and inside the file
};

}  // namespace

// The per-directory lookup index: for each key, the first entry that holds it. Ids and names
// are indexed separately and only as far as a search has needed, so that an id search never
// decodes a name and no entry is read twice for the same kind of key.
struct DirectoryIndex {
  std::uint32_t ids_scanned = 0;
  std::unordered_map<WORD, std::uint32_t> first_by_id;
  std::uint32_t names_scanned = 0;
  std::unordered_map<std::u16string, std::uint32_t> first_by_name;
};

class DataFileModule::DirectoryCache {
 public:
  DirectoryIndex& For(std::uint64_t directory_offset) { return indexes_[directory_offset]; }

 private:
  std::unordered_map<std::uint64_t, DirectoryIndex> indexes_;
};

// The walk over the three levels; a friend of the module and of ResourceId.
class ResourceTree {
 public:
  explicit ResourceTree(const DataFileModule& module)
      : module_(module), file_(module.file_), root_(*module.root_) {}

  [[nodiscard]] std::uint64_t Root() const { return root_; }

  [[nodiscard]] Directory Open(std::optional<std::uint64_t> offset) const {
    Directory directory;
    if (!offset || !file_.Contains(*offset, sizeof(IMAGE_RESOURCE_DIRECTORY))) return directory;
    directory.offset = *offset;
    const auto header = file_.Read<IMAGE_RESOURCE_DIRECTORY>(*offset);
    std::uint64_t count = std::uint64_t{header.NumberOfNamedEntries} + header.NumberOfIdEntries;
    count = std::min(count, kMaxEntriesPerDirectory);
    const std::uint64_t first_entry = *offset + sizeof(IMAGE_RESOURCE_DIRECTORY);
    count = std::min(count, (file_.Size() - first_entry) / sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
    directory.count = static_cast<std::uint32_t>(count);
    return directory;
  }

  [[nodiscard]] IMAGE_RESOURCE_DIRECTORY_ENTRY Entry(const Directory& directory,
                                                     std::uint32_t index) const {
    return file_.Read<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
        directory.offset + sizeof(IMAGE_RESOURCE_DIRECTORY) +
        std::uint64_t{index} * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
  }

  // The subdirectory an entry points to, whether or not it lies inside the file.
  [[nodiscard]] std::optional<std::uint64_t> Subdirectory(
      const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) const {
    if ((entry.OffsetToData & kHighBit) == 0) return std::nullopt;
    return root_ + (entry.OffsetToData & ~kHighBit);
  }

  // A counted UTF-16 name. A name that runs past the end of the file keeps the units that lie
  // inside it; the name ends at its first zero unit, as the zero-terminated string that the
  // callbacks receive would.
  [[nodiscard]] std::u16string Name(DWORD name_field) const {
    std::u16string name;
    const std::uint64_t offset = root_ + (name_field & ~kHighBit);
    if (!file_.Contains(offset, 2)) return name;
    const std::uint64_t declared = file_.U16(offset);
    const std::uint64_t units = std::min(declared, (file_.Size() - offset - 2) / 2);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(units * 2));
    file_.CopyOut(offset + 2, units * 2, bytes.data());
    name.reserve(static_cast<std::size_t>(units));
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
      if (unit == 0) break;
      name.push_back(unit);
    }
    return name;
  }

  [[nodiscard]] ResourceId MakeId(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) const {
    ResourceId id;
    id.positioned_ = true;
    if ((entry.Name & kHighBit) != 0) {
      id.is_name_ = true;
      id.name_ = Name(entry.Name);
    } else {
      id.id_ = static_cast<WORD>(entry.Name);  // the 16-bit identifier of the entry
    }
    return id;
  }

  // The first entry of `directory` whose key equals `key`.
  [[nodiscard]] std::optional<std::uint32_t> Find(const Directory& directory,
                                                  const ResourceId& key) const {
    if (directory.count <= kLinearSearchLimit || !module_.cache_) {
      return FindLinear(directory, key);
    }
    DirectoryIndex& index = module_.cache_->For(directory.offset);
    if (key.IsIntResource()) {
      const auto found = index.first_by_id.find(key.Id());
      if (found != index.first_by_id.end()) return found->second;
      while (index.ids_scanned < directory.count) {
        const std::uint32_t at = index.ids_scanned++;
        const auto entry = Entry(directory, at);
        if ((entry.Name & kHighBit) != 0) continue;
        const auto id = static_cast<WORD>(entry.Name);
        index.first_by_id.emplace(id, at);
        if (id == key.Id()) return at;
      }
      return std::nullopt;
    }
    const auto found = index.first_by_name.find(std::u16string(key.Name()));
    if (found != index.first_by_name.end()) return found->second;
    while (index.names_scanned < directory.count) {
      const std::uint32_t at = index.names_scanned++;
      const auto entry = Entry(directory, at);
      if ((entry.Name & kHighBit) == 0) continue;
      std::u16string name = Name(entry.Name);
      const bool match = name == key.Name();
      index.first_by_name.emplace(std::move(name), at);
      if (match) return at;
    }
    return std::nullopt;
  }

  // The subdirectory of the first entry of `directory` matching `key`.
  [[nodiscard]] std::optional<std::uint64_t> FindSubdirectory(const Directory& directory,
                                                              const ResourceId& key) const {
    const std::optional<std::uint32_t> index = Find(directory, key);
    if (!index) return std::nullopt;
    return Subdirectory(Entry(directory, *index));
  }

  // Where lookups of names under `type` go.
  [[nodiscard]] std::optional<std::uint64_t> NameLookupDirectory(const ResourceId& type) const {
    if (type.positioned_) return type.lookup_directory_;
    return FindSubdirectory(Open(root_), type);
  }

  // Where lookups of languages under `type` and `name` go.
  [[nodiscard]] std::optional<std::uint64_t> LanguageLookupDirectory(const ResourceId& type,
                                                                     const ResourceId& name) const {
    const std::optional<std::uint64_t> names = NameLookupDirectory(type);
    if (!names) return std::nullopt;
    if (name.positioned_ && name.lookup_parent_ == names) return name.lookup_directory_;
    return FindSubdirectory(Open(names), name);
  }

  // The handle of a language entry: its data entry's file offset, when it is one and it lies
  // wholly inside the file.
  [[nodiscard]] HRSRC Handle(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) const {
    if ((entry.OffsetToData & kHighBit) != 0) return 0;
    const std::uint64_t offset = root_ + entry.OffsetToData;
    if (!file_.Contains(offset, sizeof(IMAGE_RESOURCE_DATA_ENTRY))) return 0;
    return offset;
  }

  BOOL Types(ENUMRESTYPEPROCW callback, LONG_PTR param) const {
    const Directory types = Open(root_);
    for (std::uint32_t at = 0; at < types.count; ++at) {
      const auto entry = Entry(types, at);
      ResourceId type = MakeId(entry);
      type.walk_directory_ = Subdirectory(entry);
      if (type.walk_directory_ == root_) type.walk_directory_.reset();
      type.lookup_directory_ = FindSubdirectory(types, type);
      if (callback(module_, type, param) == FALSE) return FALSE;
    }
    return TRUE;
  }

  BOOL Names(const ResourceId& type, ENUMRESNAMEPROCW callback, LONG_PTR param) const {
    std::optional<std::uint64_t> walk = type.walk_directory_;
    const std::optional<std::uint64_t> lookup = NameLookupDirectory(type);
    if (!type.positioned_) walk = lookup == root_ ? std::nullopt : lookup;
    if (!walk) return FALSE;
    const Directory names = Open(walk);
    const Directory lookup_names = Open(lookup);
    for (std::uint32_t at = 0; at < names.count; ++at) {
      const auto entry = Entry(names, at);
      ResourceId name = MakeId(entry);
      name.walk_directory_ = Subdirectory(entry);
      if (name.walk_directory_ == root_ || name.walk_directory_ == walk) {
        name.walk_directory_.reset();
      }
      name.lookup_parent_ = lookup;
      if (lookup) name.lookup_directory_ = FindSubdirectory(lookup_names, name);
      if (callback(module_, type, name, param) == FALSE) return FALSE;
    }
    return TRUE;
  }

  BOOL Languages(const ResourceId& type, const ResourceId& name, ENUMRESLANGPROCW callback,
                 LONG_PTR param) const {
    std::optional<std::uint64_t> walk = name.walk_directory_;
    if (!name.positioned_) {
      const std::optional<std::uint64_t> names = NameLookupDirectory(type);
      walk = names ? FindSubdirectory(Open(names), name) : std::nullopt;
      if (walk == root_ || walk == names) walk.reset();
    }
    if (!walk) return FALSE;
    const Directory languages = Open(walk);
    for (std::uint32_t at = 0; at < languages.count; ++at) {
      const auto language = static_cast<WORD>(Entry(languages, at).Name);
      if (callback(module_, type, name, language, param) == FALSE) return FALSE;
    }
    return TRUE;
  }

  [[nodiscard]] HRSRC FindLanguage(const ResourceId& type, const ResourceId& name,
                                   WORD language) const {
    const Directory languages = Open(LanguageLookupDirectory(type, name));
    const std::optional<std::uint32_t> index = Find(languages, ResourceId::FromId(language));
    return index ? Handle(Entry(languages, *index)) : 0;
  }

  [[nodiscard]] HRSRC FirstLanguage(const ResourceId& type, const ResourceId& name) const {
    const Directory languages = Open(LanguageLookupDirectory(type, name));
    return languages.count > 0 ? Handle(Entry(languages, 0)) : 0;
  }

 private:
  [[nodiscard]] std::optional<std::uint32_t> FindLinear(const Directory& directory,
                                                        const ResourceId& key) const {
    for (std::uint32_t at = 0; at < directory.count; ++at) {
      const auto entry = Entry(directory, at);
      const bool is_name = (entry.Name & kHighBit) != 0;
      if (is_name == key.IsIntResource()) continue;
      if (!is_name) {
        if (static_cast<WORD>(entry.Name) == key.Id()) return at;
        continue;
      }
      // The declared length bounds the decoded one, so most names are ruled out unread.
      const std::uint64_t declared = file_.U16(root_ + (entry.Name & ~kHighBit));
      if (declared < key.Name().size()) continue;
      if (Name(entry.Name) == key.Name()) return at;
    }
    return std::nullopt;
  }

  const DataFileModule& module_;
  ByteView file_;
  std::uint64_t root_;
};

ResourceId ResourceId::FromId(WORD id) {
  ResourceId resource;
  resource.id_ = id;
  return resource;
}

ResourceId ResourceId::FromName(std::u16string name) {
  ResourceId resource;
  resource.is_name_ = true;
  resource.name_ = std::move(name);
  return resource;
}

DataFileModule::DataFileModule(ByteView file, const PeHeaders& headers)
    : file_(file), sections_(file, headers), cache_(std::make_unique<DirectoryCache>()) {
  // An entry with VirtualAddress or Size 0 counts as none, as for the load configuration.
  const IMAGE_DATA_DIRECTORY resources =
      ReadDataDirectory(file, headers, IMAGE_DIRECTORY_ENTRY_RESOURCE);
  if (resources.VirtualAddress != 0 && resources.Size != 0) {
    root_ = sections_.RvaToFileOffset(resources.VirtualAddress);
  }
}

DataFileModule::DataFileModule(DataFileModule&&) noexcept = default;
DataFileModule& DataFileModule::operator=(DataFileModule&&) noexcept = default;
DataFileModule::~DataFileModule() = default;

std::optional<DataFileModule> DataFileModule::FromView(ByteView file) {
  const std::optional<PeHeaders> headers = FindPeHeaders(file);
  if (!headers) return std::nullopt;
  return DataFileModule(file, *headers);
}

LoadLibraryResult LoadLibraryExW(std::u16string_view path, const void* /*file*/, DWORD /*flags*/) {
  LoadLibraryResult result;
  const FileOpenResult opened = OpenExistingForReading(path);
  if (!opened.file.Valid()) {
    result.error = opened.error;
    return result;
  }
  std::optional<FileMapping> mapping = FileMapping::Map(opened.file, result.error);
  if (!mapping) {
    // An empty file cannot be mapped; it is simply not an image.
    if (result.error == ERROR_FILE_INVALID) result.error = ERROR_BAD_EXE_FORMAT;
    return result;
  }
  result.module = DataFileModule::FromView(mapping->Bytes());
  if (!result.module) {
    result.error = ERROR_BAD_EXE_FORMAT;
    return result;
  }
  // The view reads through the mapping's heap-held cache, so moving the mapping keeps it valid.
  result.module->mapping_ = std::move(mapping);
  result.error = ERROR_SUCCESS;
  return result;
}

void FreeLibrary(DataFileModule& module) {
  module.root_.reset();
  module.file_ = ByteView();
  module.cache_ = std::make_unique<DataFileModule::DirectoryCache>();
  module.mapping_.reset();
}

BOOL EnumResourceTypesW(const DataFileModule& module, ENUMRESTYPEPROCW callback, LONG_PTR param) {
  if (!module.ResourceDirectory()) return FALSE;
  return ResourceTree(module).Types(callback, param);
}

BOOL EnumResourceNamesW(const DataFileModule& module, const ResourceId& type,
                        ENUMRESNAMEPROCW callback, LONG_PTR param) {
  if (!module.ResourceDirectory()) return FALSE;
  return ResourceTree(module).Names(type, callback, param);
}

BOOL EnumResourceLanguagesW(const DataFileModule& module, const ResourceId& type,
                            const ResourceId& name, ENUMRESLANGPROCW callback, LONG_PTR param) {
  if (!module.ResourceDirectory()) return FALSE;
  return ResourceTree(module).Languages(type, name, callback, param);
}

HRSRC FindResourceExW(const DataFileModule& module, const ResourceId& type, const ResourceId& name,
                      WORD language) {
  if (!module.ResourceDirectory()) return 0;
  return ResourceTree(module).FindLanguage(type, name, language);
}

HRSRC FindFirstResourceLanguage(const DataFileModule& module, const ResourceId& type,
                                const ResourceId& name) {
  if (!module.ResourceDirectory()) return 0;
  return ResourceTree(module).FirstLanguage(type, name);
}

DWORD SizeofResource(const DataFileModule& module, HRSRC resource) {
  if (resource == 0) return 0;
  return module.File().Read<IMAGE_RESOURCE_DATA_ENTRY>(resource).Size;
}

std::optional<ByteView> LoadResource(const DataFileModule& module, HRSRC resource) {
  if (resource == 0) return std::nullopt;
  const auto data_entry = module.File().Read<IMAGE_RESOURCE_DATA_ENTRY>(resource);
  const std::optional<std::uint64_t> offset =
      module.Sections().RvaToFileOffset(data_entry.OffsetToData);
  if (!offset || !module.File().Contains(*offset, data_entry.Size)) return std::nullopt;
  return module.File().Sub(*offset, data_entry.Size);
}

}  // namespace platform
