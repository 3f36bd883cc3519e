// ImportHash: the text analysts hash for an import list, its ordinal names, digest and limits.
#include "image/import_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "filefacts/md5_digest.h"
#include "tests/image/fact_lines.h"

namespace tarvil::test {
namespace {

// The text as the digest would receive it.
class TextInput final : public ImportHashInput {
 public:
  std::string text;
  void Update(const std::uint8_t* bytes, std::uint32_t length) override {
    text.append(reinterpret_cast<const char*>(bytes), length);
  }
};

platform::ByteView Bytes(std::string_view text) {
  return platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A DLL and its functions: names, or ordinals.
struct ListedDll {
  std::string name;
  std::vector<std::variant<std::string, std::uint16_t>> functions;
};

template <typename Hash>
void Feed(Hash& hash, const std::vector<ListedDll>& dlls) {
  for (const ListedDll& dll : dlls) {
    hash.AddDll(Bytes(dll.name));
    for (const auto& function : dll.functions) {
      const bool more = std::holds_alternative<std::string>(function)
                            ? hash.AddFunction(Bytes(std::get<std::string>(function)))
                            : hash.AddOrdinal(std::get<std::uint16_t>(function));
      EXPECT_TRUE(more);
    }
  }
}

std::string Text(const std::vector<ListedDll>& dlls) {
  TextInput input;
  ImportHashText text(input);
  Feed(text, dlls);
  EXPECT_TRUE(text.Complete());
  return input.text;
}

TEST(ImportHashTest, NamesAreLoweredAndTheDllLosesOnlyItsLastKnownEnding) {
  struct NameCase {
    std::string dll;
    std::string function;
    std::string item;
  };
  const NameCase cases[] = {
      {"KERNEL32.dll", "ExitProcess", "kernel32.exitprocess"},
      {"User32.DLL", "MessageBoxW", "user32.messageboxw"},
      {"comctl.OCX", "x", "comctl.x"},
      {"driver.Sys", "IoCall", "driver.iocall"},
      {"msvbvm60.exe", "f", "msvbvm60.exe.f"},
      {"twice.dll.dll", "f", "twice.dll.f"},
      {"noending", "f", "noending.f"},
      {"dot.", "f", "dot..f"},
      {"api-ms-win-core-1.dllx", "f", "api-ms-win-core-1.dllx.f"},
      {"\xC9T\xC9.dll", "F\xC9", "\xC9t\xC9.f\xC9"},  // only ASCII letters are lowered
      {"", "", "."},
  };
  for (const NameCase& name : cases) {
    SCOPED_TRACE(name.item);
    EXPECT_EQ(Text({{name.dll, {name.function}}}), name.item);
  }
}

TEST(ImportHashTest, OrdinalsAreNamedOnlyForTheDllsWhoseNamesAreKnown) {
  EXPECT_EQ(Text({{"WS2_32.dll", {std::uint16_t{3}, std::uint16_t{115}, std::uint16_t{999}}},
                  {"wsock32.DLL", {std::uint16_t{11}, std::uint16_t{1107}}},
                  {"OLEAUT32.dll", {std::uint16_t{2}, std::uint16_t{6}}},
                  // Only the names with their ".dll" are known: another ending is another DLL.
                  {"ws2_32", {std::uint16_t{3}}},
                  {"ws2_32.ocx", {std::uint16_t{3}}},
                  {"kernel32.dll", {std::uint16_t{0}, std::uint16_t{65535}}}}),
            "ws2_32.closesocket,ws2_32.wsastartup,ws2_32.ord999,"
            "wsock32.inet_ntoa,wsock32.wsarecvex,"
            "oleaut32.sysallocstring,oleaut32.sysfreestring,"
            "ws2_32.ord3,ws2_32.ord3,kernel32.ord0,kernel32.ord65535");
}

TEST(ImportHashTest, DigestsTheTextWithTheProjectsMd5) {
  ImportHash<Md5Digest> hash;
  Feed(hash, {{"KERNEL32.dll", {"ExitProcess", "GetStdHandle"}},
              {"WS2_32.dll", {std::uint16_t{3}, std::uint16_t{9}, std::uint16_t{111}}}});
  const std::optional<std::array<std::uint8_t, 16>> digest = hash.Final();
  ASSERT_TRUE(digest);
  // MD5 of "kernel32.exitprocess,kernel32.getstdhandle,ws2_32.closesocket,ws2_32.htons,"
  // "ws2_32.wsagetlasterror".
  EXPECT_EQ(ImportHashHex(*digest), "b918b25cea0ed30724b467c7a6400a2c");
  EXPECT_EQ(hash.DllCount(), 2u);

  ImportHash<Md5Digest> empty;
  EXPECT_EQ(ImportHashHex(*empty.Final()), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(empty.DllCount(), 0u);
}

TEST(ImportHashTest, IsGivenUpPastItsLimits) {
  const std::string long_dll(ImportHashText::kDllNameLimit + 1, 'd');
  ImportHash<Md5Digest> long_name;
  long_name.AddDll(Bytes(long_dll));
  EXPECT_FALSE(long_name.AddFunction(Bytes("f")));
  EXPECT_FALSE(long_name.Final());

  // A DLL name of exactly the limit is held.
  const std::string longest_dll(ImportHashText::kDllNameLimit, 'd');
  EXPECT_EQ(Text({{longest_dll, {"f"}}}), longest_dll + ".f");

  // One long name shared by many entries: the text stops at its limit, not at the list's end.
  const std::string name(4000, 'n');
  TextInput input;
  ImportHashText text(input);
  text.AddDll(Bytes("a.dll"));
  std::uint64_t added = 0;
  while (text.AddFunction(Bytes(name))) ++added;
  EXPECT_FALSE(text.Complete());
  // "a." and the name, then ",a." and the name for each further entry.
  EXPECT_EQ(added, (ImportHashText::kTextLimit - 4002) / 4003 + 1);
  EXPECT_LE(input.text.size(), ImportHashText::kTextLimit);
  EXPECT_FALSE(text.AddOrdinal(1));
}

TEST(ImportHashTest, TheOrdinalTablesAreInOrdinalOrder) {
  for (const OrdinalNameDll& dll : kOrdinalNameDlls) {
    SCOPED_TRACE(std::string(dll.dll));
    EXPECT_FALSE(dll.names.empty());
    for (std::size_t i = 1; i < dll.names.size(); ++i) {
      EXPECT_LT(dll.names[i - 1].ordinal, dll.names[i].ordinal);
    }
  }
}

}  // namespace
}  // namespace tarvil::test
