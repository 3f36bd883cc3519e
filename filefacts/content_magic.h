// ContentMagic: what kind of data a range of a file holds, told by its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvil {

// The kinds that families of samples share in their resources and overlays. A range that starts
// with "MZ" is a DOS or PE executable: its PE signature lies at e_lfanew, as a rule further in
// than the few dozen bytes looked at, so it is not checked. Icons and bitmaps stored as
// resources have no BITMAPFILEHEADER: they start with their BITMAPINFOHEADER (or one of its
// later forms), whose size is its first DWORD.
enum class ContentMagic : unsigned {
  kOther,
  kMzExecutable,  // "MZ"
  kPng,           // 89 "PNG" 0D 0A 1A 0A
  kBitmapInfo,    // biSize 40, 108 or 124, biPlanes 1
  kIcon,          // 00 00 01 00: an icon file or a group icon directory
  kGif,           // "GIF87a" or "GIF89a"
  kJpeg,          // FF D8 FF
  kZip,           // "PK" 03 04, or "PK" 05 06 for an empty archive
  kCab,           // "MSCF"
  kRar,           // "Rar!" 1A 07
  kSevenZip,      // "7z" BC AF 27 1C
  kGzip,          // 1F 8B
  kXml,           // "<?xml", after a UTF-8 byte order mark or not: manifests
  kUtf16Text,     // FF FE: little-endian UTF-16 text
  kCount,         // not a value: how many there are, which the scan's names cover
};

// ContentMagic is decided from at most this many first bytes.
inline constexpr std::size_t kContentMagicBytes = 16;

// The kind of data that begins with `first` (the first bytes of a range, at most
// kContentMagicBytes of them looked at; fewer when the range is shorter).
[[nodiscard]] ContentMagic FindContentMagic(std::span<const std::uint8_t> first);

}  // namespace tarvil
