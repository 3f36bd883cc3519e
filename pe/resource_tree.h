// ResourceTree: a PE resource directory read through a view, walked in stored order and searched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_view.h"
#include "platform/win_types.h"

namespace platform {

// A resource type or name: an integer identifier (below 0x10000) or a string. The keys that an
// enumeration hands out also carry where their entry lies, so that the nested enumeration and
// the lookup of the entry being listed need not search again.
class ResourceId {
 public:
  // Where an enumerated entry leads.
  struct Place {
    // The subdirectory the next enumeration level walks: this entry's own one, or none when it
    // points to a data entry, lies outside the file, or is already on the current path.
    std::optional<std::uint64_t> walk;
    // For a type: the subdirectory of the first type entry with this key (where lookups of names
    // go). For a name: the subdirectory of the first name entry with this key inside
    // `lookup_parent` (where lookups of languages go). None where that subdirectory is one the
    // lookup has already passed through (the root, or the type's own name directory).
    std::optional<std::uint64_t> lookup;
    std::optional<std::uint64_t> lookup_parent;
  };

  // The counterpart of MAKEINTRESOURCEW.
  static ResourceId FromId(WORD id);
  static ResourceId FromName(std::u16string name);
  // The key of a counted name that a zero unit ends before its count does: `counted` places
  // every unit the count gives (UTF-16LE, clipped at the end of the file), for the views that
  // show what the file stores.
  static ResourceId FromCutName(std::u16string name, ByteView counted);
  // A key as an enumeration hands it out, with the place of its entry.
  static ResourceId Found(ResourceId key, Place place);

  [[nodiscard]] bool IsIntResource() const { return !is_name_; }
  [[nodiscard]] WORD Id() const { return id_; }
  [[nodiscard]] std::u16string_view Name() const { return name_; }
  // Where a zero unit cut the name short of its count: the bytes of every unit the count gives.
  [[nodiscard]] const std::optional<ByteView>& CountedUnits() const { return counted_units_; }
  // Set only on keys an enumeration made.
  [[nodiscard]] const std::optional<Place>& FoundAt() const { return place_; }

 private:
  ResourceId() = default;

  bool is_name_ = false;
  WORD id_ = 0;
  std::u16string name_;
  std::optional<ByteView> counted_units_;
  std::optional<Place> place_;
};

// The three levels of a resource directory (types, names, languages) in the bytes of a file.
// Offsets inside the tree count from the root, as the format defines them; every subdirectory,
// name and data entry is read through the view, and whatever lies outside it reads as absent.
//
// Walks go in stored order (named entries first, then IDs, as written; never sorted), read at
// most 65536 entries of one directory, and do not enter a subdirectory that is already on the
// current path. Lookups take the first entry with the key at each level, and, like the walks,
// find nothing in a subdirectory they have already passed through.
//
// Lookups cost no more than the walks that ask for them, and what they keep does not grow with
// the directories walked: a walk of a directory of more than 16 entries holds a table of the
// first entry of each key it has passed (names by a hash of their text, never copied), which
// answers the lookups made during the walk and goes when the walk ends. A lookup of an id the
// walk has not reached yet (a language lookup can be sent into the name directory being listed)
// indexes the ids of the entries ahead once, for the rest of that walk. Only a key repeated one
// level up sends a later walk's lookups into a directory whose walk has ended; that directory
// is then indexed once more (as much work as its walk) and kept until the outermost walk ends.
// A name is compared with a key of k units on at most k + 1 units. Directories of up to 16
// entries, and lookups outside any walk, are searched entry by entry.
//
// Entries are copied out of the view in runs (a walk's runs grow from 16 entries to 512) and a
// name with its count in one copy; a lookup into the directory being walked reads the walk's
// run, so that a listed entry costs a few copies whatever the tree.
class ResourceTree {
 public:
  // `root` is the file offset of the root directory; none for a file without resources.
  ResourceTree(ByteView file, std::optional<std::uint64_t> root);
  ResourceTree(ResourceTree&&) noexcept;
  ResourceTree& operator=(ResourceTree&&) noexcept;
  ~ResourceTree();

  [[nodiscard]] std::optional<std::uint64_t> Root() const { return root_; }

  // Each walk calls `visit` once per entry in stored order and stops when it returns false.
  // False when there is nothing to walk or `visit` stopped it.
  bool ForEachType(const std::function<bool(const ResourceId& type)>& visit) const;
  bool ForEachName(const ResourceId& type,
                   const std::function<bool(const ResourceId& name)>& visit) const;
  bool ForEachLanguage(const ResourceId& type, const ResourceId& name,
                       const std::function<bool(WORD language)>& visit) const;

  // The file offset of the IMAGE_RESOURCE_DATA_ENTRY of language `language` under the first
  // name entry matching `name` under the first type entry matching `type`; none when there is
  // none, when that entry points to a subdirectory, or when its data entry does not lie wholly
  // inside the file.
  [[nodiscard]] std::optional<std::uint64_t> FindLanguage(const ResourceId& type,
                                                          const ResourceId& name,
                                                          WORD language) const;
  // The same for the first language entry in stored order: the one the version library reads.
  [[nodiscard]] std::optional<std::uint64_t> FindFirstLanguage(const ResourceId& type,
                                                               const ResourceId& name) const;

  // Directory entries and name units read so far, by walks and lookups together: the measure of
  // the work the tree has done, for tests of its bounds.
  [[nodiscard]] std::uint64_t UnitsExamined() const;
  // The most index slots (entries of walk tables and of kept indexes, 8 bytes each) held at any
  // one time: the measure of the memory the lookups take, for tests of its bound.
  [[nodiscard]] std::uint64_t MostIndexSlotsHeld() const;

 private:
  class Reader;
  ByteView file_;
  std::optional<std::uint64_t> root_;
  std::unique_ptr<Reader> reader_;  // holds the lookup tables, which only ever save work
};

}  // namespace platform
