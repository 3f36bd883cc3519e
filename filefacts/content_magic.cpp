// FindContentMagic: a table of first bytes, tried in order.
#include "filefacts/content_magic.h"

#include <algorithm>
#include <string_view>

namespace tarvil {
namespace {

struct MagicRow {
  std::string_view start;
  ContentMagic magic;
};

// Starts that are bytes alone; the bitmap's header is a number and checked apart.
constexpr MagicRow kMagicRows[] = {
    {"MZ", ContentMagic::kMzExecutable},
    {"\x89PNG\r\n\x1a\n", ContentMagic::kPng},
    {std::string_view("\0\0\1\0", 4), ContentMagic::kIcon},
    {"GIF87a", ContentMagic::kGif},
    {"GIF89a", ContentMagic::kGif},
    {"\xff\xd8\xff", ContentMagic::kJpeg},
    {"PK\x03\x04", ContentMagic::kZip},
    {"PK\x05\x06", ContentMagic::kZip},
    {"MSCF", ContentMagic::kCab},
    {"Rar!\x1a\x07", ContentMagic::kRar},
    {"7z\xbc\xaf\x27\x1c", ContentMagic::kSevenZip},
    {"\x1f\x8b", ContentMagic::kGzip},
    {"<?xml", ContentMagic::kXml},
    {"\xef\xbb\xbf<?xml", ContentMagic::kXml},
    {"\xff\xfe", ContentMagic::kUtf16Text},
};

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view start) {
  return bytes.size() >= start.size() &&
         std::equal(start.begin(), start.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::uint32_t U32At(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// BITMAPINFOHEADER, BITMAPV4HEADER or BITMAPV5HEADER by its biSize, with biPlanes 1 (which every
// bitmap has) so that any range starting with a small number is not taken for one.
bool IsBitmapInfo(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kPlanesOffset = 12;
  if (bytes.size() < kPlanesOffset + 2) return false;
  const std::uint32_t size = U32At(bytes, 0);
  return (size == 40 || size == 108 || size == 124) && bytes[kPlanesOffset] == 1 &&
         bytes[kPlanesOffset + 1] == 0;
}

}  // namespace

ContentMagic FindContentMagic(std::span<const std::uint8_t> first) {
  first = first.first(std::min(first.size(), kContentMagicBytes));
  for (const MagicRow& row : kMagicRows) {
    if (StartsWith(first, row.start)) return row.magic;
  }
  return IsBitmapInfo(first) ? ContentMagic::kBitmapInfo : ContentMagic::kOther;
}

}  // namespace tarvil
