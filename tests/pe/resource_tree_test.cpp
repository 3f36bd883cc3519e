// ResourceTree: walks and lookups against a plain model on random trees, and their work on
// hostile trees, counted in units examined.
#include "pe/resource_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/resource_builder.h"

namespace tarvil::test {
namespace {

using platform::ResourceId;
using platform::ResourceTree;
using platform::WORD;

// Walks `tree` as the resource listing does, with a lookup per language and a line per entry of
// roughly the listing's length, until `cap` units are written; returns the units written.
std::uint64_t ListLikeTheDumper(const ResourceTree& tree, std::uint64_t cap) {
  std::uint64_t written = 0;
  tree.ForEachType([&](const ResourceId& type) {
    written += 36 + type.Name().size();
    if (written > cap) return false;
    tree.ForEachName(type, [&](const ResourceId& name) {
      written += 34 + name.Name().size();
      if (written > cap) return false;
      tree.ForEachLanguage(type, name, [&](WORD language) {
        (void)tree.FindLanguage(type, name, language);
        written += 100;
        return written <= cap;
      });
      return written <= cap;
    });
    return written <= cap;
  });
  return written;
}

struct HostileTree {
  const char* what;
  Bytes section;
  // The index slots the walk may hold at once: four per entry of each directory being walked
  // (the tables of the walks in progress), plus one per entry of each directory asked again
  // after its walk ended (kept until the listing ends) or ahead of its walk.
  std::uint64_t most_slots;
};

// However the names overlap, repeat or claim lengths, the tree reads no more than a small
// multiple of what the listing writes plus its own bytes, and holds no more index than the
// directories walked at once and those asked again need, however many directories it walks.
TEST(ResourceTreeTest, WorkStaysWithinTheTextWrittenAndTheBytesOfTheTree) {
  const HostileTree trees[] = {
      {"long names sharing their storage, and a key whose first entry is the root",
       OverlappingNamesResources(3000, 3100), 4 * 3002},
      // The names end at their zero unit: the 60000 units behind it are not read for them.
      {"thousands of names sharing one string that a zero unit begins",
       SharedNameResources(3000, std::u16string(1, u'\0') + std::u16string(60000, u'n')), 4 * 3002},
      {"a duplicate type whose names are all found at the far end of the first one's",
       DuplicateTypeResources(3000, 2), 4 * 3000 + 3000},
      {"a name with thousands of languages", DuplicateTypeResources(2, 6000), 4 * 6000},
      {"directories shared by every entry of the level above", SharedSubdirectoryResources(400),
       3 * 4 * 400},
      {"thousands of name directories overlapping 8 bytes apart",
       NameDirectoriesResources(3000, 17, 8, false), 4 * (3000 + 17)},
      {"... with one-unit names", NameDirectoriesResources(3000, 17, 8, true), 4 * (3000 + 17)},
      {"... each with bytes of its own", NameDirectoriesResources(3000, 17, 152, true),
       4 * (3000 + 17)},
      {"every name directory asked again by a repeated type after its walk",
       ReaskedNameDirectoriesResources(1500, 20), 4 * 3000 + 1500 * 20},
      {"one large name directory asked again by thousands of repeated types",
       ReaskedNameDirectoriesResources(1, 3000, 3000), 4 * (3001 + 3000) + 3000},
      {"a repeated type whose names look their languages up in the name directory it lists, "
       "among the entries not reached yet",
       DamagedSharedResources(60, 3000, 0), 4 * (60 + 3000) + 3000},
  };
  for (const HostileTree& hostile : trees) {
    SCOPED_TRACE(hostile.what);
    const platform::ByteView file(hostile.section.data(), hostile.section.size());
    const ResourceTree tree(file, 0);
    const std::uint64_t written = ListLikeTheDumper(tree, std::uint64_t{16} << 20);
    EXPECT_GT(written, 1000u);
    EXPECT_LE(tree.UnitsExamined(), 4 * written + hostile.section.size() / 2)
        << written << " units written";
    EXPECT_LE(tree.MostIndexSlotsHeld(), hostile.most_slots);
  }
}

// A second listing of the same tree holds nothing over from the first one and reads as much.
TEST(ResourceTreeTest, AListingLeavesNoIndexBehind) {
  const Bytes section = ReaskedNameDirectoriesResources(500, 20);
  const ResourceTree tree(platform::ByteView(section.data(), section.size()), 0);
  const std::uint64_t written = ListLikeTheDumper(tree, std::uint64_t{16} << 20);
  const std::uint64_t examined = tree.UnitsExamined();
  const std::uint64_t most = tree.MostIndexSlotsHeld();
  EXPECT_EQ(ListLikeTheDumper(tree, std::uint64_t{16} << 20), written);
  EXPECT_EQ(tree.UnitsExamined(), 2 * examined);
  EXPECT_EQ(tree.MostIndexSlotsHeld(), most);
  EXPECT_GE(most, 500u * 20);  // the repeated types did ask every first directory again
}

// A lookup through a directory it has already passed finds nothing, as a walk does not enter
// it again: here the first type with the key points back to the root.
TEST(ResourceTreeTest, ALookupThroughTheRootAgainFindsNothing) {
  const Bytes section = OverlappingNamesResources(20, 40);
  const ResourceTree tree(platform::ByteView(section.data(), section.size()), 0);
  int languages = 0;
  tree.ForEachType([&](const ResourceId& type) {
    tree.ForEachName(type, [&](const ResourceId& name) {
      EXPECT_EQ(name.Name(), u"MISSING");
      tree.ForEachLanguage(type, name, [&](WORD language) {
        EXPECT_EQ(language, 1033);
        EXPECT_EQ(tree.FindLanguage(type, name, language), std::nullopt);
        ++languages;
        return true;
      });
      return true;
    });
    return true;
  });
  EXPECT_EQ(languages, 1);
}

// The lookups of the second type go to the first type's directory, so each name finds the
// entry of the first type that has its key.
TEST(ResourceTreeTest, DuplicateTypesLookUpTheFirstTypesEntries) {
  const Bytes section = DuplicateTypeResources(300, 2);
  const ResourceTree tree(platform::ByteView(section.data(), section.size()), 0);
  std::vector<std::u16string> first_names;
  int type_index = 0;
  int matched = 0;
  tree.ForEachType([&](const ResourceId& type) {
    tree.ForEachName(type, [&](const ResourceId& name) {
      if (type_index == 0) first_names.emplace_back(name.Name());
      const ResourceId by_hand = ResourceId::FromName(std::u16string(name.Name()));
      EXPECT_EQ(tree.FindLanguage(type, name, 1),
                tree.FindLanguage(ResourceId::FromId(6), by_hand, 1));
      if (tree.FindLanguage(type, name, 1).has_value()) ++matched;
      return true;
    });
    ++type_index;
    return true;
  });
  EXPECT_EQ(first_names.size(), 300u);
  EXPECT_EQ(matched, 600);
}

// A key as the model compares it.
struct Key {
  bool is_name = false;
  WORD id = 0;
  std::u16string name;
};

Key KeyOf(const ResourceId& id) {
  return id.IsIntResource() ? Key{false, id.Id(), {}} : Key{true, 0, std::u16string(id.Name())};
}

ResourceId IdOf(const Key& key) {
  return key.is_name ? ResourceId::FromName(key.name) : ResourceId::FromId(key.id);
}

// The tree read the plain way: every directory entry by entry, every lookup from the start.
class TreeModel {
 public:
  TreeModel(platform::ByteView file, std::uint64_t root) : file_(file), root_(root) {}

  struct Entry {
    std::uint32_t name;
    std::uint32_t offset_to_data;
  };

  // The entries of the directory at `offset`: as many as it declares, at most 65536, and only
  // those wholly inside the file.
  [[nodiscard]] std::vector<Entry> Directory(std::optional<std::uint64_t> offset) const {
    std::vector<Entry> entries;
    if (!offset || !file_.Contains(*offset, 16)) return entries;
    const std::uint64_t declared = std::uint64_t{file_.U16(*offset + 12)} + file_.U16(*offset + 14);
    for (std::uint64_t at = 0; at < declared && at < 65536; ++at) {
      const std::uint64_t entry = *offset + 16 + 8 * at;
      if (!file_.Contains(entry, 8)) break;
      entries.push_back({file_.U32(entry), file_.U32(entry + 4)});
    }
    return entries;
  }

  [[nodiscard]] std::optional<std::uint64_t> Subdirectory(const Entry& entry) const {
    if ((entry.offset_to_data & 0x80000000u) == 0) return std::nullopt;
    return root_ + (entry.offset_to_data & 0x7FFFFFFFu);
  }

  // A counted name: the units its count declares that lie inside the file, up to the first zero.
  [[nodiscard]] std::u16string NameAt(std::uint32_t name_field) const {
    const std::uint64_t offset = root_ + (name_field & 0x7FFFFFFFu);
    std::u16string name;
    if (!file_.Contains(offset, 2)) return name;
    for (std::uint64_t unit = 0; unit < file_.U16(offset); ++unit) {
      if (!file_.Contains(offset + 2 + 2 * unit, 2)) break;
      const auto value = static_cast<char16_t>(file_.U16(offset + 2 + 2 * unit));
      if (value == 0) break;
      name.push_back(value);
    }
    return name;
  }

  [[nodiscard]] Key KeyOfEntry(const Entry& entry) const {
    if ((entry.name & 0x80000000u) == 0) return Key{false, static_cast<WORD>(entry.name), {}};
    return Key{true, 0, NameAt(entry.name)};
  }

  [[nodiscard]] bool Matches(const Entry& entry, const Key& key) const {
    const Key stored = KeyOfEntry(entry);
    return stored.is_name == key.is_name &&
           (key.is_name ? stored.name == key.name : stored.id == key.id);
  }

  // The subdirectory of the first entry matching `key`, unless it is the root or `passed`.
  [[nodiscard]] std::optional<std::uint64_t> FirstSubdirectory(
      std::optional<std::uint64_t> directory, const Key& key,
      std::optional<std::uint64_t> passed) const {
    for (const Entry& entry : Directory(directory)) {
      if (!Matches(entry, key)) continue;
      const std::optional<std::uint64_t> subdirectory = Subdirectory(entry);
      if (subdirectory == root_ || (passed && subdirectory == passed)) return std::nullopt;
      return subdirectory;
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<std::uint64_t> Languages(const Key& type, const Key& name) const {
    const std::optional<std::uint64_t> names = FirstSubdirectory(root_, type, std::nullopt);
    if (!names) return std::nullopt;
    return FirstSubdirectory(names, name, names);
  }

  [[nodiscard]] std::optional<std::uint64_t> Handle(const Entry& entry) const {
    if ((entry.offset_to_data & 0x80000000u) != 0) return std::nullopt;
    const std::uint64_t offset = root_ + entry.offset_to_data;
    if (!file_.Contains(offset, 16)) return std::nullopt;
    return offset;
  }

  [[nodiscard]] std::optional<std::uint64_t> FindLanguage(const Key& type, const Key& name,
                                                          WORD language) const {
    for (const Entry& entry : Directory(Languages(type, name))) {
      if (Matches(entry, Key{false, language, {}})) return Handle(entry);
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<std::uint64_t> FindFirstLanguage(const Key& type,
                                                               const Key& name) const {
    const std::vector<Entry> entries = Directory(Languages(type, name));
    if (entries.empty()) return std::nullopt;
    return Handle(entries.front());
  }

  // The listing: each type, name and language in stored order, with the lookup of each
  // language, one line each.
  [[nodiscard]] std::vector<std::string> Listing() const {
    std::vector<std::string> lines;
    for (const Entry& type : Directory(root_)) {
      const Key type_key = KeyOfEntry(type);
      lines.push_back("type " + Describe(type_key));
      std::optional<std::uint64_t> names = Subdirectory(type);
      if (names == root_) names.reset();
      if (names) {
        for (const Entry& name : Directory(names)) {
          const Key name_key = KeyOfEntry(name);
          lines.push_back("name " + Describe(name_key));
          std::optional<std::uint64_t> languages = Subdirectory(name);
          if (languages == root_ || languages == names) languages.reset();
          if (languages) {
            for (const Entry& language : Directory(languages)) {
              const auto id = static_cast<WORD>(language.name);
              lines.push_back(LanguageLine(id, FindLanguage(type_key, name_key, id)));
            }
          }
          lines.push_back(WalkLine("languages", languages.has_value()));
        }
      }
      lines.push_back(WalkLine("names", names.has_value()));
    }
    lines.push_back(WalkLine("types", true));
    return lines;
  }

  static std::string Describe(const Key& key) {
    if (!key.is_name) return std::string("#").append(std::to_string(key.id));
    return std::string("\"").append(key.name.begin(), key.name.end()).append("\"");
  }
  // What a walk returned: true when it had a directory to walk and read all of it.
  static std::string WalkLine(const char* level, bool walked) {
    return std::string(level).append(walked ? " walked" : " none");
  }
  static std::string LanguageLine(WORD language, std::optional<std::uint64_t> handle) {
    return "language " + std::to_string(language) + " -> " +
           (handle ? std::to_string(*handle) : std::string("none"));
  }

 private:
  platform::ByteView file_;
  std::uint64_t root_;
};

// Random trees of a few directories, small and (above 16 entries) indexed, whose entries point
// anywhere: to the root, to themselves, to data entries inside and outside the file. Names come
// from a small pool of prefixes of one another, with a zero unit inside one, so that first
// matches, prefixes and duplicates abound; some trees are cut by the end of the file.
struct RandomTree {
  Bytes bytes;
  std::size_t root = 0;
  std::vector<Key> keys;  // to look up: every key stored, and some that are not
};

RandomTree MakeRandomTree(std::mt19937& random, int trial) {
  RandomTree tree;
  tree.root = trial % 2 == 0 ? 0 : 12;
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  const auto below = [&](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  const std::vector<std::u16string> pool = {u"",  u"A",  u"AB", u"ABA",
                                            u"B", u"BA", u"AA", std::u16string(u"A\0B", 3)};

  std::vector<std::uint32_t> directories;  // offsets from the root
  std::vector<std::uint32_t> counts;
  std::uint32_t next = 0;
  const std::size_t directory_count = 3 + below(6);
  for (std::size_t i = 0; i < directory_count; ++i) {
    const auto count = static_cast<std::uint32_t>(chance(30) ? 17 + below(24) : below(7));
    directories.push_back(next);
    counts.push_back(count);
    next += 16 + 8 * count;
  }
  std::vector<std::uint32_t> names;
  for (const std::u16string& name : pool) {
    names.push_back(next);
    next += 2 + 2 * static_cast<std::uint32_t>(name.size());
  }
  std::vector<std::uint32_t> data_entries;
  for (int i = 0; i < 3; ++i) {
    data_entries.push_back(next);
    next += 16;
  }
  data_entries.push_back(next + 0x1000);  // outside the file

  Bytes& bytes = tree.bytes;
  bytes.assign(tree.root + next, 0xEE);
  for (std::size_t i = 0; i < pool.size(); ++i) {
    PutResourceName(bytes, static_cast<std::uint32_t>(tree.root) + names[i], pool[i]);
  }
  for (std::size_t i = 0; i + 1 < data_entries.size(); ++i) {
    PutResourceDataEntry(bytes, static_cast<std::uint32_t>(tree.root) + data_entries[i], 0, 4);
  }
  for (std::size_t d = 0; d < directories.size(); ++d) {
    const std::uint32_t at = static_cast<std::uint32_t>(tree.root) + directories[d];
    const auto named = static_cast<std::uint16_t>(below(counts[d] + 1));
    PutResourceDirectory(bytes, at, named, static_cast<std::uint16_t>(counts[d] - named));
    for (std::uint32_t e = 0; e < counts[d]; ++e) {
      std::uint32_t name = 0;
      if (chance(50)) {
        name = kResourceNameIsString | names[below(names.size())];
      } else {
        name = static_cast<std::uint32_t>(below(5)) | (chance(10) ? 0x00030000u : 0);
      }
      std::uint32_t data = 0;
      if (chance(65)) {
        data = kResourceSubdirectory | directories[below(directories.size())];
      } else {
        data = data_entries[below(data_entries.size())];
      }
      PutResourceEntry(bytes, at, e, name, data);
    }
  }
  if (trial % 5 == 4) bytes.resize(tree.root + 16 + below(bytes.size() - tree.root - 16));

  for (WORD id = 0; id < 6; ++id) tree.keys.push_back(Key{false, id, {}});
  for (const std::u16string& name : pool) tree.keys.push_back(Key{true, 0, name});
  tree.keys.push_back(Key{true, 0, u"ABAB"});
  tree.keys.push_back(Key{true, 0, std::u16string(u"A\0", 2)});
  return tree;
}

// The resource listing's walk, with a lookup of each language as it goes, plus lookups by keys
// made by hand at random moments (before any walk, inside walks that stop part of the way and
// inside whole ones, after them), while the indexes of the large directories are empty, partly
// filled or complete.
TEST(ResourceTreeTest, WalksAndLookupsAgreeWithAPlainModelOnRandomTrees) {
  std::mt19937 random(3301);
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    const RandomTree random_tree = MakeRandomTree(random, trial);
    const platform::ByteView file(random_tree.bytes.data(), random_tree.bytes.size());
    const TreeModel model(file, random_tree.root);
    const ResourceTree tree(file, random_tree.root);
    const auto look_up_by_hand = [&] {
      const auto pick = [&] {
        return random_tree.keys[std::uniform_int_distribution<std::size_t>(
            0, random_tree.keys.size() - 1)(random)];
      };
      const Key type = pick();
      const Key name = pick();
      const auto language = static_cast<WORD>(std::uniform_int_distribution<int>(0, 5)(random));
      ASSERT_EQ(tree.FindLanguage(IdOf(type), IdOf(name), language),
                model.FindLanguage(type, name, language))
          << TreeModel::Describe(type) << " " << TreeModel::Describe(name) << " " << language;
      ASSERT_EQ(tree.FindFirstLanguage(IdOf(type), IdOf(name)), model.FindFirstLanguage(type, name))
          << TreeModel::Describe(type) << " " << TreeModel::Describe(name);
    };
    const auto now_and_then = [&] {
      if (std::uniform_int_distribution<int>(0, 3)(random) == 0) look_up_by_hand();
    };

    // Walks that stop part of the way, as the listing does at the text cap, leave the indexes
    // of what they read partly filled; the lookups must not take that for all there is.
    const auto stops_here = [&] { return std::uniform_int_distribution<int>(0, 9)(random) == 0; };
    // A walk that was stopped says so.
    const auto stop = [&](bool& stopped) { return !(stopped = stops_here()); };
    for (int partial = 0; partial < 2; ++partial) {
      look_up_by_hand();
      bool types_stopped = false;
      const bool types = tree.ForEachType([&](const ResourceId& type) {
        now_and_then();
        bool names_stopped = false;
        const bool names = tree.ForEachName(type, [&](const ResourceId& name) {
          now_and_then();
          bool languages_stopped = false;
          const bool languages = tree.ForEachLanguage(type, name, [&](WORD) {
            now_and_then();
            return stop(languages_stopped);
          });
          EXPECT_FALSE(languages_stopped && languages);
          return stop(names_stopped);
        });
        EXPECT_FALSE(names_stopped && names);
        return stop(types_stopped);
      });
      EXPECT_FALSE(types_stopped && types);
    }

    look_up_by_hand();
    // A name handed out by a walk, looked up under another type, is looked up afresh there.
    const auto look_up_under_another_type = [&](const ResourceId& name) {
      const Key type = random_tree.keys[std::uniform_int_distribution<std::size_t>(
          0, random_tree.keys.size() - 1)(random)];
      ASSERT_EQ(tree.FindLanguage(IdOf(type), name, 1), model.FindLanguage(type, KeyOf(name), 1))
          << TreeModel::Describe(type) << " " << TreeModel::Describe(KeyOf(name));
    };
    std::vector<std::string> listing;
    const bool types = tree.ForEachType([&](const ResourceId& type) {
      listing.push_back("type " + TreeModel::Describe(KeyOf(type)));
      now_and_then();
      const bool names = tree.ForEachName(type, [&](const ResourceId& name) {
        listing.push_back("name " + TreeModel::Describe(KeyOf(name)));
        now_and_then();
        look_up_under_another_type(name);
        const bool languages = tree.ForEachLanguage(type, name, [&](WORD language) {
          listing.push_back(
              TreeModel::LanguageLine(language, tree.FindLanguage(type, name, language)));
          EXPECT_EQ(tree.FindFirstLanguage(type, name),
                    model.FindFirstLanguage(KeyOf(type), KeyOf(name)));
          now_and_then();
          return true;
        });
        listing.push_back(TreeModel::WalkLine("languages", languages));
        return true;
      });
      listing.push_back(TreeModel::WalkLine("names", names));
      return true;
    });
    listing.push_back(TreeModel::WalkLine("types", types));
    EXPECT_EQ(listing, model.Listing());
    for (int i = 0; i < 20; ++i) look_up_by_hand();
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tarvil::test
