// Certificate tables: entries padded to 8 bytes.
#include "tests/support/certificate_table_builder.h"

namespace tarvil::test {

Bytes CertificateTable(const std::vector<CertificateSpec>& entries) {
  Bytes table;
  for (const CertificateSpec& entry : entries) {
    Put32(table, entry.length.value_or(static_cast<std::uint32_t>(8 + entry.data.size())));
    Put16(table, entry.revision);
    Put16(table, entry.type);
    table.insert(table.end(), entry.data.begin(), entry.data.end());
    table.resize((table.size() + 7) / 8 * 8, 0);
  }
  return table;
}

PeImageBuilder& AddCertificateTable(PeImageBuilder& image, std::uint32_t offset,
                                    const std::vector<CertificateSpec>& entries,
                                    std::optional<std::uint32_t> directory_size) {
  const Bytes table = CertificateTable(entries);
  image.Patch(offset, table);
  return image.DataDirectory(4, offset,
                             directory_size.value_or(static_cast<std::uint32_t>(table.size())));
}

}  // namespace tarvil::test
