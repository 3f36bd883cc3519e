// ResourceTree against a model that searches every level entry by entry, on random trees full of
// repeated keys, shared and overlapping directories and names that run off the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "pe/resource_tree.h"
#include "tests/support/resource_builder.h"

namespace tarvil::test {
namespace {

using platform::ResourceId;
using platform::ResourceTree;
using platform::WORD;

using Key = std::variant<WORD, std::u16string>;

// The format read the plain way: every lookup scans from the first entry, nothing is indexed.
class Model {
 public:
  explicit Model(const Bytes& section) : bytes_(section) {}

  struct Entry {
    std::uint32_t name = 0;
    std::uint32_t data = 0;
  };

  [[nodiscard]] std::vector<Entry> Entries(std::uint64_t directory) const {
    std::vector<Entry> entries;
    if (directory + 16 > bytes_.size()) return entries;
    std::uint64_t count = std::uint64_t{U16(directory + 12)} + U16(directory + 14);
    count = std::min<std::uint64_t>(count, 65536);
    count = std::min<std::uint64_t>(count, (bytes_.size() - directory - 16) / 8);
    for (std::uint64_t i = 0; i < count; ++i) {
      entries.push_back({U32(directory + 16 + 8 * i), U32(directory + 20 + 8 * i)});
    }
    return entries;
  }

  [[nodiscard]] Key KeyOf(const Entry& entry) const {
    if ((entry.name & 0x80000000u) == 0) return static_cast<WORD>(entry.name);
    std::u16string name;
    const std::uint64_t offset = entry.name & 0x7FFFFFFFu;
    if (offset + 2 > bytes_.size()) return name;
    for (std::uint64_t i = 0; i < U16(offset) && offset + 4 + 2 * i <= bytes_.size(); ++i) {
      const auto unit = static_cast<char16_t>(U16(offset + 2 + 2 * i));
      if (unit == 0) break;
      name.push_back(unit);
    }
    return name;
  }

  static std::optional<std::uint64_t> Subdirectory(const Entry& entry) {
    if ((entry.data & 0x80000000u) == 0) return std::nullopt;
    return entry.data & 0x7FFFFFFFu;
  }

  // The subdirectory of the first entry with `key`, unless it is the root or `passed`.
  [[nodiscard]] std::optional<std::uint64_t> Lookup(std::optional<std::uint64_t> directory,
                                                    const Key& key,
                                                    std::optional<std::uint64_t> passed) const {
    if (!directory) return std::nullopt;
    for (const Entry& entry : Entries(*directory)) {
      if (KeyOf(entry) != key) continue;
      const std::optional<std::uint64_t> subdirectory = Subdirectory(entry);
      if (subdirectory == 0u || (passed && subdirectory == passed)) return std::nullopt;
      return subdirectory;
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<std::uint64_t> Languages(const Key& type, const Key& name) const {
    const std::optional<std::uint64_t> names = Lookup(0, type, std::nullopt);
    return names ? Lookup(names, name, names) : std::nullopt;
  }

  [[nodiscard]] std::optional<std::uint64_t> Handle(const Entry& entry) const {
    if ((entry.data & 0x80000000u) != 0 || entry.data + 16ull > bytes_.size()) return std::nullopt;
    return entry.data;
  }

  [[nodiscard]] std::optional<std::uint64_t> FindLanguage(const Key& type, const Key& name,
                                                          WORD language) const {
    const std::optional<std::uint64_t> languages = Languages(type, name);
    if (!languages) return std::nullopt;
    for (const Entry& entry : Entries(*languages)) {
      if (KeyOf(entry) == Key(language)) return Handle(entry);
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<std::uint64_t> FindFirstLanguage(const Key& type,
                                                               const Key& name) const {
    const std::optional<std::uint64_t> languages = Languages(type, name);
    if (!languages) return std::nullopt;
    const std::vector<Entry> entries = Entries(*languages);
    return entries.empty() ? std::nullopt : Handle(entries.front());
  }

 private:
  [[nodiscard]] std::uint32_t U16(std::uint64_t offset) const {
    const auto at = static_cast<std::size_t>(offset);
    return static_cast<std::uint32_t>(bytes_[at] | (bytes_[at + 1] << 8));
  }
  [[nodiscard]] std::uint32_t U32(std::uint64_t offset) const {
    return U16(offset) | (U16(offset + 2) << 16);
  }

  const Bytes& bytes_;
};

Key KeyOf(const ResourceId& id) {
  if (id.IsIntResource()) return id.Id();
  return std::u16string(id.Name());
}

ResourceId IdOf(const Key& key) {
  if (const WORD* id = std::get_if<WORD>(&key)) return ResourceId::FromId(*id);
  return ResourceId::FromName(std::get<std::u16string>(key));
}

// Random directories at random places, many overlapping, whose entries take their keys from a
// few ids and a few names and lead back into the same directories (the root included).
struct RandomTree {
  Bytes section;
  std::vector<Key> keys;  // what the lookups made by hand choose from
};

RandomTree MakeRandomTree(std::mt19937& random) {
  auto below = [&](std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random);
  };
  RandomTree tree;
  constexpr std::uint32_t kNames = 1600;  // names from here on, the directories before
  std::vector<std::uint32_t> directories = {0};
  const std::uint32_t directory_count = 2 + below(12);
  for (std::uint32_t i = 1; i < directory_count; ++i) directories.push_back(8 * below(kNames / 8));
  std::vector<std::uint32_t> names;
  const std::u16string units = u"AB\u4E00";
  for (std::uint32_t i = 0; i < 5; ++i) {
    std::u16string name;
    for (std::uint32_t n = below(4); n > 0; --n) name.push_back(units[below(3)]);
    const std::uint32_t offset = kNames + 16 * i;
    PutResourceName(tree.section, offset, name);
    if (below(6) == 0) Store16(tree.section, offset + 2 + 2 * below(3), 0);  // a zero inside
    names.push_back(offset);
    tree.keys.emplace_back(name);
  }
  for (WORD id = 1; id <= 4; ++id) tree.keys.emplace_back(id);
  for (const std::uint32_t directory : directories) {
    const std::uint32_t count = below(4) == 0 ? below(5) : 10 + below(30);
    const std::uint32_t named = below(count + 1);
    PutResourceDirectory(tree.section, directory, static_cast<std::uint16_t>(named),
                         static_cast<std::uint16_t>(count - named));
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t name =
          i < named ? (kResourceNameIsString | names[below(5)]) : 1 + below(4);
      const std::uint32_t data = below(3) != 0
                                     ? kResourceSubdirectory | directories[below(directory_count)]
                                     : 16 * below(130);
      PutResourceEntry(tree.section, directory, i, name, data);
    }
  }
  if (tree.section.size() < kNames + 80) tree.section.resize(kNames + 80, 0);
  // A name at the very end whose count runs past it.
  const auto end = static_cast<std::uint32_t>(tree.section.size());
  Store16(tree.section, end, 9);
  Store16(tree.section, end + 2, u'A');
  PutResourceEntry(tree.section, 0, 0, kResourceNameIsString | end, kResourceSubdirectory | 0);
  if (below(2) == 0) {
    PutResourceDirectory(tree.section, 0, 1, static_cast<std::uint16_t>(20 + below(20)));
  }
  return tree;
}

// Lists `tree` as the resource listing does, checking every lookup against the model, with
// lookups by hand-made keys in between, until `budget` entries have been visited.
void ListAndCompare(const ResourceTree& tree, const Model& model, const RandomTree& random_tree,
                    std::mt19937& random, std::uint32_t budget) {
  std::uint32_t visited = 0;
  auto any_key = [&] {
    return random_tree
        .keys[std::uniform_int_distribution<std::size_t>(0, random_tree.keys.size() - 1)(random)];
  };
  auto by_hand = [&] {
    const Key type = any_key();
    const Key name = any_key();
    const auto language = static_cast<WORD>(1 + random() % 4);
    EXPECT_EQ(tree.FindLanguage(IdOf(type), IdOf(name), language),
              model.FindLanguage(type, name, language));
    EXPECT_EQ(tree.FindFirstLanguage(IdOf(type), IdOf(name)), model.FindFirstLanguage(type, name));
  };
  std::vector<Model::Entry> types = model.Entries(0);
  std::size_t type_index = 0;
  tree.ForEachType([&](const ResourceId& type) {
    const Model::Entry& type_entry = types.at(type_index++);
    EXPECT_EQ(KeyOf(type), model.KeyOf(type_entry));
    std::optional<std::uint64_t> type_walk = Model::Subdirectory(type_entry);
    if (type_walk == 0u) type_walk.reset();
    const std::vector<Model::Entry> names =
        type_walk ? model.Entries(*type_walk) : std::vector<Model::Entry>{};
    std::size_t name_index = 0;
    tree.ForEachName(type, [&](const ResourceId& name) {
      const Model::Entry& name_entry = names.at(name_index++);
      EXPECT_EQ(KeyOf(name), model.KeyOf(name_entry));
      EXPECT_EQ(tree.FindFirstLanguage(type, name),
                model.FindFirstLanguage(KeyOf(type), KeyOf(name)));
      if (random() % 8 == 0) by_hand();
      std::optional<std::uint64_t> name_walk = Model::Subdirectory(name_entry);
      if (name_walk == 0u || name_walk == type_walk) name_walk.reset();
      const std::vector<Model::Entry> languages =
          name_walk ? model.Entries(*name_walk) : std::vector<Model::Entry>{};
      std::size_t language_index = 0;
      tree.ForEachLanguage(type, name, [&](WORD language) {
        EXPECT_EQ(language, static_cast<WORD>(languages.at(language_index++).name));
        EXPECT_EQ(tree.FindLanguage(type, name, language),
                  model.FindLanguage(KeyOf(type), KeyOf(name), language));
        if (random() % 16 == 0) by_hand();
        return ++visited < budget;
      });
      EXPECT_TRUE(visited >= budget || language_index == languages.size());
      return ++visited < budget;
    });
    EXPECT_TRUE(visited >= budget || name_index == names.size());
    return ++visited < budget;
  });
  EXPECT_TRUE(visited >= budget || type_index == types.size());
  by_hand();  // outside any walk
}

TEST(ResourceTreeModelTest, WalksAndLookupsMatchAnEntryByEntrySearch) {
  std::mt19937 random(20240517);
  for (int round = 0; round < 400; ++round) {
    const RandomTree random_tree = MakeRandomTree(random);
    SCOPED_TRACE(round);
    const Model model(random_tree.section);
    const ResourceTree tree(
        platform::ByteView(random_tree.section.data(), random_tree.section.size()), 0);
    // A listing stopped part way, then whole ones: nothing a stopped walk left may mislead.
    ListAndCompare(tree, model, random_tree, random,
                   static_cast<std::uint32_t>(1 + random() % 200));
    ListAndCompare(tree, model, random_tree, random, 4000);
    if (testing::Test::HasFailure()) break;
  }
}

// A type key whose first entry leads to a small directory of names that lead back into the name
// directory its later entries list, so that the listing's language lookups go into the directory
// being walked, for ids that lie ahead of the walk, behind it, or nowhere in it.
RandomTree MakeReenteringTree(std::mt19937& random) {
  auto below = [&](std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random);
  };
  RandomTree tree;
  constexpr std::uint32_t kListed = 0x100;     // the name directory walked, up to 60 entries
  constexpr std::uint32_t kFirst = 0x400;      // the one the lookups of names go to
  constexpr std::uint32_t kLanguages = 0x480;  // three language directories of up to 20
  constexpr std::uint32_t kNames = 0x700;
  constexpr std::uint32_t kData = 0x780;
  const std::u16string pool[] = {u"A", u"AB", u"B"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    PutResourceName(tree.section, kNames + 16 * i, pool[i]);
    tree.keys.emplace_back(pool[i]);
  }
  for (WORD id = 1; id <= 8; ++id) tree.keys.emplace_back(id);
  const auto any_key = [&] {
    return below(3) == 0 ? kResourceNameIsString | (kNames + 16 * below(3)) : 1 + below(8);
  };
  const std::uint32_t types = 2 + below(5);
  PutResourceDirectory(tree.section, 0, 0, static_cast<std::uint16_t>(types));
  for (std::uint32_t i = 0; i < types; ++i) {
    const std::uint32_t key = below(4) == 0 ? 2 : 1;
    const std::uint32_t names = i == 0 || below(4) == 0 ? kFirst : kListed;
    PutResourceEntry(tree.section, 0, i, key, kResourceSubdirectory | names);
  }
  const std::uint32_t firsts = 1 + below(4);
  PutResourceDirectory(tree.section, kFirst, 0, static_cast<std::uint16_t>(firsts));
  for (std::uint32_t i = 0; i < firsts; ++i) {
    const std::uint32_t to = below(4) == 0 ? kLanguages : kListed;
    PutResourceEntry(tree.section, kFirst, i, any_key(), kResourceSubdirectory | to);
  }
  const std::uint32_t listed = 17 + below(44);
  PutResourceDirectory(tree.section, kListed, 0, static_cast<std::uint16_t>(listed));
  for (std::uint32_t i = 0; i < listed; ++i) {
    PutResourceEntry(tree.section, kListed, i, any_key(),
                     kResourceSubdirectory | (kLanguages + 0xC0 * below(3)));
  }
  for (std::uint32_t d = 0; d < 3; ++d) {
    const std::uint32_t languages = below(21);
    PutResourceDirectory(tree.section, kLanguages + 0xC0 * d, 0,
                         static_cast<std::uint16_t>(languages));
    for (std::uint32_t i = 0; i < languages; ++i) {
      PutResourceEntry(tree.section, kLanguages + 0xC0 * d, i, 1 + below(8), kData + 16 * below(4));
    }
  }
  tree.section.resize(kData + 64, 0);
  return tree;
}

TEST(ResourceTreeModelTest, LookupsIntoTheDirectoryBeingListedMatchAnEntryByEntrySearch) {
  std::mt19937 random(20270104);
  for (int round = 0; round < 400; ++round) {
    const RandomTree random_tree = MakeReenteringTree(random);
    SCOPED_TRACE(round);
    const Model model(random_tree.section);
    const ResourceTree tree(
        platform::ByteView(random_tree.section.data(), random_tree.section.size()), 0);
    ListAndCompare(tree, model, random_tree, random,
                   static_cast<std::uint32_t>(1 + random() % 200));
    ListAndCompare(tree, model, random_tree, random, 4000);
    if (testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace tarvil::test
