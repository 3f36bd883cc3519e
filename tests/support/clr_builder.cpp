// Laying out a CLR header and its metadata root.
#include "tests/support/clr_builder.h"

namespace tarvil::test {

PeImageBuilder& AddClr(PeImageBuilder& image, const ClrValues& values, std::uint32_t rva,
                       bool exact_raw_size) {
  const auto padded = static_cast<std::uint32_t>((values.version.size() + 1 + 3) / 4 * 4);
  const std::uint32_t root_size = 16 + padded + 4;
  Bytes data;
  Put32(data, values.cb);
  Put16(data, values.MajorRuntimeVersion);
  Put16(data, values.MinorRuntimeVersion);
  Put32(data, values.MetaDataRva.value_or(rva + kClrMetadataOffset));
  Put32(data, values.MetaDataSize.value_or(root_size));
  Put32(data, values.Flags);
  Put32(data, values.EntryPointToken);
  Put32(data, 0);  // Resources
  Put32(data, 0);
  Put32(data, values.StrongNameSignatureRva);
  Put32(data, values.StrongNameSignatureSize);
  data.resize(kClrMetadataOffset, 0);  // the other directories stay empty
  Put32(data, values.Signature);
  Put16(data, values.MajorVersion);
  Put16(data, values.MinorVersion);
  Put32(data, 0);  // Reserved
  Put32(data, values.Length.value_or(padded));
  data.insert(data.end(), values.version.begin(), values.version.end());
  data.resize(kClrMetadataOffset + 16 + padded, 0);
  Put16(data, 0);  // Flags
  Put16(data, 0);  // Streams
  SectionSpec section;
  section.name = ".text";
  section.virtual_address = rva;
  section.data = data;
  if (exact_raw_size) section.raw_size = static_cast<std::uint32_t>(data.size());
  return image.AddTable(14, section, 72);
}

}  // namespace tarvil::test
