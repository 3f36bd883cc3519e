// ExportTableBuilder: laying out the export record, its tables and its strings.
#include "tests/support/export_table_builder.h"

#include <utility>

#include "image/export_directory.h"

namespace tarvil::test {
namespace {

constexpr std::uint32_t kRecordSize = 40;

void PutText(Bytes& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
}

}  // namespace

ExportTableBuilder& ExportTableBuilder::DllName(std::string name) {
  dll_name_ = std::move(name);
  return *this;
}
ExportTableBuilder& ExportTableBuilder::Base(std::uint32_t base) {
  base_ = base;
  return *this;
}
ExportTableBuilder& ExportTableBuilder::TimeDateStamp(std::uint32_t stamp) {
  time_date_stamp_ = stamp;
  return *this;
}

ExportTableBuilder& ExportTableBuilder::Function(std::uint32_t index, std::uint32_t rva) {
  if (functions_.size() <= index) {
    functions_.resize(index + 1, 0);
    forwarder_targets_.resize(index + 1);
  }
  functions_[index] = rva;
  forwarder_targets_[index].reset();
  return *this;
}

ExportTableBuilder& ExportTableBuilder::Forwarder(std::uint32_t index, std::string target) {
  Function(index, 0);
  forwarder_targets_[index] = std::move(target);
  return *this;
}

ExportTableBuilder& ExportTableBuilder::Name(std::string name, std::uint16_t index) {
  names_.push_back({std::move(name), 0, index});
  return *this;
}

ExportTableBuilder& ExportTableBuilder::NameAt(std::uint32_t name_rva, std::uint16_t index) {
  names_.push_back({std::nullopt, name_rva, index});
  return *this;
}

std::uint32_t ExportTableBuilder::AddressTableRva() const { return section_rva_ + kRecordSize; }
std::uint32_t ExportTableBuilder::NameTableRva() const {
  return AddressTableRva() + 4 * static_cast<std::uint32_t>(functions_.size());
}
std::uint32_t ExportTableBuilder::OrdinalTableRva() const {
  return NameTableRva() + 4 * static_cast<std::uint32_t>(names_.size());
}

ExportTableBuilder::Layout ExportTableBuilder::Plan() const {
  Layout layout;
  std::uint32_t next = OrdinalTableRva() + 2 * static_cast<std::uint32_t>(names_.size());
  layout.dll_name = next;
  next += static_cast<std::uint32_t>(dll_name_.size()) + 1;
  for (const NameEntry& name : names_) {
    layout.names.push_back(name.text ? next : name.rva);
    if (name.text) next += static_cast<std::uint32_t>(name.text->size()) + 1;
  }
  for (const std::optional<std::string>& target : forwarder_targets_) {
    layout.forwarders.push_back(target ? next : 0);
    if (target) next += static_cast<std::uint32_t>(target->size()) + 1;
  }
  layout.end = next;
  return layout;
}

std::uint32_t ExportTableBuilder::DirectorySize() const { return Plan().end - section_rva_; }

std::uint32_t ExportTableBuilder::DllNameRva() const { return Plan().dll_name; }

std::uint32_t ExportTableBuilder::NameRva(std::size_t position) const {
  return Plan().names.at(position);
}

std::uint32_t ExportTableBuilder::ForwarderRva(std::uint32_t index) const {
  const Layout layout = Plan();
  return index < layout.forwarders.size() ? layout.forwarders[index] : 0;
}

Bytes ExportTableBuilder::Build() const {
  const Layout layout = Plan();
  Bytes bytes;
  Put32(bytes, 0);  // Characteristics
  Put32(bytes, time_date_stamp_);
  Put16(bytes, 0);  // MajorVersion
  Put16(bytes, 0);  // MinorVersion
  Put32(bytes, overrides.Name.value_or(layout.dll_name));
  Put32(bytes, base_);
  Put32(bytes, overrides.NumberOfFunctions.value_or(static_cast<std::uint32_t>(functions_.size())));
  Put32(bytes, overrides.NumberOfNames.value_or(static_cast<std::uint32_t>(names_.size())));
  Put32(bytes, overrides.AddressOfFunctions.value_or(AddressTableRva()));
  Put32(bytes, overrides.AddressOfNames.value_or(NameTableRva()));
  Put32(bytes, overrides.AddressOfNameOrdinals.value_or(OrdinalTableRva()));
  for (std::size_t index = 0; index < functions_.size(); ++index) {
    Put32(bytes, forwarder_targets_[index] ? layout.forwarders[index] : functions_[index]);
  }
  for (const std::uint32_t rva : layout.names) Put32(bytes, rva);
  for (const NameEntry& name : names_) Put16(bytes, name.index);
  PutText(bytes, dll_name_);
  for (const NameEntry& name : names_) {
    if (name.text) PutText(bytes, *name.text);
  }
  for (const std::optional<std::string>& target : forwarder_targets_) {
    if (target) PutText(bytes, *target);
  }
  return bytes;
}

PeImageBuilder& ExportTableBuilder::AddTo(PeImageBuilder& image, std::string section_name) const {
  SectionSpec section;
  section.name = std::move(section_name);
  section.virtual_address = section_rva_;
  section.characteristics = 0x40000040;
  section.data = Build();
  return image.AddTable(0, section, DirectorySize());
}

TablesPastTheLimits ExportTablesPastTheLimits(std::uint32_t section_rva) {
  ExportTableBuilder table(section_rva);
  table.Function(kExportAddressLimit - 1, 0x1000).Function(kExportAddressLimit + 10, 0x1010);
  constexpr std::uint32_t kSharedName = 0x200000;
  for (std::uint32_t position = 0; position <= kExportNameLimit; ++position) {
    table.NameAt(kSharedName, 0xFFFF);
  }
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  table.AddTo(image);
  SectionSpec names;
  names.name = ".names";
  names.virtual_address = kSharedName;
  names.data = {'s', 'h', 'a', 'r', 'e', 'd', 0};
  image.AddSection(names);
  return {table, image.Build()};
}

}  // namespace tarvil::test
