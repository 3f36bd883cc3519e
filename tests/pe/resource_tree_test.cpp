// ResourceTree: the work of walks and lookups on hostile trees, counted in units examined.
#include "pe/resource_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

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
  // after its walk ended (kept until the listing ends).
  std::uint64_t most_slots;
};

// However the names overlap, repeat or claim lengths, the tree reads no more than a small
// multiple of what the listing writes plus its own bytes, and holds no more index than the
// directories walked at once and those asked again need, however many directories it walks.
TEST(ResourceTreeTest, WorkStaysWithinTheTextWrittenAndTheBytesOfTheTree) {
  const HostileTree trees[] = {
      {"long names sharing their storage, and a key whose first entry is the root",
       OverlappingNamesResources(3000, 3100), 4 * 3002},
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

}  // namespace
}  // namespace tarvil::test
