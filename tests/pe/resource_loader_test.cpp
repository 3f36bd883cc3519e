// The data-file loader's own calls: lookups by hand-made ids, stopping callbacks, the version
// query.
#include "pe/resource_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/version_info.h"
#include "tests/support/resource_builder.h"

namespace tarvil::test {
namespace {

using platform::ResourceId;

struct Loaded {
  Bytes image;
  ResourceSection section;
};

Loaded TwoTypesImage() {
  Loaded loaded;
  ResourceBuilder builder;
  builder.Add(ResourceKey::Name(u"KIND"), ResourceKey::Name(u"ONE"), 1033, Bytes(3, 1))
      .Add(ResourceKey::Name(u"KIND"), ResourceKey::Name(u"ONE"), 1031, Bytes(4, 2))
      .Add(ResourceKey::Id(10), ResourceKey::Id(5), 0, Bytes(5, 3));
  loaded.section = builder.Build(kResourceSectionRva);
  loaded.image = ImageWithResources(loaded.section.bytes).Build();
  return loaded;
}

platform::ByteView View(const Bytes& bytes) {
  return platform::ByteView(bytes.data(), bytes.size());
}

TEST(ResourceLoaderTest, HandMadeIdsFindTheSameResources) {
  const Loaded loaded = TwoTypesImage();
  const auto module = platform::DataFileModule::FromView(View(loaded.image));
  ASSERT_TRUE(module.has_value());
  const auto handle = [&](const ResourceId& type, const ResourceId& name, platform::WORD lang) {
    return platform::FindResourceExW(*module, type, name, lang);
  };
  const ResourceId kind = ResourceId::FromName(u"KIND");
  const ResourceId one = ResourceId::FromName(u"ONE");
  EXPECT_EQ(handle(kind, one, 1031), kResourceSectionRaw + loaded.section.data_entry_offsets[1]);
  EXPECT_EQ(platform::SizeofResource(*module, handle(kind, one, 1031)), 4u);
  EXPECT_EQ(handle(ResourceId::FromId(10), ResourceId::FromId(5), 0),
            kResourceSectionRaw + loaded.section.data_entry_offsets[2]);
  // Names and ids never match each other; case counts.
  EXPECT_EQ(handle(kind, ResourceId::FromName(u"one"), 1033), 0u);
  EXPECT_EQ(handle(ResourceId::FromId(10), ResourceId::FromName(u"5"), 0), 0u);
  EXPECT_EQ(handle(kind, one, 9), 0u);
  EXPECT_EQ(platform::SizeofResource(*module, 0), 0u);
}

TEST(ResourceLoaderTest, NestedEnumerationsAcceptHandMadeIdsAndStopOnFalse) {
  const Loaded loaded = TwoTypesImage();
  const auto module = platform::DataFileModule::FromView(View(loaded.image));
  ASSERT_TRUE(module.has_value());
  std::vector<platform::WORD> languages;
  const auto collect = [](const platform::DataFileModule&, const ResourceId&, const ResourceId&,
                          platform::WORD language, platform::LONG_PTR param) -> platform::BOOL {
    reinterpret_cast<std::vector<platform::WORD>*>(param)->push_back(language);
    return platform::TRUE;
  };
  EXPECT_EQ(platform::EnumResourceLanguagesW(*module, ResourceId::FromName(u"KIND"),
                                             ResourceId::FromName(u"ONE"), collect,
                                             reinterpret_cast<platform::LONG_PTR>(&languages)),
            platform::TRUE);
  EXPECT_EQ(languages, (std::vector<platform::WORD>{1033, 1031}));

  int calls = 0;
  const auto stop = [](const platform::DataFileModule&, const ResourceId&,
                       platform::LONG_PTR param) -> platform::BOOL {
    ++*reinterpret_cast<int*>(param);
    return platform::FALSE;
  };
  EXPECT_EQ(
      platform::EnumResourceTypesW(*module, stop, reinterpret_cast<platform::LONG_PTR>(&calls)),
      platform::FALSE);
  EXPECT_EQ(calls, 1);
}

TEST(ResourceLoaderTest, FreedModuleHasNoResources) {
  const Loaded loaded = TwoTypesImage();
  auto module = platform::DataFileModule::FromView(View(loaded.image));
  ASSERT_TRUE(module.has_value());
  platform::FreeLibrary(*module);
  EXPECT_FALSE(module->ResourceDirectory().has_value());
  EXPECT_EQ(platform::FindResourceExW(*module, ResourceId::FromId(10), ResourceId::FromId(5), 0),
            0u);
}

TEST(ResourceLoaderTest, VersionQueryKnowsOnlyTheRootBlock) {
  const Bytes block = VersionInfoBlock(FixedFileInfo{});
  platform::ByteView value;
  platform::UINT length = 0;
  EXPECT_TRUE(platform::QueryRootValue(View(block), value, length));
  EXPECT_EQ(length, 52u);
  EXPECT_EQ(value.U32(0), 0xfeef04bdu);
  EXPECT_FALSE(platform::QueryRootValue({}, value, length));
  const platform::VersionBlock empty;
  EXPECT_FALSE(platform::VerQueryValueW(empty, u"\\", value, length));
  EXPECT_FALSE(platform::VerQueryValueW(empty, u"\\StringFileInfo", value, length));
}

}  // namespace
}  // namespace tarvil::test
