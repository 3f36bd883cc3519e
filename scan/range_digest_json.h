// The JSON members of a range's digests (a section's, the overlay's, a resource's), and the
// names of the kinds of data a range holds.
#pragma once

#include <string_view>

#include "filefacts/content_magic.h"
#include "filefacts/range_digests.h"
#include "scan/enum_names.h"
#include "scan/json_writer.h"

namespace tarvil {

inline constexpr EnumName<ContentMagic> kContentMagicNames[] = {
    {ContentMagic::kOther, u"other"}, {ContentMagic::kMzExecutable, u"mz_executable"},
    {ContentMagic::kPng, u"png"},     {ContentMagic::kBitmapInfo, u"bitmap_info"},
    {ContentMagic::kIcon, u"icon"},   {ContentMagic::kGif, u"gif"},
    {ContentMagic::kJpeg, u"jpeg"},   {ContentMagic::kZip, u"zip"},
    {ContentMagic::kCab, u"cab"},     {ContentMagic::kRar, u"rar"},
    {ContentMagic::kSevenZip, u"7z"}, {ContentMagic::kGzip, u"gzip"},
    {ContentMagic::kXml, u"xml"},     {ContentMagic::kUtf16Text, u"utf16_text"},
};
static_assert(NamesEveryValueInOrder(kContentMagicNames));

// Entropy to six places: the systems' log2 may differ in the last bit, the objects may not.
void WriteEntropy(JsonWriter& json, double entropy);

// "md5" and "sha256" as 32 and 64 lowercase hexadecimal digits, each where the range has it.
void WriteRangeHashes(JsonWriter& json, const RangeDigest& digest);
// The hashes, then "entropy" where the range has it, and "magic".
void WriteRangeDigestMembers(JsonWriter& json, const RangeDigest& digest);

// The most bytes WriteRangeDigestMembers writes.
inline constexpr std::uint64_t kRangeDigestMembersBound = 200;

}  // namespace tarvil
