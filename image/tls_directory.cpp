// The TLS walk: the record in the image's layout, then its callback array.
#include "image/tls_directory.h"

#include <iterator>
#include <span>

#include "image/directory_access.h"
#include "pe/rva_conversion.h"

namespace tarvil {
namespace {

constexpr auto& kTls32Copies =
    platform::kFieldCopies<platform::kTlsDirectory32Fields, kTlsDirectoryFields>;
constexpr auto& kTls64Copies =
    platform::kFieldCopies<platform::kTlsDirectory64Fields, kTlsDirectoryFields>;
static_assert(kTls32Copies.size() == std::size(kTlsDirectoryFields));
static_assert(kTls64Copies.size() == std::size(kTlsDirectoryFields));

template <typename Record>
TlsDirectoryFields Widened(const Record& record, std::span<const platform::FieldCopy> copies) {
  TlsDirectoryFields fields;
  platform::CopyFields(record, fields, copies);
  return fields;
}

}  // namespace

void ReadTlsDirectory(platform::ByteView file, const platform::ImageFrame& frame,
                      TlsVisitor& visitor) {
  const platform::PeHeaders& headers = frame.headers;
  const std::optional<platform::IMAGE_DATA_DIRECTORY> directory =
      LoaderDataDirectory(file, headers, platform::IMAGE_DIRECTORY_ENTRY_TLS);
  if (!directory) return;
  const platform::LoaderSections sections(file, frame);
  const bool wide = headers.layout == platform::OptionalHeaderLayout::kPe32Plus;
  const std::uint64_t record_size =
      wide ? sizeof(platform::IMAGE_TLS_DIRECTORY64) : sizeof(platform::IMAGE_TLS_DIRECTORY32);

  const DirectoryRecord record =
      FindDirectoryRecord(file, sections, directory->VirtualAddress, record_size);
  if (!record.whole) {
    visitor.OnProblem(
        {record.offset ? TlsProblemKind::kPastEndOfFile : TlsProblemKind::kNotInSection,
         record.offset, 0});
    return;
  }
  const std::uint64_t offset = *record.offset;
  TlsDirectoryFacts facts;
  facts.directory = *directory;
  facts.offset = offset;
  facts.layout = headers.layout;
  facts.fields = wide ? Widened(file.Read<platform::IMAGE_TLS_DIRECTORY64>(offset), kTls64Copies)
                      : Widened(file.Read<platform::IMAGE_TLS_DIRECTORY32>(offset), kTls32Copies);
  const platform::ULONGLONG image_base = ImageBaseOf(file, headers);
  const platform::ULONGLONG array = facts.fields.AddressOfCallBacks;
  if (array != 0) {
    facts.callbacks_rva = VirtualAddressToRva(array, image_base);
    if (facts.callbacks_rva) {
      facts.callbacks_offset = sections.LoadedImageRvaToFileOffset(*facts.callbacks_rva);
    }
  }
  visitor.OnTlsDirectory(facts);
  if (array == 0) return;
  if (!facts.callbacks_rva) {
    visitor.OnProblem({array < image_base ? TlsProblemKind::kCallbacksBelowImageBase
                                          : TlsProblemKind::kCallbacksOutsideImage,
                       std::nullopt, 0});
    return;
  }
  if (!facts.callbacks_offset) {
    visitor.OnProblem({TlsProblemKind::kCallbacksNotInSection, std::nullopt, 0});
    return;
  }

  const std::uint64_t width = wide ? 8 : 4;
  for (std::uint32_t index = 0;; ++index) {
    const std::uint64_t position = *facts.callbacks_offset + std::uint64_t{index} * width;
    if (!file.Contains(position, width)) {
      visitor.OnProblem({TlsProblemKind::kCallbacksPastEndOfFile, position, index});
      return;
    }
    const platform::ULONGLONG address = wide ? file.U64(position) : file.U32(position);
    if (address == 0) return;
    if (index == kTlsCallbackLimit) {
      visitor.OnProblem({TlsProblemKind::kCallbacksPastLimit, position, index});
      return;
    }
    if (!visitor.OnCallback({index, address, VirtualAddressToRva(address, image_base)})) return;
  }
}

}  // namespace tarvil
