// The CLR header walk: the header, then the fixed start of the metadata root and its version.
#include "image/clr_header.h"

#include <algorithm>

#include "image/directory_access.h"
#include "pe/rva_conversion.h"

namespace tarvil {

void ReadClrHeader(platform::ByteView file, const platform::ImageFrame& frame,
                   ClrVisitor& visitor) {
  const platform::PeHeaders& headers = frame.headers;
  const std::optional<platform::IMAGE_DATA_DIRECTORY> directory =
      LoaderDataDirectory(file, headers, platform::IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR);
  if (!directory) return;
  const platform::LoaderSections sections(file, frame);
  const DirectoryRecord record = FindDirectoryRecord(file, sections, directory->VirtualAddress,
                                                     sizeof(platform::IMAGE_COR20_HEADER));
  if (!record.whole) {
    visitor.OnProblem(
        {record.offset ? ClrProblemKind::kPastEndOfFile : ClrProblemKind::kNotInSection,
         record.offset});
    return;
  }
  const std::uint64_t offset = *record.offset;
  ClrHeaderFacts facts;
  facts.directory = *directory;
  facts.offset = offset;
  facts.header = file.Read<platform::IMAGE_COR20_HEADER>(offset);

  const platform::IMAGE_DATA_DIRECTORY metadata = facts.header.MetaData;
  facts.metadata_offset = sections.LoadedImageRvaToFileOffset(metadata.VirtualAddress);
  constexpr std::uint64_t kFixedStart = sizeof(MetadataRootFields);  // Signature to Length
  // At most one problem of the metadata root, handed after the facts.
  std::optional<ClrProblem> problem;
  if (!facts.metadata_offset) {
    problem = {ClrProblemKind::kMetadataNotInSection, std::nullopt};
  } else if (!file.Contains(*facts.metadata_offset, kFixedStart)) {
    problem = {ClrProblemKind::kMetadataPastEndOfFile, facts.metadata_offset};
  } else {
    const std::uint64_t root = *facts.metadata_offset;
    // The fixed start as stored.
    const auto fields = file.Read<MetadataRootFields>(root);
    facts.metadata = fields;
    if (fields.Signature != kMetadataSignature) {
      problem = {ClrProblemKind::kNoMetadataSignature, root};
    } else {
      const std::uint64_t version = root + kFixedStart;
      const std::uint64_t in_metadata =
          metadata.Size > kFixedStart ? metadata.Size - kFixedStart : 0;
      const std::uint64_t in_file = file.Size() - std::min(file.Size(), version);
      const std::uint64_t readable =
          std::min({in_metadata, in_file, std::uint64_t{kMetadataVersionLimit}});
      if (fields.Length > readable) {
        problem = {ClrProblemKind::kVersionLengthPastMetadata, version};
      }
      const std::uint64_t length = std::min<std::uint64_t>(fields.Length, readable);
      facts.version = file.Sub(version, file.CStringLength(version, length));
    }
  }
  visitor.OnClrHeader(facts);
  if (problem) visitor.OnProblem(*problem);
}

}  // namespace tarvil
