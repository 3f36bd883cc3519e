// ImportTableBuilder: laying out descriptors, thunk tables, hint/name entries and DLL names.
#include "tests/support/import_table_builder.h"

#include <algorithm>
#include <utility>

namespace tarvil::test {
namespace {

constexpr std::uint32_t kDescriptorSize = 20;

void StoreLittleEndian(Bytes& bytes, std::size_t offset, std::uint64_t value, unsigned width) {
  if (bytes.size() < offset + width) bytes.resize(offset + width, 0);
  for (unsigned i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void StoreText(Bytes& bytes, std::size_t offset, const std::string& text) {
  if (bytes.size() < offset + text.size() + 1) bytes.resize(offset + text.size() + 1, 0);
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  bytes[offset + text.size()] = 0;
}

}  // namespace

ImportThunk ImportThunk::ByName(std::string function, std::uint16_t hint_value) {
  ImportThunk thunk;
  thunk.kind = Kind::kByName;
  thunk.name = std::move(function);
  thunk.hint = hint_value;
  return thunk;
}

ImportThunk ImportThunk::ByOrdinal(std::uint16_t ordinal) {
  ImportThunk thunk;
  thunk.kind = Kind::kByOrdinal;
  thunk.value = ordinal;
  return thunk;
}

ImportThunk ImportThunk::Raw(std::uint64_t entry) {
  ImportThunk thunk;
  thunk.kind = Kind::kRaw;
  thunk.value = entry;
  return thunk;
}

ImportTableBuilder::ImportTableBuilder(std::uint32_t section_rva, bool pe32_plus)
    : section_rva_(section_rva), pe32_plus_(pe32_plus) {}

ImportTableBuilder& ImportTableBuilder::AddDll(ImportedDll dll) {
  dlls_.push_back(std::move(dll));
  return *this;
}

ImportTableBuilder& ImportTableBuilder::WithoutTerminator() {
  terminator_ = false;
  return *this;
}

std::uint32_t ImportTableBuilder::DirectorySize() const {
  return static_cast<std::uint32_t>((dlls_.size() + (terminator_ ? 1 : 0)) * kDescriptorSize);
}

std::vector<ImportTableBuilder::Placement> ImportTableBuilder::Plan(std::uint32_t* end) const {
  std::vector<Placement> plan(dlls_.size());
  auto next = static_cast<std::uint32_t>(DirectorySize());
  const auto width = static_cast<std::uint32_t>(Width());
  for (std::size_t i = 0; i < dlls_.size(); ++i) {
    const auto entries = static_cast<std::uint32_t>(dlls_[i].functions.size() +
                                                    (dlls_[i].unterminated_tables ? 0 : 1));
    plan[i].lookup = next;
    next += entries * width;
    plan[i].address = next;
    next += entries * width;
  }
  for (std::size_t i = 0; i < dlls_.size(); ++i) {
    for (const ImportThunk& thunk : dlls_[i].functions) {
      if (thunk.kind != ImportThunk::Kind::kByName) {
        plan[i].hint_names.push_back(0);
        continue;
      }
      plan[i].hint_names.push_back(next);
      next += static_cast<std::uint32_t>(2 + thunk.name.size() + 1);
      next += next % 2;  // hint/name entries start on an even offset
    }
  }
  for (std::size_t i = 0; i < dlls_.size(); ++i) {
    plan[i].name = next;
    next += static_cast<std::uint32_t>(dlls_[i].name.size() + 1);
  }
  if (end != nullptr) *end = next;
  return plan;
}

std::uint32_t ImportTableBuilder::DescriptorRva(std::size_t dll) const {
  return section_rva_ + static_cast<std::uint32_t>(dll) * kDescriptorSize;
}
std::uint32_t ImportTableBuilder::LookupTableRva(std::size_t dll) const {
  return section_rva_ + Plan()[dll].lookup;
}
std::uint32_t ImportTableBuilder::AddressTableRva(std::size_t dll) const {
  return section_rva_ + Plan()[dll].address;
}
std::uint32_t ImportTableBuilder::HintNameRva(std::size_t dll, std::size_t function) const {
  return section_rva_ + Plan()[dll].hint_names[function];
}
std::uint32_t ImportTableBuilder::NameRva(std::size_t dll) const {
  return section_rva_ + Plan()[dll].name;
}

std::uint64_t ImportTableBuilder::LookupEntry(std::size_t dll, std::size_t function) const {
  const ImportThunk& thunk = dlls_[dll].functions[function];
  switch (thunk.kind) {
    case ImportThunk::Kind::kByName:
      return HintNameRva(dll, function);
    case ImportThunk::Kind::kByOrdinal:
      return thunk.value | (pe32_plus_ ? 0x8000000000000000ull : 0x80000000ull);
    case ImportThunk::Kind::kRaw:
      return thunk.value;
  }
  return 0;
}

Bytes ImportTableBuilder::Build() const {
  std::uint32_t end = 0;
  const std::vector<Placement> plan = Plan(&end);
  Bytes bytes(end, 0);
  const auto width = static_cast<unsigned>(Width());
  for (std::size_t i = 0; i < dlls_.size(); ++i) {
    const ImportedDll& dll = dlls_[i];
    const std::size_t descriptor = i * kDescriptorSize;
    StoreLittleEndian(bytes, descriptor + 0,
                      dll.original_first_thunk.value_or(section_rva_ + plan[i].lookup), 4);
    StoreLittleEndian(bytes, descriptor + 4, dll.time_date_stamp, 4);
    StoreLittleEndian(bytes, descriptor + 8, 0, 4);
    StoreLittleEndian(bytes, descriptor + 12, dll.name_rva.value_or(section_rva_ + plan[i].name),
                      4);
    StoreLittleEndian(bytes, descriptor + 16,
                      dll.first_thunk.value_or(section_rva_ + plan[i].address), 4);
    for (std::size_t f = 0; f < dll.functions.size(); ++f) {
      const std::uint64_t entry = LookupEntry(i, f);
      const std::uint64_t address = f < dll.bound_addresses.size() ? dll.bound_addresses[f] : entry;
      StoreLittleEndian(bytes, plan[i].lookup + f * width, entry, width);
      StoreLittleEndian(bytes, plan[i].address + f * width, address, width);
      if (dll.functions[f].kind == ImportThunk::Kind::kByName) {
        StoreLittleEndian(bytes, plan[i].hint_names[f], dll.functions[f].hint, 2);
        StoreText(bytes, plan[i].hint_names[f] + 2, dll.functions[f].name);
      }
    }
    StoreText(bytes, plan[i].name, dll.name);
  }
  return bytes;
}

SectionSpec ImportTableBuilder::Section(std::string name) const {
  SectionSpec section;
  section.name = std::move(name);
  section.virtual_address = section_rva_;
  section.characteristics = 0xC0000040;  // initialized data, read, write
  section.data = Build();
  return section;
}

PeImageBuilder& ImportTableBuilder::AddTo(PeImageBuilder& image, std::string name) const {
  return image.AddTable(1, Section(std::move(name)), DirectorySize());
}

}  // namespace tarvil::test
