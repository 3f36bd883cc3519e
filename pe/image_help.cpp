// The image-help calls: mapping an image, releasing it, and finding its load configuration.
#include "pe/image_help.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "pe/pe_layout.h"
#include "pe/rva_conversion.h"
#include "platform/code_page.h"

namespace platform {
namespace {

void Clear(LOADED_IMAGE& image) { image = LOADED_IMAGE{}; }

template <typename Record>
void CopyLoadConfig(ByteView file, std::uint64_t offset, IMAGE_LOAD_CONFIG_DIRECTORY& out) {
  Record record{};
  const std::uint64_t declared = file.U32(offset);
  const std::uint64_t left = file.Size() - offset;
  const std::uint64_t count = std::min({std::uint64_t{sizeof(Record)}, declared, left});
  std::uint8_t bytes[sizeof(Record)] = {};
  file.CopyOut(offset, std::span(bytes, static_cast<std::size_t>(count)));
  std::memcpy(&record, bytes, sizeof(Record));
  out = record;
}

// The record of an image whose headers FindPeHeaders found in `bytes`. Their layout does not
// matter here: the fields taken lie before the optional header.
void Fill(ByteView bytes, const PeHeaders& headers, LOADED_IMAGE& LoadedImage) {
  LoadedImage.MappedAddress = bytes;
  LoadedImage.FileHeader = headers.nt_offset;
  LoadedImage.NumberOfSections = headers.file_header.NumberOfSections;
  LoadedImage.Sections = headers.section_table_offset;
  LoadedImage.fSystemImage = (headers.file_header.Characteristics & IMAGE_FILE_SYSTEM) != 0;
  LoadedImage.fDOSImage = 0;
  // The record's field is 32 bits wide; a file above 4 GiB shows its size modulo 2^32.
  LoadedImage.SizeOfImage = static_cast<ULONG>(bytes.Size());
}

}  // namespace

bool LoadFromView(ByteView bytes, LOADED_IMAGE& LoadedImage) {
  Clear(LoadedImage);
  const std::optional<PeHeaders> headers = FindPeHeaders(bytes);
  if (!headers) return false;
  Fill(bytes, *headers, LoadedImage);
  return true;
}

void LoadFromView(ByteView bytes, const ImageFrame& frame, LOADED_IMAGE& LoadedImage) {
  Clear(LoadedImage);
  Fill(bytes, frame.headers, LoadedImage);
}

DWORD MapAndLoad(const char* ImageName, const char* DllPath, LOADED_IMAGE& LoadedImage, bool DotDll,
                 bool ReadOnly) {
  (void)DllPath;
  (void)DotDll;
  (void)ReadOnly;  // the view is read-only in every case
  Clear(LoadedImage);
  if (ImageName == nullptr) return ERROR_INVALID_PARAMETER;
  File file;
  if (const DWORD error = OpenExistingForReading(ImageNameToPath(ImageName), file);
      error != ERROR_SUCCESS) {
    return error;
  }
  std::int64_t size = 0;
  if (GetFileSizeEx(file, size) != ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
  // Too short for a DOS header (an empty file included) is simply not an image.
  if (size < static_cast<std::int64_t>(sizeof(IMAGE_DOS_HEADER))) return ERROR_BAD_EXE_FORMAT;
  std::optional<FileMapping> mapping;
  if (const DWORD error = FileMapping::Map(file, mapping); error != ERROR_SUCCESS) return error;
  if (!LoadFromView(mapping->Bytes(), LoadedImage)) return ERROR_BAD_EXE_FORMAT;
  LoadedImage.Mapping = std::move(mapping);
  return ERROR_SUCCESS;
}

bool UnMapAndLoad(LOADED_IMAGE& LoadedImage) {
  Clear(LoadedImage);
  return true;
}

bool GetImageConfigInformation(const LOADED_IMAGE& LoadedImage,
                               IMAGE_LOAD_CONFIG_DIRECTORY& ImageConfigInformation,
                               LayoutRule rule) {
  const ByteView file = LoadedImage.MappedAddress;
  if (file.Empty()) return false;
  const std::optional<ImageFrame> frame = FindImageFrame(file, rule);
  if (!frame) return false;
  return GetImageConfigInformation(LoadedImage, *frame, ImageConfigInformation);
}

bool GetImageConfigInformation(const LOADED_IMAGE& LoadedImage, const ImageFrame& frame,
                               IMAGE_LOAD_CONFIG_DIRECTORY& ImageConfigInformation) {
  const ByteView file = LoadedImage.MappedAddress;
  if (file.Empty()) return false;
  const PeHeaders& headers = frame.headers;
  const IMAGE_DATA_DIRECTORY entry =
      ReadDataDirectory(file, headers, IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
  if (entry.VirtualAddress == 0 || entry.Size == 0) return false;
  const std::optional<std::uint64_t> offset =
      LoaderSections(file, frame).LoaderRvaToFileOffset(entry.VirtualAddress);
  if (!offset || !file.Contains(*offset, sizeof(DWORD))) return false;
  if (headers.layout == OptionalHeaderLayout::kPe32) {
    CopyLoadConfig<IMAGE_LOAD_CONFIG_DIRECTORY32>(file, *offset, ImageConfigInformation);
  } else {
    CopyLoadConfig<IMAGE_LOAD_CONFIG_DIRECTORY64>(file, *offset, ImageConfigInformation);
  }
  return true;
}

}  // namespace platform
