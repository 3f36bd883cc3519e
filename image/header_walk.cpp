// The header walk: the optional header read in the layout that the image's Magic names.
#include "image/header_walk.h"

namespace tarvil {
namespace {

template <typename Header>
OptionalHeaderFields CommonFields(const Header& header) {
  OptionalHeaderFields fields;
  fields.Magic = header.Magic;
  fields.MajorLinkerVersion = header.MajorLinkerVersion;
  fields.MinorLinkerVersion = header.MinorLinkerVersion;
  fields.SizeOfCode = header.SizeOfCode;
  fields.SizeOfInitializedData = header.SizeOfInitializedData;
  fields.SizeOfUninitializedData = header.SizeOfUninitializedData;
  fields.AddressOfEntryPoint = header.AddressOfEntryPoint;
  fields.BaseOfCode = header.BaseOfCode;
  fields.ImageBase = header.ImageBase;
  fields.SectionAlignment = header.SectionAlignment;
  fields.FileAlignment = header.FileAlignment;
  fields.MajorOperatingSystemVersion = header.MajorOperatingSystemVersion;
  fields.MinorOperatingSystemVersion = header.MinorOperatingSystemVersion;
  fields.MajorImageVersion = header.MajorImageVersion;
  fields.MinorImageVersion = header.MinorImageVersion;
  fields.MajorSubsystemVersion = header.MajorSubsystemVersion;
  fields.MinorSubsystemVersion = header.MinorSubsystemVersion;
  fields.Win32VersionValue = header.Win32VersionValue;
  fields.SizeOfImage = header.SizeOfImage;
  fields.SizeOfHeaders = header.SizeOfHeaders;
  fields.CheckSum = header.CheckSum;
  fields.Subsystem = header.Subsystem;
  fields.DllCharacteristics = header.DllCharacteristics;
  fields.SizeOfStackReserve = header.SizeOfStackReserve;
  fields.SizeOfStackCommit = header.SizeOfStackCommit;
  fields.SizeOfHeapReserve = header.SizeOfHeapReserve;
  fields.SizeOfHeapCommit = header.SizeOfHeapCommit;
  fields.LoaderFlags = header.LoaderFlags;
  fields.NumberOfRvaAndSizes = header.NumberOfRvaAndSizes;
  for (unsigned index = 0; index < platform::IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++index) {
    fields.DataDirectory[index] = header.DataDirectory[index];
  }
  return fields;
}

OptionalHeaderFields ReadOptionalHeader(platform::ByteView file, std::uint64_t offset,
                                        platform::LayoutRule rule) {
  const platform::WORD magic = file.U16(offset);
  if (platform::LayoutForMagic(magic, rule) == platform::OptionalHeaderLayout::kPe32) {
    const auto header = file.Read<platform::IMAGE_OPTIONAL_HEADER32>(offset);
    OptionalHeaderFields fields = CommonFields(header);
    fields.layout = platform::OptionalHeaderLayout::kPe32;
    fields.BaseOfData = header.BaseOfData;
    return fields;
  }
  const auto header = file.Read<platform::IMAGE_OPTIONAL_HEADER64>(offset);
  OptionalHeaderFields fields = CommonFields(header);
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
