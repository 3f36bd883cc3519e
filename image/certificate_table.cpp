// Walking the certificate table from its file offset.
#include "image/certificate_table.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "pe/pe_layout.h"

namespace tarvil {
namespace {

using platform::ByteView;
using platform::WIN_CERTIFICATE;

constexpr std::uint64_t kEntryAlignment = 8;

// The end of the headers: SizeOfHeaders, or the end of the section table if that lies further.
std::uint64_t HeadersEnd(ByteView file, const platform::PeHeaders& headers) {
  const std::uint64_t size_of_headers = file.U32(
      headers.optional_header_offset + offsetof(platform::IMAGE_OPTIONAL_HEADER32, SizeOfHeaders));
  static_assert(offsetof(platform::IMAGE_OPTIONAL_HEADER32, SizeOfHeaders) ==
                offsetof(platform::IMAGE_OPTIONAL_HEADER64, SizeOfHeaders));
  const std::uint64_t section_table_end =
      headers.section_table_offset +
      std::uint64_t{headers.file_header.NumberOfSections} * sizeof(platform::IMAGE_SECTION_HEADER);
  return std::max(size_of_headers, section_table_end);
}

}  // namespace

void ReadCertificateTable(ByteView file, const platform::PeHeaders& headers,
                          CertificateVisitor& visitor) {
  const std::optional<platform::IMAGE_DATA_DIRECTORY> directory =
      platform::DeclaredDataDirectory(file, headers, platform::IMAGE_DIRECTORY_ENTRY_SECURITY);
  if (!directory || directory->VirtualAddress == 0) return;

  const std::uint64_t table_offset = directory->VirtualAddress;
  const std::uint64_t table_end = table_offset + directory->Size;
  visitor.OnCertificateTable({directory->VirtualAddress, directory->Size});
  if (table_offset < HeadersEnd(file, headers)) {
    visitor.OnProblem({CertificateProblemKind::kTableOverlapsHeaders, 0, table_offset});
  }
  if (table_end > file.Size()) {
    visitor.OnProblem({CertificateProblemKind::kTablePastEndOfFile, 0, table_offset});
  }

  std::uint64_t offset = table_offset;
  std::uint64_t index = 0;
  for (; offset < table_end; ++index) {
    if (table_end - offset < sizeof(WIN_CERTIFICATE)) {
      visitor.OnProblem({CertificateProblemKind::kTrailingBytes, index, offset});
      return;
    }
    if (index == kCertificateEntryLimit) {
      visitor.OnProblem({CertificateProblemKind::kEntryLimit, index, offset});
      return;
    }
    if (!file.Contains(offset, sizeof(WIN_CERTIFICATE))) {
      visitor.OnProblem({CertificateProblemKind::kEntryPastEndOfFile, index, offset});
      return;
    }
    CertificateEntry entry;
    entry.index = index;
    entry.offset = offset;
    entry.header = file.Read<WIN_CERTIFICATE>(offset);
    const std::uint64_t length = entry.header.dwLength;
    if (length < sizeof(WIN_CERTIFICATE)) {
      visitor.OnProblem({CertificateProblemKind::kLengthTooSmall, index, offset});
      return;
    }
    entry.data_offset = offset + sizeof(WIN_CERTIFICATE);
    entry.data_size = length - sizeof(WIN_CERTIFICATE);
    if (length > table_end - offset) {
      visitor.OnProblem({CertificateProblemKind::kLengthPastTable, index, offset});
    }
    if (!file.Contains(offset, length)) {
      visitor.OnProblem({CertificateProblemKind::kEntryPastEndOfFile, index, offset});
    }
    if (!visitor.OnCertificate(entry)) return;
    offset += (length + kEntryAlignment - 1) / kEntryAlignment * kEntryAlignment;
  }
}

}  // namespace tarvil
