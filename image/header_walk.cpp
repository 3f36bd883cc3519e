// The header walk: the optional header read in the layout that the image's Magic names.
#include "image/header_walk.h"

#include <iterator>
#include <span>

namespace tarvil {
namespace {

using platform::IMAGE_NUMBEROF_DIRECTORY_ENTRIES;

constexpr auto& kPe32Copies =
    platform::kFieldCopies<platform::kOptionalHeader32Fields, kOptionalHeaderFields>;
constexpr auto& kPe32PlusCopies =
    platform::kFieldCopies<platform::kOptionalHeader64Fields, kOptionalHeaderFields>;
static_assert(kPe32Copies.size() == std::size(kOptionalHeaderFields));
// PE32+ has no BaseOfData.
static_assert(kPe32PlusCopies.size() == std::size(kOptionalHeaderFields) - 1);

template <typename Header>
OptionalHeaderFields CommonFields(const Header& header,
                                  std::span<const platform::FieldCopy> copies) {
  OptionalHeaderFields fields;
  platform::CopyFields(header, fields, copies);
  for (unsigned index = 0; index < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++index) {
    fields.DataDirectory[index] = header.DataDirectory[index];
  }
  return fields;
}

OptionalHeaderFields ReadOptionalHeader(platform::ByteView file, std::uint64_t offset,
                                        platform::LayoutRule rule) {
  const platform::WORD magic = file.U16(offset);
  if (platform::LayoutForMagic(magic, rule) == platform::OptionalHeaderLayout::kPe32) {
    const auto header = file.Read<platform::IMAGE_OPTIONAL_HEADER32>(offset);
    OptionalHeaderFields fields = CommonFields(header, kPe32Copies);
    fields.layout = platform::OptionalHeaderLayout::kPe32;
    return fields;
  }
  const auto header = file.Read<platform::IMAGE_OPTIONAL_HEADER64>(offset);
  OptionalHeaderFields fields = CommonFields(header, kPe32PlusCopies);
  fields.layout = platform::OptionalHeaderLayout::kPe32Plus;
  fields.BaseOfData = static_cast<platform::DWORD>(header.ImageBase & 0xFFFFFFFFu);
  return fields;
}

}  // namespace

void WalkHeaders(const platform::LOADED_IMAGE& image, platform::LayoutRule rule,
                 HeaderVisitor& visitor) {
  const platform::ByteView file = image.MappedAddress;
  if (file.Empty()) return;
  const LoadedImageFacts facts{file.U32(image.FileHeader), image.fSystemImage, image.fDOSImage,
                               image.SizeOfImage};
  if (!visitor.OnLoadedImage(facts)) return;
  if (!visitor.OnFileHeader(file.Read<platform::IMAGE_FILE_HEADER>(image.FileHeader + 4))) return;
  const std::uint64_t optional_header_offset =
      image.FileHeader + 4 + sizeof(platform::IMAGE_FILE_HEADER);
  (void)visitor.OnOptionalHeader(ReadOptionalHeader(file, optional_header_offset, rule));
}

}  // namespace tarvil
