// ResourceTree: the walks over the three levels and the first-match lookups, with their indexes.
#include "pe/resource_tree.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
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
// Entries are copied out of the file in runs: a walk's first run is of the entries a small
// directory has, each later one twice as long up to the largest, so that a walk costs a copy per
// run rather than a read per entry, and a walk that stops early has copied little more than it
// listed. Searches copy runs of their own.
constexpr std::uint32_t kFirstWalkRun = 16;
constexpr std::uint32_t kLargestRun = 512;
constexpr std::uint32_t kSearchRun = 64;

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

// A key's fingerprint: an id exactly (with a mark bit), a name by the high bits of its hash.
// Fingerprints of ids and names never meet; two names may share one only by chance.
constexpr std::uint64_t kIdMark = std::uint64_t{1} << 47;
constexpr unsigned kIndexBits = 16;  // an entry's index inside its directory
constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;

std::uint64_t IdFingerprint(WORD id) { return kIdMark | id; }
std::uint64_t NameFingerprint(std::uint64_t hash) { return hash >> 17; }
std::uint64_t Packed(std::uint64_t fingerprint, std::uint32_t index) {
  return (fingerprint << kIndexBits) | index;
}

// The first entry of each key among the entries a walk has read so far, for the lookups made
// while it goes on. Open addressing, sized for the whole directory when the walk starts, so it
// never grows; slots are placed by a mix seeded per run, so no choice of ids crowds them.
class WalkTable {
 public:
  WalkTable(std::uint32_t entries, std::uint64_t seed) : seed_(seed) {
    std::size_t slots = 32;
    while (slots < std::size_t{2} * entries) slots *= 2;
    slots_.assign(slots, kEmpty);
  }

  // Keeps the first entry of each fingerprint: gives the one it holds already, else adds `index`
  // and gives it.
  std::uint32_t FindOrAdd(std::uint64_t fingerprint, std::uint32_t index) {
    for (std::size_t slot = Home(fingerprint);; slot = (slot + 1) & (slots_.size() - 1)) {
      if (slots_[slot] == kEmpty) {
        slots_[slot] = Packed(fingerprint, index);
        return index;
      }
      if ((slots_[slot] >> kIndexBits) == fingerprint) {
        return static_cast<std::uint32_t>(slots_[slot] & kIndexMask);
      }
    }
  }

  [[nodiscard]] std::optional<std::uint32_t> Find(std::uint64_t fingerprint) const {
    for (std::size_t slot = Home(fingerprint);; slot = (slot + 1) & (slots_.size() - 1)) {
      if (slots_[slot] == kEmpty) return std::nullopt;
      if ((slots_[slot] >> kIndexBits) == fingerprint) {
        return static_cast<std::uint32_t>(slots_[slot] & kIndexMask);
      }
    }
  }

  [[nodiscard]] std::size_t Slots() const { return slots_.size(); }

 private:
  // No packed fingerprint and index has every bit set: a fingerprint is below 2^48.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  [[nodiscard]] std::size_t Home(std::uint64_t fingerprint) const {
    std::uint64_t mixed = fingerprint ^ seed_;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
    mixed ^= mixed >> 31;
    return static_cast<std::size_t>(mixed & (slots_.size() - 1));
  }

  std::uint64_t seed_;
  std::vector<std::uint64_t> slots_;
};

// The first entry of each key of one kind (ids or names) in a whole directory, sorted by
// fingerprint: what the lookups of later walks into a directory whose walk has ended use.
class KeptKeys {
 public:
  // `packed`: fingerprint and index of every entry of that kind, in any order.
  explicit KeptKeys(std::vector<std::uint64_t> packed) : packed_(std::move(packed)) {
    std::sort(packed_.begin(), packed_.end());
    // Sorted, the first of each fingerprint is its lowest index: the first entry.
    const auto last = std::unique(packed_.begin(), packed_.end(), [](auto a, auto b) {
      return (a >> kIndexBits) == (b >> kIndexBits);
    });
    packed_.erase(last, packed_.end());
    packed_.shrink_to_fit();
  }

  [[nodiscard]] std::optional<std::uint32_t> Find(std::uint64_t fingerprint) const {
    const auto first = std::lower_bound(packed_.begin(), packed_.end(), fingerprint << kIndexBits);
    if (first == packed_.end() || (*first >> kIndexBits) != fingerprint) return std::nullopt;
    return static_cast<std::uint32_t>(*first & kIndexMask);
  }

  [[nodiscard]] std::size_t Size() const { return packed_.size(); }

 private:
  std::vector<std::uint64_t> packed_;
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
    slot_seed_ = mixed * 0xD6E8FEB86659FD93u;
  }

  Directory Open(std::optional<std::uint64_t> offset) const {
    Directory directory;
    if (!offset || !file_.Contains(*offset, sizeof(IMAGE_RESOURCE_DIRECTORY))) return directory;
    // The lookups of a walk's entries mostly go to the directory it walks, read already.
    for (const ActiveWalk* walk : walks_) {
      if (walk->Walked().offset == *offset) return walk->Walked();
    }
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

  // Copies entries `first` onwards of `directory` into all of `out` with one read of the view;
  // they lie inside the file, as the directory's count allows no more.
  void CopyEntries(const Directory& directory, std::uint32_t first,
                   std::span<IMAGE_RESOURCE_DIRECTORY_ENTRY> out) const {
    examined_ += out.size();
    // The records are little-endian like the host, so a byte copy is the decoding.
    file_.CopyOut(directory.offset + sizeof(IMAGE_RESOURCE_DIRECTORY) +
                      std::uint64_t{first} * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY),
                  std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size_bytes()));
  }

  // Entries `first` onwards of `directory`, at most `most` and at least one (first < count):
  // those a walk in progress holds, else copied into `scratch`.
  std::span<const IMAGE_RESOURCE_DIRECTORY_ENTRY> Entries(
      const Directory& directory, std::uint32_t first, std::uint32_t most,
      std::span<IMAGE_RESOURCE_DIRECTORY_ENTRY> scratch) const {
    for (const ActiveWalk* walk : walks_) {
      const std::span<const IMAGE_RESOURCE_DIRECTORY_ENTRY> held =
          walk->Held(directory.offset, first);
      if (!held.empty()) return held.first(std::min<std::size_t>(held.size(), most));
    }
    const std::span<IMAGE_RESOURCE_DIRECTORY_ENTRY> copied =
        scratch.first(std::min<std::size_t>({scratch.size(), most, directory.count - first}));
    CopyEntries(directory, first, copied);
    return copied;
  }

  IMAGE_RESOURCE_DIRECTORY_ENTRY Entry(const Directory& directory, std::uint32_t index) const {
    IMAGE_RESOURCE_DIRECTORY_ENTRY entry{};
    return Entries(directory, index, 1, std::span(&entry, 1)).front();
  }

  // The subdirectory an entry points to, whether or not it lies inside the file.
  std::optional<std::uint64_t> Subdirectory(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) const {
    if ((entry.OffsetToData & kHighBit) == 0) return std::nullopt;
    return root_ + (entry.OffsetToData & ~kHighBit);
  }

  // The count at the front of a name's bytes.
  static std::uint64_t Count(const std::uint8_t* bytes) {
    return std::uint64_t{bytes[0]} | (std::uint64_t{bytes[1]} << 8);
  }

  // A counted UTF-16 name. A name that runs past the end of the file keeps the units that lie
  // inside it; the name ends at its first zero unit, as the zero-terminated string that the
  // callbacks receive would. Where it ends there before its count does, `counted` gets the
  // place of every unit the count gives, which is not read here: the units behind the zero
  // cost only the views that show them.
  std::u16string DecodeName(DWORD name_field, std::optional<ByteView>* counted = nullptr) const {
    std::u16string name;
    const std::uint64_t offset = root_ + (name_field & ~kHighBit);
    if (!file_.Contains(offset, 2)) return name;
    // The count and the first units of a name come in one copy, the rest in pieces that grow, so
    // that a name its zero unit ends early (a long count behind it) costs what it holds.
    constexpr std::uint64_t kFirstPiece = 31;
    constexpr std::uint64_t kPiece = 2048;
    std::uint8_t bytes[2 + 2 * kPiece];
    const std::uint64_t room = (file_.Size() - offset - 2) / 2;
    file_.CopyOut(offset,
                  std::span(bytes, static_cast<std::size_t>(2 + 2 * std::min(room, kFirstPiece))));
    ++examined_;
    const std::uint64_t units = std::min(Count(bytes), room);
    const std::uint8_t* piece = bytes + 2;
    std::uint64_t piece_units = kFirstPiece;
    for (std::uint64_t done = 0; done < units; piece_units = std::min(2 * piece_units, kPiece)) {
      const std::uint64_t count = std::min(piece_units, units - done);
      if (done > 0) {
        file_.CopyOut(offset + 2 + 2 * done, std::span(bytes, static_cast<std::size_t>(2 * count)));
        piece = bytes;
      }
      examined_ += count;
      for (std::size_t i = 0; i < 2 * count; i += 2) {
        const auto unit = static_cast<char16_t>(piece[i] | (piece[i + 1] << 8));
        if (unit == 0) {
          if (counted != nullptr) *counted = file_.Sub(offset + 2, 2 * units);
          return name;
        }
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
    // The count, the units of a short key and the one after them come in one copy (zeros past
    // the end of the file, which the count of available units keeps out of the comparison).
    constexpr std::uint64_t kPiece = 256;
    std::uint8_t bytes[2 + 2 * kPiece];
    const std::uint64_t wanted = key.size() + 1;  // the key's units and the one that must end it
    file_.CopyOut(offset,
                  std::span(bytes, static_cast<std::size_t>(2 + 2 * std::min(wanted, kPiece))));
    ++examined_;
    const std::uint64_t units = std::min(Count(bytes), (file_.Size() - offset - 2) / 2);
    if (units < key.size()) return false;
    const std::uint8_t* piece = bytes + 2;
    const std::uint64_t compared = std::min(units, wanted);
    for (std::uint64_t done = 0; done < compared;) {
      const std::uint64_t count = std::min(kPiece, compared - done);
      if (done > 0) {
        file_.CopyOut(offset + 2 + 2 * done, std::span(bytes, static_cast<std::size_t>(2 * count)));
        piece = bytes;
      }
      for (std::size_t i = 0; i < count; ++i) {
        ++examined_;
        const auto unit = static_cast<char16_t>(piece[2 * i] | (piece[2 * i + 1] << 8));
        const auto at = static_cast<std::size_t>(done) + i;
        // Past the key, the stored name must end.
        if (unit != (at < key.size() ? key[at] : u'\0')) return false;
      }
      done += count;
    }
    return true;
  }

  std::uint64_t Hash(std::u16string_view text) const {
    std::uint64_t hash = 0;
    for (const char16_t unit : text) {
      hash = MulMod61(hash, hash_base_) + unit + 1;
      if (hash >= kMersenne61) hash -= kMersenne61;
    }
    // Names that differ in their last unit differ in the hash's low bits alone; a bijective mix
    // spreads that over all bits, since the fingerprint keeps only the high ones.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53u;
    hash ^= hash >> 33;
    return hash;
  }

  std::uint64_t Fingerprint(const ResourceId& key) const {
    return key.IsIntResource() ? IdFingerprint(key.Id()) : NameFingerprint(Hash(key.Name()));
  }

  ResourceId KeyOf(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) const {
    if ((entry.Name & kHighBit) != 0) {
      std::optional<ByteView> counted;
      std::u16string name = DecodeName(entry.Name, &counted);
      return counted ? ResourceId::FromCutName(std::move(name), *counted)
                     : ResourceId::FromName(std::move(name));
    }
    return ResourceId::FromId(static_cast<WORD>(entry.Name));  // the entry's 16-bit identifier
  }

  bool KeyMatches(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, const ResourceId& key) const {
    const bool is_name = (entry.Name & kHighBit) != 0;
    if (is_name == key.IsIntResource()) return false;
    if (!is_name) return static_cast<WORD>(entry.Name) == key.Id();
    return NameMatches(entry.Name, key.Name());
  }

  std::optional<std::uint32_t> FindLinear(const Directory& directory, const ResourceId& key,
                                          std::uint32_t from) const {
    std::array<IMAGE_RESOURCE_DIRECTORY_ENTRY, kSearchRun> scratch;
    for (std::uint32_t at = from; at < directory.count;) {
      const std::span<const IMAGE_RESOURCE_DIRECTORY_ENTRY> run =
          Entries(directory, at, directory.count - at, scratch);
      for (const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry : run) {
        if (KeyMatches(entry, key)) return at;
        ++at;
      }
    }
    return std::nullopt;
  }

  // The first entry of `directory` whose key equals `key`. The walk of that directory in
  // progress knows the entries it has passed; a directory whose walk has ended is indexed again,
  // once per outermost walk, when a later walk asks it (only a key that repeats one level up
  // leads there); outside any walk a lookup searches entry by entry.
  std::optional<std::uint32_t> Find(const Directory& directory, const ResourceId& key) {
    if (directory.count <= kLinearSearchLimit) return FindLinear(directory, key, 0);
    const bool by_name = !key.IsIntResource();
    const std::uint64_t fingerprint = Fingerprint(key);
    for (auto walk = walks_.rbegin(); walk != walks_.rend(); ++walk) {
      const WalkTable* table = (*walk)->TableFor(directory.offset, by_name);
      if (table == nullptr) continue;
      const std::optional<std::uint32_t> at = table->Find(fingerprint);
      if (!at) return (*walk)->FindAhead(key, fingerprint);
      return Confirmed(directory, key, *at);
    }
    if (walks_.empty()) return FindLinear(directory, key, 0);
    const std::optional<std::uint32_t> at = KeptFor(directory, by_name).Find(fingerprint);
    return at ? Confirmed(directory, key, *at) : std::nullopt;
  }

  // The subdirectory of the first entry of `directory` matching `key`, unless it is one of
  // `passed`, the directories the lookup has already gone through.
  std::optional<std::uint64_t> FindSubdirectory(const Directory& directory, const ResourceId& key,
                                                std::optional<std::uint64_t> passed) {
    const std::optional<std::uint32_t> at = Find(directory, key);
    return at ? SubdirectoryOf(directory, *at, passed) : std::nullopt;
  }

  // The subdirectory of entry `at` of `directory`, unless it is the root or `passed`.
  std::optional<std::uint64_t> SubdirectoryOf(const Directory& directory, std::uint32_t at,
                                              std::optional<std::uint64_t> passed) const {
    const std::optional<std::uint64_t> subdirectory = Subdirectory(Entry(directory, at));
    if (subdirectory == root_ || (passed && subdirectory == passed)) return std::nullopt;
    return subdirectory;
  }

  std::optional<std::uint64_t> NameLookupDirectory(const ResourceId& type) {
    if (type.FoundAt()) return type.FoundAt()->lookup;
    return FindSubdirectory(Open(root_), type, std::nullopt);
  }

  std::optional<std::uint64_t> LanguageLookupDirectory(const ResourceId& type,
                                                       const ResourceId& name) {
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
    return WalkKeys(
        types, true,
        [&](const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, ResourceId type, std::uint32_t first) {
          ResourceId::Place place;
          place.walk = Subdirectory(entry);
          if (place.walk == root_) place.walk.reset();
          place.lookup = SubdirectoryOf(types, first, std::nullopt);
          return visit(ResourceId::Found(std::move(type), place));
        });
  }

  bool Names(const ResourceId& type, const std::function<bool(const ResourceId&)>& visit) {
    const std::optional<std::uint64_t> lookup = NameLookupDirectory(type);
    const std::optional<std::uint64_t> walk = type.FoundAt() ? type.FoundAt()->walk : lookup;
    if (!walk) return false;
    const Directory lookup_names = Open(lookup);
    const Directory walked = Open(walk);
    return WalkKeys(
        walked, lookup == walk,
        [&](const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry, ResourceId name, std::uint32_t first) {
          ResourceId::Place place;
          place.walk = Subdirectory(entry);
          if (place.walk == root_ || place.walk == walk) place.walk.reset();
          place.lookup_parent = lookup;
          // Where the lookups go to the directory walked, the walk has found the first entry
          // itself.
          if (lookup == walk) {
            place.lookup = SubdirectoryOf(walked, first, lookup);
          } else if (lookup) {
            place.lookup = FindSubdirectory(lookup_names, name, lookup);
          }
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
    // A language walk reads no names, so it records ids alone.
    ActiveWalk active(*this, languages, false, false);
    for (std::uint32_t at = 0; at < languages.count; ++at) {
      const IMAGE_RESOURCE_DIRECTORY_ENTRY entry = active.EntryAt(at);
      active.Record(at, entry, nullptr);
      if (!visit(static_cast<WORD>(entry.Name))) return false;
    }
    return true;
  }

  std::optional<std::uint64_t> FindLanguage(const ResourceId& type, const ResourceId& name,
                                            WORD language) {
    const Directory languages = Open(LanguageLookupDirectory(type, name));
    const std::optional<std::uint32_t> at = Find(languages, ResourceId::FromId(language));
    return at ? Handle(Entry(languages, *at)) : std::nullopt;
  }

  std::optional<std::uint64_t> FindFirstLanguage(const ResourceId& type, const ResourceId& name) {
    const Directory languages = Open(LanguageLookupDirectory(type, name));
    return languages.count > 0 ? Handle(Entry(languages, 0)) : std::nullopt;
  }

  [[nodiscard]] std::uint64_t Examined() const { return examined_; }
  [[nodiscard]] std::uint64_t MostSlotsHeld() const { return most_slots_held_; }

 private:
  // A walk in progress: the directory it reads and the first entry of each key it has passed.
  // The walks nest (types, names, languages); the kept indexes go when the outermost one ends.
  class ActiveWalk {
   public:
    // `with_names`: the walk reads the entries' keys; `finds_first`: it wants the first entry of
    // each key, for the lookups into the directory it walks.
    ActiveWalk(Reader& reader, const Directory& walked, bool with_names, bool finds_first)
        : reader_(reader), directory_(walked), names_(with_names), finds_first_(finds_first) {
      if (walked.count > kLinearSearchLimit) {
        table_.emplace(walked.count, reader_.slot_seed_);
        reader_.Hold(table_->Slots());
      }
      reader_.walks_.push_back(this);
    }
    ActiveWalk(const ActiveWalk&) = delete;
    ActiveWalk& operator=(const ActiveWalk&) = delete;
    ~ActiveWalk() {
      reader_.walks_.pop_back();
      if (table_) reader_.Release(table_->Slots());
      if (ahead_) reader_.Release(ahead_->Size());
      if (reader_.walks_.empty()) reader_.DropKept();
    }

    // Entry `at` of the directory walked; the walk asks for them in order.
    const IMAGE_RESOURCE_DIRECTORY_ENTRY& EntryAt(std::uint32_t at) {
      if (at < run_first_ || at - run_first_ >= run_count_) {
        run_first_ = at;
        run_count_ = std::min(next_run_, directory_.count - at);
        next_run_ = std::min(2 * next_run_, kLargestRun);
        reader_.CopyEntries(directory_, at, std::span(run_.data(), run_count_));
      }
      return run_[at - run_first_];
    }

    // The entries from `at` on of the run this walk holds, when it walks `directory` and holds
    // entry `at`; else none.
    [[nodiscard]] std::span<const IMAGE_RESOURCE_DIRECTORY_ENTRY> Held(std::uint64_t directory,
                                                                       std::uint32_t at) const {
      if (directory != directory_.offset || at < run_first_ || at - run_first_ >= run_count_) {
        return {};
      }
      return std::span(run_.data() + (at - run_first_), run_count_ - (at - run_first_));
    }

    [[nodiscard]] const Directory& Walked() const { return directory_; }

    // The first entry with `key` among those the walk has not recorded, for a lookup into the
    // directory it walks that its table cannot answer. A name is searched for entry by entry (no
    // listing asks one so); ids, which a language lookup may ask of the name directory being
    // walked again and again, are indexed once, for the rest of the walk: as much work as the
    // walk is about to do.
    std::optional<std::uint32_t> FindAhead(const ResourceId& key, std::uint64_t fingerprint) {
      if (!key.IsIntResource()) return reader_.FindLinear(directory_, key, added_);
      if (!ahead_) {
        std::vector<std::uint64_t> packed;
        std::array<IMAGE_RESOURCE_DIRECTORY_ENTRY, kLargestRun> scratch;
        for (std::uint32_t at = added_; at < directory_.count;) {
          for (const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry :
               reader_.Entries(directory_, at, directory_.count - at, scratch)) {
            if ((entry.Name & kHighBit) == 0) {
              packed.push_back(Packed(IdFingerprint(static_cast<WORD>(entry.Name)), at));
            }
            ++at;
          }
        }
        ahead_.emplace(std::move(packed));
        reader_.Hold(ahead_->Size());
      }
      return ahead_->Find(fingerprint);
    }

    // Records entry `at`, the next one in order, with `key`, its key as the walk read it (a
    // language walk reads none); gives the first entry of the directory with that key (`at`
    // itself or an earlier one) when the walk wants it, else `at`.
    std::uint32_t Record(std::uint32_t at, const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry,
                         const ResourceId* key) {
      added_ = at + 1;
      std::uint32_t first = at;
      if (table_ && (entry.Name & kHighBit) == 0) {
        first = table_->FindOrAdd(IdFingerprint(static_cast<WORD>(entry.Name)), at);
      } else if (table_ && key != nullptr) {
        first = table_->FindOrAdd(reader_.Fingerprint(*key), at);
        // An earlier entry with the fingerprint has the key unless the names merely collide.
        if (first != at && finds_first_) {
          first = reader_.Confirmed(directory_, *key, first).value_or(at);
        }
      } else if (!table_ && key != nullptr && finds_first_) {
        first = reader_.FindLinear(directory_, *key, 0).value_or(at);
      }
      return first;
    }

    // The table that answers a lookup of this kind in `directory`, or none.
    [[nodiscard]] const WalkTable* TableFor(std::uint64_t directory, bool by_name) const {
      if (directory != directory_.offset || !table_ || (by_name && !names_)) return nullptr;
      return &*table_;
    }
    [[nodiscard]] std::uint32_t Added() const { return added_; }

   private:
    Reader& reader_;
    Directory directory_;
    bool names_;  // whether the walk reads names, so that the table holds them
    bool finds_first_;
    std::uint32_t added_ = 0;         // entries recorded, from the first one in order
    std::optional<WalkTable> table_;  // none for a directory small enough to search
    std::optional<KeptKeys> ahead_;   // the ids not yet recorded, once a lookup missed them
    // The run of entries last copied out for the walk.
    std::array<IMAGE_RESOURCE_DIRECTORY_ENTRY, kLargestRun> run_;
    std::uint32_t run_first_ = 0;
    std::uint32_t run_count_ = 0;
    std::uint32_t next_run_ = kFirstWalkRun;
  };

  // Both halves of a kept index; each is built when the first lookup of its kind needs it.
  struct Kept {
    std::optional<KeptKeys> ids;
    std::optional<KeptKeys> names;
  };

  // Visits every entry of a type or name directory in stored order with its key, which the walk
  // reads anyway, and, when `finds_first`, the first entry of the directory with that key, which
  // the walk's table gives as it is filled.
  template <typename Visit>
  bool WalkKeys(const Directory& directory, bool finds_first, Visit visit) {
    ActiveWalk active(*this, directory, true, finds_first);
    for (std::uint32_t at = 0; at < directory.count; ++at) {
      const IMAGE_RESOURCE_DIRECTORY_ENTRY entry = active.EntryAt(at);
      ResourceId key = KeyOf(entry);
      const std::uint32_t first = active.Record(at, entry, &key);
      if (!visit(entry, std::move(key), first)) return false;
    }
    return true;
  }

  // The index of the keys of one kind of a directory no walk is reading. Building it reads the
  // directory's entries (and names) once more, as much as the walk that once listed them read;
  // it is kept until the outermost walk ends, so a directory asked again and again is read once.
  const KeptKeys& KeptFor(const Directory& directory, bool by_name) {
    Kept& kept = kept_[directory.offset];
    std::optional<KeptKeys>& part = by_name ? kept.names : kept.ids;
    if (!part) {
      std::vector<std::uint64_t> packed;
      std::array<IMAGE_RESOURCE_DIRECTORY_ENTRY, kLargestRun> scratch;
      for (std::uint32_t at = 0; at < directory.count;) {
        for (const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry :
             Entries(directory, at, directory.count - at, scratch)) {
          if (((entry.Name & kHighBit) != 0) == by_name) {
            const std::uint64_t fingerprint = by_name
                                                  ? NameFingerprint(Hash(DecodeName(entry.Name)))
                                                  : IdFingerprint(static_cast<WORD>(entry.Name));
            packed.push_back(Packed(fingerprint, at));
          }
          ++at;
        }
      }
      part.emplace(std::move(packed));
      Hold(part->Size());
    }
    return *part;
  }

  // The entry an index gave for `key`, after the comparison that rules out a chance collision of
  // two names, which only an entry-by-entry search can resolve.
  std::optional<std::uint32_t> Confirmed(const Directory& directory, const ResourceId& key,
                                         std::uint32_t at) const {
    if (key.IsIntResource() || NameMatches(Entry(directory, at).Name, key.Name())) return at;
    return FindLinear(directory, key, 0);
  }

  void Hold(std::uint64_t slots) {
    slots_held_ += slots;
    most_slots_held_ = std::max(most_slots_held_, slots_held_);
  }
  void Release(std::uint64_t slots) { slots_held_ -= slots; }
  void DropKept() {
    for (const auto& [offset, kept] : kept_) {
      if (kept.ids) Release(kept.ids->Size());
      if (kept.names) Release(kept.names->Size());
    }
    kept_.clear();
  }

  ByteView file_;
  std::uint64_t root_;
  std::uint64_t hash_base_ = 0;
  std::uint64_t slot_seed_ = 0;
  mutable std::uint64_t examined_ = 0;
  std::vector<ActiveWalk*> walks_;  // innermost last
  std::unordered_map<std::uint64_t, Kept> kept_;
  std::uint64_t slots_held_ = 0;  // entries of the walks' tables and of the kept indexes
  std::uint64_t most_slots_held_ = 0;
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

ResourceId ResourceId::FromCutName(std::u16string name, ByteView counted) {
  ResourceId resource = FromName(std::move(name));
  resource.counted_units_ = counted;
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

std::uint64_t ResourceTree::MostIndexSlotsHeld() const {
  return reader_ ? reader_->MostSlotsHeld() : 0;
}

}  // namespace platform
