// The field lists of the PE records: each field's value is its bytes in the record, little-endian.
#include "pe/record_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace tarvil::test {
namespace {

using platform::RecordField;

// The field's value as its bytes say, lowest first.
std::uint64_t LittleEndian(const std::vector<std::uint8_t>& bytes, const RecordField& field) {
  std::uint64_t value = 0;
  for (std::uint32_t index = 0; index < field.width; ++index) {
    value |= std::uint64_t{bytes[field.offset + index]} << (8 * index);
  }
  return value;
}

// Every field of `fields` read from a record of random bytes, and written back: the field's own
// bytes change, and no other.
template <typename Record>
void CheckList(std::span<const RecordField> fields, std::mt19937_64& random) {
  for (int round = 0; round < 20; ++round) {
    std::vector<std::uint8_t> bytes(sizeof(Record));
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    Record record;
    std::memcpy(&record, bytes.data(), sizeof(Record));
    for (const RecordField& field : fields) {
      SCOPED_TRACE(std::string(field.name.begin(), field.name.end()));
      EXPECT_EQ(platform::FieldValue(record, field), LittleEndian(bytes, field));
      const std::uint64_t value = random();
      Record changed = record;
      platform::SetFieldValue(changed, field, value);
      std::vector<std::uint8_t> expected = bytes;
      for (std::uint32_t index = 0; index < field.width; ++index) {
        expected[field.offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
      }
      std::vector<std::uint8_t> written(sizeof(Record));
      std::memcpy(written.data(), &changed, sizeof(Record));
      EXPECT_EQ(written, expected);
    }
  }
}

TEST(RecordFieldsTest, EachFieldIsItsOwnBytesReadAndWritten) {
  std::mt19937_64 random(20270104);
  CheckList<platform::IMAGE_FILE_HEADER>(platform::kFileHeaderFields, random);
  CheckList<platform::IMAGE_OPTIONAL_HEADER32>(platform::kOptionalHeader32Fields, random);
  CheckList<platform::IMAGE_OPTIONAL_HEADER64>(platform::kOptionalHeader64Fields, random);
  CheckList<platform::IMAGE_SECTION_HEADER>(platform::kSectionHeaderFields, random);
  CheckList<platform::IMAGE_LOAD_CONFIG_DIRECTORY32>(platform::kLoadConfig32Fields, random);
  CheckList<platform::IMAGE_LOAD_CONFIG_DIRECTORY64>(platform::kLoadConfig64Fields, random);
  CheckList<platform::IMAGE_DEBUG_DIRECTORY>(platform::kDebugDirectoryFields, random);
  CheckList<platform::WIN_CERTIFICATE>(platform::kWinCertificateFields, random);
  CheckList<platform::IMAGE_EXPORT_DIRECTORY>(platform::kExportDirectoryFields, random);
  CheckList<platform::IMAGE_DELAYLOAD_DESCRIPTOR>(platform::kDelayLoadDescriptorFields, random);
  CheckList<platform::IMAGE_TLS_DIRECTORY32>(platform::kTlsDirectory32Fields, random);
  CheckList<platform::IMAGE_TLS_DIRECTORY64>(platform::kTlsDirectory64Fields, random);
  CheckList<platform::IMAGE_COR20_HEADER>(platform::kCor20HeaderFields, random);
}

// A field of another record's list that reaches past the record reads as 0 and writes nothing.
TEST(RecordFieldsTest, AFieldPastTheRecordIsNeverReadNorWritten) {
  platform::IMAGE_FILE_HEADER header;
  std::memset(&header, 0xAB, sizeof(header));
  const platform::IMAGE_FILE_HEADER before = header;
  for (const RecordField& field : platform::kOptionalHeader64Fields) {
    if (field.offset + field.width <= sizeof(header)) continue;
    EXPECT_EQ(platform::FieldValue(header, field), 0u);
    platform::SetFieldValue(header, field, ~0ull);
  }
  EXPECT_EQ(std::memcmp(&header, &before, sizeof(header)), 0);
}

// The lists cover their records: every byte of the record but the parts named here lies in a
// field, so that a field left out of a list shows.
TEST(RecordFieldsTest, TheListsCoverTheirRecords) {
  struct Case {
    const char* what;
    std::span<const RecordField> fields;
    std::size_t size;
    std::size_t apart;  // bytes no field takes: the name, the data directory
  };
  const Case cases[] = {
      {"file header", platform::kFileHeaderFields, sizeof(platform::IMAGE_FILE_HEADER), 0},
      {"PE32 optional header", platform::kOptionalHeader32Fields,
       sizeof(platform::IMAGE_OPTIONAL_HEADER32),
       sizeof(platform::IMAGE_OPTIONAL_HEADER32::DataDirectory)},
      {"PE32+ optional header", platform::kOptionalHeader64Fields,
       sizeof(platform::IMAGE_OPTIONAL_HEADER64),
       sizeof(platform::IMAGE_OPTIONAL_HEADER64::DataDirectory)},
      {"section header", platform::kSectionHeaderFields, sizeof(platform::IMAGE_SECTION_HEADER),
       platform::IMAGE_SIZEOF_SHORT_NAME},
      {"PE32 load configuration", platform::kLoadConfig32Fields,
       sizeof(platform::IMAGE_LOAD_CONFIG_DIRECTORY32), 0},
      {"PE32+ load configuration", platform::kLoadConfig64Fields,
       sizeof(platform::IMAGE_LOAD_CONFIG_DIRECTORY64), 0},
      {"debug directory", platform::kDebugDirectoryFields, sizeof(platform::IMAGE_DEBUG_DIRECTORY),
       0},
      {"certificate", platform::kWinCertificateFields, sizeof(platform::WIN_CERTIFICATE), 0},
      {"export directory", platform::kExportDirectoryFields,
       sizeof(platform::IMAGE_EXPORT_DIRECTORY), 0},
      {"delay-load descriptor", platform::kDelayLoadDescriptorFields,
       sizeof(platform::IMAGE_DELAYLOAD_DESCRIPTOR), 0},
      {"PE32 TLS directory", platform::kTlsDirectory32Fields,
       sizeof(platform::IMAGE_TLS_DIRECTORY32), 0},
      {"PE32+ TLS directory", platform::kTlsDirectory64Fields,
       sizeof(platform::IMAGE_TLS_DIRECTORY64), 0},
      {"CLR header", platform::kCor20HeaderFields, sizeof(platform::IMAGE_COR20_HEADER), 0},
  };
  for (const Case& c : cases) {
    std::size_t covered = 0;
    for (const RecordField& field : c.fields) covered += field.width;
    EXPECT_EQ(covered + c.apart, c.size) << c.what;
  }
}

}  // namespace
}  // namespace tarvil::test
