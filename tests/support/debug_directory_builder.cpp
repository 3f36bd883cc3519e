// DebugDirectoryBuilder: laying out debug entries and their data.
#include "tests/support/debug_directory_builder.h"

#include <algorithm>

namespace tarvil::test {
namespace {

Bytes EntryData(const DebugEntrySpec& entry) {
  return entry.codeview ? CodeViewRecord(*entry.codeview) : entry.data;
}

}  // namespace

Bytes CodeViewRecord(const CodeViewSpec& spec) {
  Bytes record;
  if (spec.rsds) {
    Put32(record, 0x53445352);  // "RSDS"
    for (const std::uint8_t byte : spec.guid) record.push_back(byte);
  } else {
    Put32(record, 0x3031424E);  // "NB10"
    Put32(record, 0);
    Put32(record, spec.pdb_time_stamp);
  }
  Put32(record, spec.age);
  for (const char c : spec.path) record.push_back(static_cast<std::uint8_t>(c));
  if (spec.terminated) record.push_back(0);
  return record;
}

DebugDirectoryBuilder& DebugDirectoryBuilder::AddEntry(DebugEntrySpec entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

std::vector<std::uint32_t> DebugDirectoryBuilder::DataPositions() const {
  std::vector<std::uint32_t> positions;
  std::uint32_t next = DirectorySize();
  for (const DebugEntrySpec& entry : entries_) {
    positions.push_back(next);
    next += static_cast<std::uint32_t>((EntryData(entry).size() + 3) / 4 * 4);
  }
  return positions;
}

std::uint32_t DebugDirectoryBuilder::DataOffset(std::size_t index) const {
  return raw_pointer_ + DataPositions().at(index);
}

Bytes DebugDirectoryBuilder::Build() const {
  Bytes section;
  const std::vector<std::uint32_t> positions = DataPositions();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const DebugEntrySpec& entry = entries_[i];
    const Bytes data = EntryData(entry);
    Put32(section, entry.characteristics);
    Put32(section, entry.time_date_stamp);
    Put16(section, entry.major_version);
    Put16(section, entry.minor_version);
    Put32(section, entry.type);
    Put32(section, entry.size_of_data.value_or(static_cast<std::uint32_t>(data.size())));
    Put32(section, entry.address_of_raw_data.value_or(section_rva_ + positions[i]));
    Put32(section, entry.pointer_to_raw_data.value_or(raw_pointer_ + positions[i]));
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Bytes data = EntryData(entries_[i]);
    section.resize(std::max<std::size_t>(section.size(), positions[i] + data.size()), 0);
    std::copy(data.begin(), data.end(),
              section.begin() + static_cast<std::ptrdiff_t>(positions[i]));
  }
  return section;
}

PeImageBuilder& DebugDirectoryBuilder::AddTo(PeImageBuilder& image,
                                             std::optional<std::uint32_t> directory_size) const {
  SectionSpec section;
  section.name = ".rdata";
  section.virtual_address = section_rva_;
  section.raw_pointer = raw_pointer_;
  section.characteristics = 0x40000040;
  section.data = Build();
  return image.AddTable(6, section, directory_size.value_or(DirectorySize()));
}

}  // namespace tarvil::test
