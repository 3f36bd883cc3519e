// The import walk's visitor contract: a visitor that wants no more ends the walk at once.
#include "image/import_walk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostile_images.h"
#include "tests/support/import_table_builder.h"
#include "tests/support/pe_image_builder.h"

namespace tarvil::test {
namespace {

// Records every call by name and answers false at the first call named `stop_at`.
class StoppingVisitor final : public ImportVisitor {
 public:
  StoppingVisitor(bool lists_each_ordinal, std::string stop_at)
      : lists_each_ordinal_(lists_each_ordinal), stop_at_(std::move(stop_at)) {}

  [[nodiscard]] bool ListsEachOrdinal() const override { return lists_each_ordinal_; }
  [[nodiscard]] std::uint64_t NameReadLimit() const override { return 4096; }
  bool OnDosSignature() override { return Call("dos"); }
  bool OnPeSignature() override { return Call("pe"); }
  bool OnMagic(platform::WORD) override { return Call("magic"); }
  bool OnImportDirectory(std::uint64_t) override { return Call("directory"); }
  bool OnDll(std::uint64_t, const platform::IMAGE_IMPORT_DESCRIPTOR&,
             std::optional<platform::ByteView>) override {
    return Call("dll");
  }
  bool OnFunctionTables(std::uint64_t, std::uint64_t) override { return Call("tables"); }
  bool OnFunction(const ImportedFunction&) override { return Call("function"); }
  bool OnOrdinals(std::uint64_t) override { return Call("ordinals"); }
  bool OnDllEnd(bool, std::uint64_t, std::uint64_t, bool) override { return Call("dll end"); }
  void OnDllsEnd(std::uint64_t) override { Call("dlls end"); }

  std::vector<std::string> calls;

 private:
  bool Call(const char* name) {
    calls.emplace_back(name);
    return name != stop_at_;
  }

  bool lists_each_ordinal_;
  std::string stop_at_;
};

std::vector<std::string> Walk(const Bytes& image, ImportRule rule, bool lists_each_ordinal,
                              const std::string& stop_at) {
  StoppingVisitor visitor(lists_each_ordinal, stop_at);
  ErrorReporter errors;
  WalkImports(platform::ByteView(image.data(), image.size()), platform::kBuildWordSizeRule, rule,
              visitor, errors);
  return visitor.calls;
}

// For each kind of call, stopping at its first one leaves exactly the calls up to it.
TEST(ImportWalkTest, AVisitorThatWantsNoMoreEndsTheWalkAtOnce) {
  ImportTableBuilder imports(0x2000, true);
  imports.AddDll({.name = "A.dll",
                  .functions = {ImportThunk::ByName("One", 1), ImportThunk::ByOrdinal(5),
                                ImportThunk::ByOrdinal(6), ImportThunk::ByName("Two", 2)}});
  imports.AddDll({.name = "B.dll", .functions = {ImportThunk::ByOrdinal(1)}});
  PeImageBuilder builder = PeImageBuilder::Pe32Plus();
  imports.AddTo(builder);
  const Bytes image = builder.Build();
  for (const auto& [rule, lists_each_ordinal] :
       {std::pair{ImportRule::kReportWalk, false}, std::pair{ImportRule::kReportWalk, true},
        std::pair{ImportRule::kLoader, false}, std::pair{ImportRule::kLoader, true}}) {
    SCOPED_TRACE(lists_each_ordinal ? "each ordinal" : "ordinal runs");
    SCOPED_TRACE(rule == ImportRule::kLoader ? "loader" : "report");
    const std::vector<std::string> all = Walk(image, rule, lists_each_ordinal, "");
    ASSERT_EQ(all.back(), "dlls end");
    for (std::size_t first = 0; first < all.size(); ++first) {
      bool earlier = false;
      for (std::size_t i = 0; i < first; ++i) earlier = earlier || all[i] == all[first];
      if (earlier) continue;
      const std::vector<std::string> stopped = Walk(image, rule, lists_each_ordinal, all[first]);
      EXPECT_EQ(stopped, std::vector<std::string>(
                             all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first) + 1))
          << "stopping at " << all[first];
    }
  }
}

// Writes the list as lines: "directory", "dll NAME" (or "dll -"), "fn NAME", "ord N", "end N"
// (the DLL's total, or "end -" without tables) and "dlls N"; the messages as "error TEXT".
class ListingVisitor final : public ImportVisitor {
 public:
  [[nodiscard]] bool ListsEachOrdinal() const override { return true; }
  [[nodiscard]] std::uint64_t NameReadLimit() const override { return 4096; }
  bool OnDosSignature() override { return true; }
  bool OnPeSignature() override { return true; }
  bool OnMagic(platform::WORD) override { return true; }
  bool OnImportDirectory(std::uint64_t) override {
    lines.emplace_back("directory");
    return true;
  }
  bool OnDll(std::uint64_t, const platform::IMAGE_IMPORT_DESCRIPTOR&,
             std::optional<platform::ByteView> name) override {
    lines.push_back("dll " + Text(name));
    return true;
  }
  bool OnFunctionTables(std::uint64_t, std::uint64_t) override { return true; }
  bool OnFunction(const ImportedFunction& function) override {
    lines.push_back(function.by_ordinal ? "ord " + std::to_string(function.lookup_entry & 0xFFFF)
                                        : "fn " + Text(function.name));
    return true;
  }
  bool OnOrdinals(std::uint64_t) override { return true; }
  bool OnDllEnd(bool tables_found, std::uint64_t total, std::uint64_t, bool) override {
    lines.push_back(tables_found ? "end " + std::to_string(total) : "end -");
    return true;
  }
  void OnDllsEnd(std::uint64_t count) override { lines.push_back("dlls " + std::to_string(count)); }

  std::vector<std::string> lines;

 private:
  static std::string Text(const std::optional<platform::ByteView>& name) {
    if (!name) return "-";
    std::string text;
    for (std::uint64_t i = 0; i < name->Size(); ++i) text.push_back(static_cast<char>(name->U8(i)));
    return text;
  }
};

// The messages as lines "error TEXT" (ASCII).
class MessageLines final : public MessageDestination {
 public:
  void Take(std::u16string_view message) override {
    std::string text = "error ";
    for (const char16_t unit : message) text.push_back(static_cast<char>(unit));
    lines.push_back(text);
  }
  std::vector<std::string> lines;
};

std::vector<std::string> Listed(const Bytes& image, ImportRule rule) {
  ListingVisitor visitor;
  MessageLines messages;
  ErrorReporter errors(messages);
  WalkImports(platform::ByteView(image.data(), image.size()), platform::kBuildWordSizeRule, rule,
              visitor, errors);
  visitor.lines.insert(visitor.lines.end(), messages.lines.begin(), messages.lines.end());
  return visitor.lines;
}

using Lines = std::vector<std::string>;

// One DLL with the function F, laid out at `rva`, changed by `change` before it is built.
ImportTableBuilder OneDll(std::uint32_t rva, ImportedDll dll = {}) {
  ImportTableBuilder imports(rva, true);
  if (dll.name.empty()) dll.name = "k.dll";
  if (dll.functions.empty()) dll.functions = {ImportThunk::ByName("F")};
  imports.AddDll(std::move(dll));
  return imports;
}

// Where the two rules part, each case shows both lists.
TEST(ImportWalkTest, TheLoadersRuleReadsTheListTheLoaderActsOn) {
  struct Case {
    const char* what;
    Bytes image;
    Lines report;
    Lines loader;
  };
  std::vector<Case> cases;
  {
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    OneDll(0x2000, {.original_first_thunk = 0}).AddTo(image);
    cases.push_back({"OriginalFirstThunk zero: the names come from FirstThunk",
                     image.Build(),
                     {"directory", "dlls 0"},
                     {"directory", "dll k.dll", "fn F", "end 1", "dlls 1"}});
  }
  {
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    OneDll(0x2000, {.original_first_thunk = 0x7FFF0000}).AddTo(image);
    cases.push_back({"OriginalFirstThunk outside the image: the names come from FirstThunk",
                     image.Build(),
                     {"directory", "dll k.dll", "end -", "dlls 1"},
                     {"directory", "dll k.dll", "fn F", "end 1", "dlls 1"}});
  }
  {
    // The table in the headers' free room behind the section table, below SizeOfHeaders (0x400).
    const ImportTableBuilder imports = OneDll(0x280);
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    image.Patch(0x280, imports.Build()).DataDirectory(1, 0x280, imports.DirectorySize());
    cases.push_back({"a directory in the headers",
                     image.Build(),
                     {"error importDescriptor is null Error"},
                     {"directory", "dll k.dll", "fn F", "end 1", "dlls 1",
                      "error importDescriptor is null Error"}});
  }
  {
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    OneDll(0x2000).AddTo(image);
    image.Optional(OptionalField::kNumberOfRvaAndSizes, 1);
    cases.push_back({"an import directory entry past NumberOfRvaAndSizes",
                     image.Build(),
                     {"directory", "dll k.dll", "fn F", "end 1", "dlls 1"},
                     {}});
  }
  {
    // The second descriptor has no Name; the loader ends the list there, the report at the
    // all-zero one.
    ImportTableBuilder imports(0x2000, true);
    imports.AddDll({.name = "k.dll", .functions = {ImportThunk::ByName("F")}});
    imports.AddDll({.name = "u.dll", .functions = {ImportThunk::ByName("G")}, .name_rva = 0});
    imports.AddDll({.name = "v.dll", .functions = {ImportThunk::ByName("H")}});
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    imports.AddTo(image);
    cases.push_back({"a descriptor without a Name",
                     image.Build(),
                     {"directory", "dll k.dll", "fn F", "end 1", "dll -", "fn G", "end 1",
                      "dll v.dll", "fn H", "end 1", "dlls 3"},
                     {"directory", "dll k.dll", "fn F", "end 1", "dlls 1"}});
  }
  {
    // The DLL name "abc" ends the raw data; the file goes on with "def", which the loader never
    // maps there (the section's VirtualSize runs on in zeros).
    const ImportTableBuilder imports = OneDll(0x2000, {.name_rva = 0x2000 + 0x200 - 3});
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    SectionSpec section = imports.Section();
    section.raw_pointer = 0x400;
    section.raw_size = 0x200;
    section.virtual_size = 0x1000;
    image.AddTable(1, section, imports.DirectorySize());
    image.Patch(0x400 + 0x200 - 3, {'a', 'b', 'c', 'd', 'e', 'f', 0});
    cases.push_back({"a name that the raw data's end cuts",
                     image.Build(),
                     {"directory", "dll abcdef", "fn F", "end 1", "dlls 1"},
                     {"directory", "dll abc", "fn F", "end 1", "dlls 1"}});
  }
  {
    // Below a page of SectionAlignment the file is the image: RVA = file offset, no section.
    const ImportTableBuilder imports = OneDll(0x400);
    PeImageBuilder image = PeImageBuilder::Pe32Plus();
    image.Optional(OptionalField::kSectionAlignment, 0x200)
        .Optional(OptionalField::kFileAlignment, 0x200)
        .Optional(OptionalField::kSizeOfImage, 0x1000)
        .Patch(0x400, imports.Build())
        .DataDirectory(1, 0x400, imports.DirectorySize());
    cases.push_back({"an image mapped flat",
                     image.Build(),
                     {"error importDescriptor is null Error"},
                     {"directory", "dll k.dll", "fn F", "end 1", "dlls 1",
                      "error importDescriptor is null Error"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Listed(c.image, ImportRule::kReportWalk), c.report);
    EXPECT_EQ(Listed(c.image, ImportRule::kLoader), c.loader);
  }
}

// Sections that repeat the file's descriptors at successive RVAs, each DLL's entries the
// descriptors' own bytes: the loader's list stops at as many descriptors as the file could hold,
// and each table at the end of its raw data.
TEST(ImportWalkTest, TheLoadersListIsBoundedByTheFileHoweverTheSectionsRepeatIt) {
  constexpr std::uint32_t kDescriptors = 100;
  const Bytes image = LoaderDescriptorLoopImage(50, kDescriptors);
  const std::vector<std::string> lines = Listed(image, ImportRule::kLoader);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "dlls " + std::to_string(image.size() / 20));
  std::uint64_t functions = 0;
  for (const std::string& line : lines) {
    if (line.rfind("end ", 0) == 0) {
      EXPECT_EQ(line, "end " + std::to_string(20 * kDescriptors / 8));
    }
    if (line.rfind("fn ", 0) == 0) ++functions;
  }
  EXPECT_EQ(functions, image.size() / 20 * (20 * kDescriptors / 8));
  // The report's walk ends at the first descriptor, whose OriginalFirstThunk is zero.
  EXPECT_EQ(Listed(image, ImportRule::kReportWalk), (Lines{"directory", "dlls 0"}));
}

}  // namespace
}  // namespace tarvil::test
