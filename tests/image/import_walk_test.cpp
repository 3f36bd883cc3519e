// The import walk's visitor contract: a visitor that wants no more ends the walk at once.
#include "image/import_walk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace tarvil::test
