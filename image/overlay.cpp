// Finding the overlay behind the sections' raw data and the certificate table.
#include "image/overlay.h"

#include <algorithm>
#include <cstddef>

#include "pe/pe_layout.h"
#include "pe/pe_records.h"

namespace tarvil {

OverlayFacts FindOverlay(platform::ByteView file, const platform::ImageFrame& frame) {
  const platform::PeHeaders& headers = frame.headers;
  OverlayFacts facts;
  const std::uint64_t file_size = file.Size();
  // The headers run through the section table: a file that ends inside them has no overlay,
  // and its data ends with the file, not where the table claims to.
  const std::uint64_t section_count = headers.file_header.NumberOfSections;
  facts.raw_data_end =
      headers.section_table_offset + section_count * sizeof(platform::IMAGE_SECTION_HEADER);
  if (facts.raw_data_end >= file_size) {
    facts.raw_data_end = file_size;
    return facts;
  }

  // A claim past the end of the file counts for nothing.
  const auto count = [&](std::uint64_t end) {
    if (end <= file_size) facts.raw_data_end = std::max(facts.raw_data_end, end);
  };
  static_assert(offsetof(platform::IMAGE_OPTIONAL_HEADER32, SizeOfHeaders) ==
                offsetof(platform::IMAGE_OPTIONAL_HEADER64, SizeOfHeaders));
  count(file.U32(headers.optional_header_offset +
                 offsetof(platform::IMAGE_OPTIONAL_HEADER32, SizeOfHeaders)));
  // The whole table lies inside the file here, so the frame holds every entry.
  for (const platform::IMAGE_SECTION_HEADER& section : frame.sections.InFile()) {
    count(std::uint64_t{section.PointerToRawData} + section.SizeOfRawData);
  }
  std::uint64_t data_end = facts.raw_data_end;

  const std::optional<platform::IMAGE_DATA_DIRECTORY> security =
      platform::DeclaredDataDirectory(file, headers, platform::IMAGE_DIRECTORY_ENTRY_SECURITY);
  if (security && security->VirtualAddress != 0 && security->Size != 0) {
    const std::uint64_t table_end = std::uint64_t{security->VirtualAddress} + security->Size;
    if (table_end <= file_size && table_end > data_end) {
      facts.certificate_table_end = table_end;
      data_end = table_end;
    }
  }

  if (data_end < file_size) {
    facts.offset = data_end;
    facts.size = file_size - data_end;
  }
  return facts;
}

}  // namespace tarvil
