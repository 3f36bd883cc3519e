// Certificate tables (WIN_CERTIFICATE entries) placed at a file offset of a test image.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/pe_image_builder.h"

namespace tarvil::test {

struct CertificateSpec {
  std::uint16_t revision = 0x0200;  // WIN_CERT_REVISION_2_0
  std::uint16_t type = 0x0002;      // WIN_CERT_TYPE_PKCS_SIGNED_DATA
  Bytes data{};
  std::optional<std::uint32_t> length{};  // replaces dwLength (8 + the data's size)
};

// The table's bytes: each entry's header and data, padded with zeros to 8 bytes.
Bytes CertificateTable(const std::vector<CertificateSpec>& entries);

// Writes the table at file offset `offset` (growing the image) and points data directory
// entry 4 at it with `directory_size` (none: the table's size).
PeImageBuilder& AddCertificateTable(PeImageBuilder& image, std::uint32_t offset,
                                    const std::vector<CertificateSpec>& entries,
                                    std::optional<std::uint32_t> directory_size = std::nullopt);

}  // namespace tarvil::test
