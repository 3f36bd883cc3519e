// ReadBackupRecords: the header, the name and a skip over the data, record after record.
#include "platform/backup_sequence.h"

#include <array>
#include <cstring>
#include <string>

namespace platform {
namespace {

constexpr std::size_t kHeaderSize = 20;
// NTFS names have at most 255 units; with the colons and the type a name stays far below this.
constexpr std::uint32_t kLongestName = 4096;

std::uint32_t Load32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Reads exactly `size` bytes unless the sequence ends first; how many came.
std::size_t ReadFully(BackupSequence& sequence, std::uint8_t* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got = sequence.Read(buffer + done, size - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Adds a record of `size` for each name in the first `got` bytes of a stream's name field: each
// colon after the first unit ends one; zero units are left out, and what follows the last colon
// (the stream type) is no name.
void AppendNamedRecords(const std::vector<std::uint8_t>& name_bytes, std::size_t got,
                        std::uint64_t size, std::vector<StreamRecord>& records) {
  std::u16string collected;
  for (std::size_t j = 0; 2 * j + 1 < got; ++j) {
    const auto unit = static_cast<char16_t>(name_bytes[2 * j] | name_bytes[2 * j + 1] << 8);
    if (unit == u':' && j > 0) {
      records.push_back(StreamRecord{collected, size});
      collected.clear();
    } else if (unit != u':' && unit != 0) {
      collected.push_back(unit);
    }
  }
}

}  // namespace

void ReadBackupRecords(BackupSequence& sequence, std::vector<StreamRecord>& records) {
  records.clear();
  std::array<std::uint8_t, kHeaderSize> header{};
  std::vector<std::uint8_t> name_bytes;
  for (;;) {
    if (ReadFully(sequence, header.data(), header.size()) != header.size()) return;
    const std::uint64_t size = static_cast<std::uint64_t>(Load32(header.data() + 8)) |
                               static_cast<std::uint64_t>(Load32(header.data() + 12)) << 32;
    const std::uint32_t name_size = Load32(header.data() + 16);
    if (name_size > kLongestName) return;
    name_bytes.assign(name_size, 0);
    const std::size_t got = ReadFully(sequence, name_bytes.data(), name_bytes.size());
    AppendNamedRecords(name_bytes, got, size, records);
    if (got != name_size) return;
    if (size > 0 && !sequence.Skip(size)) return;
  }
}

}  // namespace platform
