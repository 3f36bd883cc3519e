// The version walk: the root value through VerQueryValueW, then the blocks behind it.
#include "resources/fixed_file_info.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace tarvil {
namespace {

using platform::ByteView;

// wLength, wValueLength and wType.
constexpr std::uint64_t kBlockHeaderSize = 6;
// The root's wLength bounds the walk: 16 bits, whatever the resource's size.
constexpr std::uint64_t kMaxBlockLength = 0xFFFF;
constexpr platform::WORD kTextType = 1;

constexpr std::uint64_t Align4(std::uint64_t offset) { return (offset + 3) / 4 * 4; }

// One block's header and key, inside its parent.
struct Block {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // as stored: the next sibling lies behind it
  std::uint64_t end = 0;     // cut at the parent's end
  platform::WORD value_length = 0;
  platform::WORD type = 0;
  VersionUnits key;
  std::uint64_t value_offset = 0;  // behind the key's zero and its padding; past `end` when cut
};

// The units from `begin` up to the first zero unit before `limit`; `found_zero` says whether
// there was one.
ByteView UnitsToZero(ByteView data, std::uint64_t begin, std::uint64_t limit, bool& found_zero) {
  std::uint64_t at = begin;
  found_zero = false;
  while (at + 2 <= limit) {
    if (data.U16(at) == 0) {
      found_zero = true;
      break;
    }
    at += 2;
  }
  return data.Sub(begin, at - begin);
}

// The block at `offset`, when its header lies before `parent_end` and its wLength covers it.
std::optional<Block> ReadBlock(ByteView data, std::uint64_t offset, std::uint64_t parent_end) {
  if (offset + kBlockHeaderSize > parent_end) return std::nullopt;
  Block block;
  block.offset = offset;
  block.length = data.U16(offset);
  if (block.length < kBlockHeaderSize) return std::nullopt;  // wLength 0 would never move on
  block.end = std::min(offset + block.length, parent_end);
  block.value_length = data.U16(offset + 2);
  block.type = data.U16(offset + 4);
  bool found_zero = false;
  block.key.units = UnitsToZero(data, offset + kBlockHeaderSize, block.end, found_zero);
  block.key.cut = !found_zero;
  block.value_offset =
      found_zero ? Align4(offset + kBlockHeaderSize + block.key.units.Size() + 2) : block.end + 1;
  return block;
}

// The offset of the first child: behind the value, which counts units for a text block.
std::uint64_t ChildrenOffset(const Block& block) {
  const std::uint64_t value_bytes =
      block.type == kTextType ? 2 * std::uint64_t{block.value_length} : block.value_length;
  return Align4(block.value_offset + value_bytes);
}

// Calls `visit(block)` for each block from `offset` up to `parent_end`, in file order.
template <typename Visit>
void ForEachBlock(ByteView data, std::uint64_t offset, std::uint64_t parent_end,
                  const Visit& visit) {
  while (const std::optional<Block> block = ReadBlock(data, offset, parent_end)) {
    visit(*block);
    if (block->key.cut) return;  // its key reached the parent's end: nothing follows
    offset = Align4(block->offset + block->length);
  }
}

bool KeyIs(const VersionUnits& key, std::u16string_view name) {
  if (key.cut || key.units.Size() != 2 * name.size()) return false;
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (key.units.U16(2 * at) != name[at]) return false;
  }
  return true;
}

void ReadString(ByteView data, const Block& block, VersionVisitor& visitor) {
  VersionString string;
  string.key = block.key;
  if (block.key.cut) {
    string.value.cut = true;
    visitor.OnString(string);
    return;
  }
  // wValueLength counts units with the terminating zero; the value ends at its first zero.
  const std::uint64_t wanted_end = block.value_offset + 2 * std::uint64_t{block.value_length};
  const std::uint64_t limit = std::min(wanted_end, block.end);
  bool found_zero = false;
  string.value.units = limit > block.value_offset
                           ? UnitsToZero(data, block.value_offset, limit, found_zero)
                           : ByteView();
  string.value.cut = !found_zero && limit < wanted_end;
  visitor.OnString(string);
}

void ReadStringFileInfo(ByteView data, const Block& info, VersionVisitor& visitor) {
  visitor.OnStringFileInfo();
  ForEachBlock(data, ChildrenOffset(info), info.end, [&](const Block& table) {
    visitor.OnStringTable(table.key);
    if (table.key.cut) return;
    ForEachBlock(data, ChildrenOffset(table), table.end,
                 [&](const Block& string) { ReadString(data, string, visitor); });
  });
}

void ReadVarFileInfo(ByteView data, const Block& info, VersionVisitor& visitor) {
  visitor.OnVarFileInfo();
  ForEachBlock(data, ChildrenOffset(info), info.end, [&](const Block& var) {
    if (!KeyIs(var.key, u"Translation") || var.value_offset >= var.end) return;
    // wValueLength counts bytes here: the pairs of 16-bit values, a partial pair left out.
    const std::uint64_t bytes =
        std::min<std::uint64_t>(var.value_length, var.end - var.value_offset);
    for (std::uint64_t at = var.value_offset; at + 4 <= var.value_offset + bytes; at += 4) {
      visitor.OnTranslation(data.U16(at), data.U16(at + 2));
    }
  });
}

// The blocks behind the root value, inside the root's wLength.
void ReadFileInfo(ByteView data, VersionVisitor& visitor) {
  const std::uint64_t root_end = std::min<std::uint64_t>(data.Size(), kMaxBlockLength);
  const std::optional<Block> root = ReadBlock(data, 0, root_end);
  if (!root || root->key.cut) return;
  ForEachBlock(data, ChildrenOffset(*root), root->end, [&](const Block& info) {
    if (KeyIs(info.key, u"StringFileInfo")) {
      ReadStringFileInfo(data, info, visitor);
    } else if (KeyIs(info.key, u"VarFileInfo")) {
      ReadVarFileInfo(data, info, visitor);
    }
  });
}

}  // namespace

void ReadVersionInfo(const platform::VersionBlock* block, VersionVisitor& visitor) {
  if (block == nullptr) {
    visitor.OnNoVersionResource();
    return;
  }
  platform::ByteView value;
  platform::UINT length = 0;
  if (!platform::VerQueryValueW(*block, u"\\", value, length) || length == 0) {
    visitor.OnNoFixedFileInfo();
  } else {
    visitor.OnFixedFileInfo(value.Read<platform::VS_FIXEDFILEINFO>(0));
  }
  ReadFileInfo(block->Data(), visitor);
}

}  // namespace tarvil
