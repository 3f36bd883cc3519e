// ReadBackupRecords on the bytes BackupRead gives for a file: the main data, named streams of
// every size, and sequences that end early or are not what they should be.
#include "platform/backup_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tarvil::test {
namespace {

constexpr std::uint32_t kBackupData = 1;           // the main data stream
constexpr std::uint32_t kBackupAlternateData = 4;  // a named stream

// A recorded sequence. The data of a stream too large to hold is a hole that a skip of exactly
// its size passes over; everything else is bytes. Reads come in pieces of at most `piece` bytes,
// as the system may deliver them.
class RecordedSequence final : public platform::BackupSequence {
 public:
  void Record(std::uint32_t id, std::u16string_view name, std::uint64_t size,
              bool data_held = true) {
    Put32(id);
    Put32(0);
    Put32(static_cast<std::uint32_t>(size));
    Put32(static_cast<std::uint32_t>(size >> 32));
    Put32(static_cast<std::uint32_t>(name.size() * 2));
    for (const char16_t unit : name) {
      bytes_.push_back(static_cast<std::uint8_t>(unit));
      bytes_.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    if (data_held) {
      bytes_.insert(bytes_.end(), static_cast<std::size_t>(size), 0xAB);
    } else {
      holes_[bytes_.size()] = size;
    }
  }
  void Append(std::initializer_list<std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes); }
  void FailSkipsFrom(std::size_t position) { failing_from_ = position; }

  std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t count = std::min({size, kPiece, bytes_.size() - position_});
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
  }
  bool Skip(std::uint64_t size) override {
    if (position_ >= failing_from_) return false;
    if (const auto hole = holes_.find(position_); hole != holes_.end()) return hole->second == size;
    if (size > bytes_.size() - position_) return false;
    position_ += static_cast<std::size_t>(size);
    return true;
  }

 private:
  static constexpr std::size_t kPiece = 7;
  void Put32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  std::vector<std::uint8_t> bytes_;
  std::map<std::size_t, std::uint64_t> holes_;
  std::size_t position_ = 0;
  std::size_t failing_from_ = ~std::size_t{0};
};

std::vector<platform::StreamRecord> Records(RecordedSequence& sequence) {
  std::vector<platform::StreamRecord> records;
  platform::ReadBackupRecords(sequence, records);
  return records;
}

void ExpectRecords(const std::vector<platform::StreamRecord>& records,
                   const std::vector<std::pair<std::u16string, std::uint64_t>>& expected) {
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(records[i].name == expected[i].first) << "record " << i;
    EXPECT_EQ(records[i].Size, expected[i].second) << "record " << i;
  }
}

// The main data has no name and is not listed; two named streams follow in the order recorded,
// each with its name between the colons and its whole size.
TEST(BackupSequenceTest, NamedStreamsAreListedInOrderWithTheirWholeSize) {
  RecordedSequence sequence;
  sequence.Record(kBackupData, u"", 300);
  sequence.Record(kBackupAlternateData, u":x:$DATA", 26);
  sequence.Record(kBackupAlternateData, u":Zone.Identifier:$DATA", 0);
  sequence.Record(kBackupAlternateData, u":big:$DATA", 5'000'000'000, false);
  ExpectRecords(Records(sequence), {{u"x", 26}, {u"Zone.Identifier", 0}, {u"big", 5'000'000'000}});
}

// Each colon after the first unit ends a name; zero units are left out; what follows the last
// colon is the type, not a name.
TEST(BackupSequenceTest, NamesAreCutAtEachColon) {
  RecordedSequence sequence;
  sequence.Record(kBackupAlternateData, std::u16string(u":a\0b:$DATA", 10), 3);
  sequence.Record(kBackupAlternateData, u":one:two:$DATA", 4);
  sequence.Record(kBackupAlternateData, u"notype", 5);
  ExpectRecords(Records(sequence), {{u"ab", 3}, {u"one", 4}, {u"two", 4}});
}

// A skip that fails, a header cut short and a name no file system gives each end the walk with
// the records before them.
TEST(BackupSequenceTest, TheWalkEndsWhereTheSequenceDoes) {
  RecordedSequence failing;
  failing.Record(kBackupAlternateData, u":first:$DATA", 10);
  failing.Record(kBackupAlternateData, u":second:$DATA", 10);
  failing.Record(kBackupAlternateData, u":third:$DATA", 10);
  failing.FailSkipsFrom(60);  // within the second record's data
  ExpectRecords(Records(failing), {{u"first", 10}, {u"second", 10}});

  RecordedSequence cut;
  cut.Record(kBackupAlternateData, u":kept:$DATA", 1);
  cut.Append({1, 0, 0, 0, 0, 0, 0});
  ExpectRecords(Records(cut), {{u"kept", 1}});

  RecordedSequence garbled;
  garbled.Record(kBackupAlternateData, u":kept:$DATA", 1);
  garbled.Append({4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});
  ExpectRecords(Records(garbled), {{u"kept", 1}});
}

}  // namespace
}  // namespace tarvil::test
