// ResourceTree: the walks over the three levels and the first-match lookups, with their indexes.
#include "pe/resource_tree.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pe/pe_records.h"

namespace platform {
namespace {

constexpr DWORD kHighBit = 0x80000000u;
constexpr std::uint64_t kMaxEntriesPerDirectory = 65536;
// Directories up to this size are searched entry by entry; larger ones get an index.
constexpr std::uint32_t kLinearSearchLimit = 16;
constexpr std::uint64_t kIndexMask = 0xFFFFu;  // an entry's index inside its directory

struct Directory {
  std::uint64_t offset = 0;  // file offset of its IMAGE_RESOURCE_DIRECTORY
  std::uint32_t count = 0;   // entries that can be read: declared, capped, and inside the file
};

// Names are indexed by a polynomial hash modulo the prime 2^61 - 1 with a base chosen per run:
// equal texts always hash alike, and no text can be built to collide with another, so a lookup
// compares its key with one candidate. A collision would only cost a search entry by entry.
constexpr std::uint64_t kMersenne61 = (std::uint64_t{1} << 61) - 1;

std::uint64_t MulMod61(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a_high = a >> 32;
  const std::uint64_t a_low = a & 0xFFFFFFFFu;
  const std::uint64_t b_high = b >> 32;
  const std::uint64_t b_low = b & 0xFFFFFFFFu;
  const std::uint64_t low = a_low * b_low;
  const std::uint64_t middle = a_high * b_low + a_low * b_high;  // below 2^62
  const std::uint64_t high = a_high * b_high;                    // below 2^58
  // a * b = high * 2^64 + middle * 2^32 + low, and 2^61 is 1 modulo the prime.
  std::uint64_t sum = (low & kMersenne61) + (low >> 61) + (high << 3) + (middle >> 29) +
                      ((middle << 32) & kMersenne61);
  sum = (sum & kMersenne61) + (sum >> 61);
  sum = (sum & kMersenne61) + (sum >> 61);
  return sum >= kMersenne61 ? sum - kMersenne61 : sum;
}

// The keys of one directory, first occurrence of each, as its walks have read them so far.
struct DirectoryIndex {
  std::uint32_t ids_added = 0;  // entries looked at for ids, from the first one in order
  std::uint32_t names_added = 0;
  bool ids_complete = false;
  bool names_complete = false;
  std::unordered_map<WORD, std::uint32_t> first_id;  // while the walk goes on
  std::unordered_map<std::uint64_t, std::uint32_t> first_name;
  // Once complete, compacted and sorted: id << 16 | index, and hash with its low 16 bits
  // replaced by the index.
  std::vector<std::uint32_t> ids;
  std::vector<std::uint64_t> names;
};

}  // namespace

class ResourceTree::Reader {
 public:
  Reader(ByteView file, std::uint64_t root) : file_(file), root_(root) {
    // The base only has to be unknown to whoever made the file.
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    std::uint64_t mixed = (now ^ (place << 17)) * 0x9E3779B97F4A7C15u;
    mixed ^= mixed >> 29;
    hash_base_ = (mixed % (kMersenne61 - (std::uint64_t{1} << 32))) + (std::uint64_t{1} << 32);
  }

  Directory Open(std::optional<std::uint64_t> offset) const {
    Directory directory;
    if (!offset || !file_.Contains(*offset, sizeof(IMAGE_RESOURCE_DIRECTORY))) return directory;
    directory.offset = *offset;
    const auto header = file_.Read<IMAGE_RESOURCE_DIRECTORY>(*offset);
    ++examined_;
    std::uint64_t count = std::uint64_t{header.NumberOfNamedEntries} + header.NumberOfIdEntries;
    count = std::min(count, kMaxEntriesPerDirectory);
    const std::uint64_t first_entry = *offset + sizeof(IMAGE_RESOURCE_DIRECTORY);
    count = std::min(count, (file_.Size() - first_entry) / sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
    directory.count = static_cast<std::uint32_t>(count);
    return directory;
  }

  IMAGE_RESOURCE_DIRECTORY_ENTRY Entry(const Directory& directory, std::uint32_t index) const {
    ++examined_;
    return file_.Read<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
        directory.offset + sizeof(IMAGE_RESOURCE_DIRECTORY) +
        std::uint64_t{index} * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
  }

  // The subdirectory an entry points to, whether or not it lies inside the file.
  std::optional<std::uint64_t> Subdirectory(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) const {
    if ((entry.OffsetToData & kHighBit) == 0) return std::nullopt;
    return root_ + (entry.OffsetToData & ~kHighBit);
  }

  // A counted UTF-16 name. A name that runs past the end of the file keeps the units that lie
  // inside it; the name ends at its first zero unit, as the zero-terminated string that the
  // callbacks receive would.
  std::u16string DecodeName(DWORD name_field) const {
    std::u16string name;
    const std::uint64_t offset = root_ + (name_field & ~kHighBit);
    if (!file_.Contains(offset, 2)) return name;
    const std::uint64_t units = AvailableUnits(offset);
    constexpr std::uint64_t kPiece = 2048;
    std::uint8_t bytes[2 * kPiece];
    for (std::uint64_t done = 0; done < units;) {
      const std::uint64_t count = std::min(kPiece, units - done);
      file_.CopyOut(offset + 2 + 2 * done, 2 * count, bytes);
      examined_ += count;
      for (std::size_t i = 0; i < 2 * count; i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) return name;
        name.push_back(unit);
      }
      done += count;
    }
    return name;
  }

  // Whether the name at `name_field` reads as `key`: at most key.size() + 1 units are read,
  // however long the stored name claims to be.
  bool NameMatches(DWORD name_field, std::u16string_view key) const {
    if (key.find(u'\0') != std::u16string_view::npos) return false;  // a name never holds one
    const std::uint64_t offset = root_ + (name_field & ~kHighBit);
    if (!file_.Contains(offset, 2)) return key.empty();
    const std::uint64_t units = AvailableUnits(offset);
    if (units < key.size()) return false;
    constexpr std::uint64_t kPiece = 256;
    std::uint8_t bytes[2 * kPiece];
    for (std::uint64_t done = 0; done < key.size();) {
      const std::uint64_t count = std::min<std::uint64_t>(kPiece, key.size() - done);
      file_.CopyOut(offset + 2 + 2 * done, 2 * count, bytes);
      for (std::size_t i = 0; i < count; ++i) {
        ++examined_;
        const auto unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit != key[static_cast<std::size_t>(done) + i]) return false;
      }
      done += count;
    }
    if (units == key.size()) return true;
    ++examined_;
    return file_.U16(offset + 2 + 2 * key.size()) == 0;
  }

  std::uint64_t Hash(std::u16string_view text) const {
    std::uint64_t hash = 0;
    for (const char16_t unit : text) {
      hash = MulMod61(hash, hash_base_) + unit + 1;
      if (hash >= kMersenne61) hash -= kMersenne61;
    }
    // Names that differ in their last unit differ in the hash's low bits alone; a bijective mix
    // spreads that over all bits, since the index keeps only the high ones.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53u;
    hash ^= hash >> 33;
    return hash;
  }

  ResourceId KeyOf(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) const {
    if ((entry.Name & kHighBit) != 0) return ResourceId::FromName(DecodeName(entry.Name));
    return ResourceId::FromId(static_cast<WORD>(entry.Name));  // the entry's 16-bit identifier
  }

  // The index a walk of `directory` fills, or none for a small directory.
  DirectoryIndex* IndexFor(const Directory& directory) {
    if (directory.count <= kLinearSearchLimit) return nullptr;
    return &indexes_[directory.offset];
  }

  // Records entry `at` of the directory being walked, when it is the next one the index lacks.
  void AddToIndex(DirectoryIndex* index, std::uint32_t at,
                  const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, const ResourceId* key) {
    if (index == nullptr) return;
    const bool is_name = (entry.Name & kHighBit) != 0;
    if (!index->ids_complete && at == index->ids_added) {
      if (!is_name) index->first_id.emplace(static_cast<WORD>(entry.Name), at);
      ++index->ids_added;
    }
    // Names are indexed only where the walk reads them anyway: language walks do not.
    if (key != nullptr && !index->names_complete && at == index->names_added) {
      if (is_name) index->first_name.emplace(Hash(key->Name()), at);
      ++index->names_added;
    }
  }

  // Compacts what a walk that read every entry of the directory has made complete.
  static void FinishIndex(DirectoryIndex* index, std::uint32_t count) {
    if (index == nullptr) return;
    if (!index->ids_complete && index->ids_added == count) {
      for (const auto& [id, at] : index->first_id) {
        index->ids.push_back((std::uint32_t{id} << 16) | at);
      }
      std::sort(index->ids.begin(), index->ids.end());
      index->first_id = {};
      index->ids_complete = true;
    }
    if (!index->names_complete && index->names_added == count) {
      for (const auto& [hash, at] : index->first_name) {
        index->names.push_back((hash & ~kIndexMask) | at);
      }
      std::sort(index->names.begin(), index->names.end());
      index->first_name = {};
      index->names_complete = true;
    }
  }

  bool KeyMatches(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, const ResourceId& key) const {
    const bool is_name = (entry.Name & kHighBit) != 0;
    if (is_name == key.IsIntResource()) return false;
    if (!is_name) return static_cast<WORD>(entry.Name) == key.Id();
    return NameMatches(entry.Name, key.Name());
  }

  std::optional<std::uint32_t> FindLinear(const Directory& directory, const ResourceId& key,
                                          std::uint32_t from) const {
    for (std::uint32_t at = from; at < directory.count; ++at) {
      if (KeyMatches(Entry(directory, at), key)) return at;
    }
    return std::nullopt;
  }

  // The first entry of `directory` whose key equals `key`.
  std::optional<std::uint32_t> Find(const Directory& directory, const ResourceId& key) const {
    if (directory.count <= kLinearSearchLimit) return FindLinear(directory, key, 0);
    const auto found = indexes_.find(directory.offset);
    if (found == indexes_.end()) return FindLinear(directory, key, 0);
    const DirectoryIndex& index = found->second;
    if (key.IsIntResource()) {
      if (index.ids_complete) {
        const std::uint32_t low = std::uint32_t{key.Id()} << 16;
        const auto first = std::lower_bound(index.ids.begin(), index.ids.end(), low);
        if (first == index.ids.end() || (*first >> 16) != key.Id()) return std::nullopt;
        return *first & kIndexMask;
      }
      const auto first = index.first_id.find(key.Id());
      if (first != index.first_id.end()) return first->second;
      return FindLinear(directory, key, index.ids_added);
    }
    const std::uint64_t hash = Hash(key.Name());
    if (index.names_complete) {
      const auto first =
          std::lower_bound(index.names.begin(), index.names.end(), hash & ~kIndexMask);
      bool candidates = false;
      for (auto at = first; at != index.names.end() && (*at & ~kIndexMask) == (hash & ~kIndexMask);
           ++at) {
        candidates = true;
        const auto entry_index = static_cast<std::uint32_t>(*at & kIndexMask);
        if (NameMatches(Entry(directory, entry_index).Name, key.Name())) return entry_index;
      }
      // Only a collision hides an entry behind another one's hash.
      return candidates ? FindLinear(directory, key, 0) : std::nullopt;
    }
    const auto first = index.first_name.find(hash);
    if (first == index.first_name.end()) return FindLinear(directory, key, index.names_added);
    if (NameMatches(Entry(directory, first->second).Name, key.Name())) return first->second;
    return FindLinear(directory, key, 0);
  }

  // The subdirectory of the first entry of `directory` matching `key`, unless it is one of
  // `passed`, the directories the lookup has already gone through.
  std::optional<std::uint64_t> FindSubdirectory(const Directory& directory, const ResourceId& key,
                                                std::optional<std::uint64_t> passed) const {
    const std::optional<std::uint32_t> at = Find(directory, key);
    if (!at) return std::nullopt;
    const std::optional<std::uint64_t> subdirectory = Subdirectory(Entry(directory, *at));
    if (subdirectory == root_ || (passed && subdirectory == passed)) return std::nullopt;
    return subdirectory;
  }

  std::optional<std::uint64_t> NameLookupDirectory(const ResourceId& type) const {
    if (type.FoundAt()) return type.FoundAt()->lookup;
    return FindSubdirectory(Open(root_), type, std::nullopt);
  }

  std::optional<std::uint64_t> LanguageLookupDirectory(const ResourceId& type,
                                                       const ResourceId& name) const {
    const std::optional<std::uint64_t> names = NameLookupDirectory(type);
    if (!names) return std::nullopt;
    if (name.FoundAt() && name.FoundAt()->lookup_parent == names) return name.FoundAt()->lookup;
    return FindSubdirectory(Open(names), name, names);
  }

  // The handle of a language entry: its data entry's file offset, when it is one and it lies
  // wholly inside the file.
  std::optional<std::uint64_t> Handle(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) const {
    if ((entry.OffsetToData & kHighBit) != 0) return std::nullopt;
    const std::uint64_t offset = root_ + entry.OffsetToData;
    if (!file_.Contains(offset, sizeof(IMAGE_RESOURCE_DATA_ENTRY))) return std::nullopt;
    return offset;
  }

  bool Types(const std::function<bool(const ResourceId&)>& visit) {
    const Directory types = Open(root_);
    return WalkKeys(types, [&](const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, ResourceId type) {
      ResourceId::Place place;
      place.walk = Subdirectory(entry);
      if (place.walk == root_) place.walk.reset();
      place.lookup = FindSubdirectory(types, type, std::nullopt);
      return visit(ResourceId::Found(std::move(type), place));
    });
  }

  bool Names(const ResourceId& type, const std::function<bool(const ResourceId&)>& visit) {
    const std::optional<std::uint64_t> lookup = NameLookupDirectory(type);
    const std::optional<std::uint64_t> walk = type.FoundAt() ? type.FoundAt()->walk : lookup;
    if (!walk) return false;
    const Directory lookup_names = Open(lookup);
    return WalkKeys(Open(walk), [&](const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, ResourceId name) {
      ResourceId::Place place;
      place.walk = Subdirectory(entry);
      if (place.walk == root_ || place.walk == walk) place.walk.reset();
      place.lookup_parent = lookup;
      if (lookup) place.lookup = FindSubdirectory(lookup_names, name, lookup);
      return visit(ResourceId::Found(std::move(name), place));
    });
  }

  bool Languages(const ResourceId& type, const ResourceId& name,
                 const std::function<bool(WORD)>& visit) {
    std::optional<std::uint64_t> walk;
    if (name.FoundAt()) {
      walk = name.FoundAt()->walk;
    } else {
      const std::optional<std::uint64_t> names = NameLookupDirectory(type);
      if (names) walk = FindSubdirectory(Open(names), name, names);
    }
    if (!walk) return false;
    const Directory languages = Open(walk);
    DirectoryIndex* index = IndexFor(languages);
    for (std::uint32_t at = 0; at < languages.count; ++at) {
      const auto entry = Entry(languages, at);
      AddToIndex(index, at, entry, nullptr);
      if (!visit(static_cast<WORD>(entry.Name))) return false;
    }
    FinishIndex(index, languages.count);
    return true;
  }

  std::optional<std::uint64_t> FindLanguage(const ResourceId& type, const ResourceId& name,
                                            WORD language) const {
    const Directory languages = Open(LanguageLookupDirectory(type, name));
    const std::optional<std::uint32_t> at = Find(languages, ResourceId::FromId(language));
    return at ? Handle(Entry(languages, *at)) : std::nullopt;
  }

  std::optional<std::uint64_t> FindFirstLanguage(const ResourceId& type,
                                                 const ResourceId& name) const {
    const Directory languages = Open(LanguageLookupDirectory(type, name));
    return languages.count > 0 ? Handle(Entry(languages, 0)) : std::nullopt;
  }

  [[nodiscard]] std::uint64_t Examined() const { return examined_; }

 private:
  // Visits every entry of a type or name directory in stored order with its key, which the walk
  // reads anyway, so the directory's index is filled on the way.
  template <typename Visit>
  bool WalkKeys(const Directory& directory, Visit visit) {
    DirectoryIndex* index = IndexFor(directory);
    for (std::uint32_t at = 0; at < directory.count; ++at) {
      const auto entry = Entry(directory, at);
      ResourceId key = KeyOf(entry);
      AddToIndex(index, at, entry, &key);
      if (!visit(entry, std::move(key))) return false;
    }
    FinishIndex(index, directory.count);
    return true;
  }

  // The units of the name at `offset` that lie inside the file, as its count declares them.
  std::uint64_t AvailableUnits(std::uint64_t offset) const {
    ++examined_;
    const std::uint64_t declared = file_.U16(offset);
    return std::min(declared, (file_.Size() - offset - 2) / 2);
  }

  ByteView file_;
  std::uint64_t root_;
  std::uint64_t hash_base_ = 0;
  mutable std::uint64_t examined_ = 0;
  std::unordered_map<std::uint64_t, DirectoryIndex> indexes_;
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

ResourceId ResourceId::Found(ResourceId key, Place place) {
  key.place_ = place;
  return key;
}

ResourceTree::ResourceTree(ByteView file, std::optional<std::uint64_t> root)
    : file_(file), root_(root) {
  if (root_) reader_ = std::make_unique<Reader>(file_, *root_);
}

ResourceTree::ResourceTree(ResourceTree&&) noexcept = default;
ResourceTree& ResourceTree::operator=(ResourceTree&&) noexcept = default;
ResourceTree::~ResourceTree() = default;

bool ResourceTree::ForEachType(const std::function<bool(const ResourceId&)>& visit) const {
  return reader_ && reader_->Types(visit);
}

bool ResourceTree::ForEachName(const ResourceId& type,
                               const std::function<bool(const ResourceId&)>& visit) const {
  return reader_ && reader_->Names(type, visit);
}

bool ResourceTree::ForEachLanguage(const ResourceId& type, const ResourceId& name,
                                   const std::function<bool(WORD)>& visit) const {
  return reader_ && reader_->Languages(type, name, visit);
}

std::optional<std::uint64_t> ResourceTree::FindLanguage(const ResourceId& type,
                                                        const ResourceId& name,
                                                        WORD language) const {
  if (!reader_) return std::nullopt;
  return reader_->FindLanguage(type, name, language);
}

std::optional<std::uint64_t> ResourceTree::FindFirstLanguage(const ResourceId& type,
                                                             const ResourceId& name) const {
  if (!reader_) return std::nullopt;
  return reader_->FindFirstLanguage(type, name);
}

std::uint64_t ResourceTree::UnitsExamined() const { return reader_ ? reader_->Examined() : 0; }

}  // namespace platform
