// Making the import hash's text from DLL names, function names and ordinals.
#include "image/import_hash.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "job/contract/hex_digits.h"

namespace tarvil {
namespace {

constexpr std::uint8_t Lower(std::uint8_t byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte - 'A' + 'a') : byte;
}

// The DLL endings the hash leaves out; only the last one goes.
constexpr std::string_view kDroppedEndings[] = {"dll", "ocx", "sys"};

bool Equals(std::span<const std::uint8_t> bytes, std::string_view text) {
  return std::equal(bytes.begin(), bytes.end(), text.begin(), text.end(),
                    [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); });
}

// The name exported at `ordinal`, from a table in ordinal order.
std::optional<std::string_view> NameAtOrdinal(std::span<const OrdinalName> names,
                                              std::uint16_t ordinal) {
  const auto found = std::lower_bound(
      names.begin(), names.end(), ordinal,
      [](const OrdinalName& row, std::uint16_t wanted) { return row.ordinal < wanted; });
  if (found == names.end() || found->ordinal != ordinal) return std::nullopt;
  return found->name;
}

// Room for the longest ordinal name and for "ord65535".
constexpr std::size_t kOrdinalTextRoom = [] {
  std::size_t longest = 8;
  for (const OrdinalNameDll& dll : kOrdinalNameDlls) {
    for (const OrdinalName& row : dll.names) longest = std::max(longest, row.name.size());
  }
  return longest;
}();

}  // namespace

void ImportHashText::AddDll(platform::ByteView name) {
  ++dll_count_;
  dll_stem_.clear();
  ordinal_names_ = {};
  if (name.Size() > kDllNameLimit) {
    complete_ = false;
    return;
  }
  dll_stem_.resize(static_cast<std::size_t>(name.Size()));
  name.CopyOut(0, dll_stem_);
  std::transform(dll_stem_.begin(), dll_stem_.end(), dll_stem_.begin(), Lower);

  for (const OrdinalNameDll& known : kOrdinalNameDlls) {
    if (Equals(dll_stem_, known.dll)) ordinal_names_ = known.names;
  }
  const auto dot = std::find(dll_stem_.rbegin(), dll_stem_.rend(), '.');
  if (dot == dll_stem_.rend()) return;
  const std::span<const std::uint8_t> ending(dot.base(), dll_stem_.end());
  for (const std::string_view dropped : kDroppedEndings) {
    if (Equals(ending, dropped)) {
      dll_stem_.erase(dot.base() - 1, dll_stem_.end());
      return;
    }
  }
}

void ImportHashText::Write(const std::uint8_t* bytes, std::uint64_t length) {
  input_.Update(bytes, static_cast<std::uint32_t>(length));
}

template <typename WriteName>
bool ImportHashText::AddItem(std::uint64_t name_length, WriteName write_name) {
  if (!complete_) return false;
  const std::uint64_t item_length = (first_item_ ? 0 : 1) + dll_stem_.size() + 1 + name_length;
  if (item_length > kTextLimit - text_length_) {
    complete_ = false;
    return false;
  }
  text_length_ += item_length;
  static constexpr std::uint8_t kComma = ',';
  static constexpr std::uint8_t kDot = '.';
  if (!first_item_) Write(&kComma, 1);
  first_item_ = false;
  Write(dll_stem_.data(), dll_stem_.size());
  Write(&kDot, 1);
  write_name();
  return true;
}

bool ImportHashText::AddFunction(platform::ByteView name) {
  return AddItem(name.Size(), [&] {
    constexpr std::size_t kPiece = 256;
    std::uint8_t piece[kPiece];
    for (std::uint64_t done = 0; done < name.Size();) {
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, name.Size() - done));
      name.CopyOut(done, std::span(piece, count));
      std::transform(piece, piece + count, piece, Lower);
      Write(piece, count);
      done += count;
    }
  });
}

bool ImportHashText::AddOrdinal(std::uint16_t ordinal) {
  std::array<std::uint8_t, kOrdinalTextRoom> text;
  std::size_t length = 0;
  if (const std::optional<std::string_view> known = NameAtOrdinal(ordinal_names_, ordinal)) {
    for (const char c : *known) text[length++] = Lower(static_cast<std::uint8_t>(c));
  } else {
    const std::string number = "ord" + std::to_string(ordinal);
    for (const char c : number) text[length++] = static_cast<std::uint8_t>(c);
  }
  return AddItem(length, [&] { Write(text.data(), length); });
}

std::string ImportHashHex(const std::array<std::uint8_t, 16>& digest) { return HexText(digest); }

}  // namespace tarvil
