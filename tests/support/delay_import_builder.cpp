// DelayImportBuilder: laying out delay-load descriptors and what they point to.
#include "tests/support/delay_import_builder.h"

#include <algorithm>
#include <utility>

namespace tarvil::test {
namespace {

constexpr std::uint32_t kDescriptorSize = 32;
constexpr std::uint32_t kRepeatedDescriptorsRva = 0x5000;
constexpr std::uint32_t kSharedTableRva = 0x100000;

void StoreWidth(Bytes& bytes, std::size_t offset, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

DelayImportBuilder::DelayImportBuilder(std::uint32_t section_rva, bool pe32_plus, bool rva_based,
                                       std::uint64_t image_base)
    : section_rva_(section_rva),
      pe32_plus_(pe32_plus),
      rva_based_(rva_based),
      image_base_(image_base) {}

DelayImportBuilder& DelayImportBuilder::AddDll(DelayImportedDll dll) {
  dlls_.push_back(std::move(dll));
  return *this;
}

DelayImportBuilder& DelayImportBuilder::WithoutTerminator() {
  terminator_ = false;
  return *this;
}

std::uint32_t DelayImportBuilder::DirectorySize() const {
  return static_cast<std::uint32_t>(dlls_.size() + (terminator_ ? 1 : 0)) * kDescriptorSize;
}

std::vector<DelayImportBuilder::Placement> DelayImportBuilder::Plan(std::uint32_t* end) const {
  std::vector<Placement> plan(dlls_.size());
  std::uint32_t next = DirectorySize();
  for (std::size_t i = 0; i < dlls_.size(); ++i) {
    const auto entries = static_cast<std::uint32_t>(dlls_[i].functions.size() + 1);
    plan[i].module_handle = next;
    next += Width();
    plan[i].name_table = next;
    next += entries * Width();
    plan[i].address_table = next;
    next += entries * Width();
  }
  for (std::size_t i = 0; i < dlls_.size(); ++i) {
    for (const ImportThunk& thunk : dlls_[i].functions) {
      plan[i].hint_names.push_back(thunk.kind == ImportThunk::Kind::kByName ? next : 0);
      if (thunk.kind == ImportThunk::Kind::kByName) {
        next += static_cast<std::uint32_t>(2 + thunk.name.size() + 1);
        next += next % 2;
      }
    }
  }
  for (std::size_t i = 0; i < dlls_.size(); ++i) {
    plan[i].name = next;
    next += static_cast<std::uint32_t>(dlls_[i].name.size() + 1);
  }
  if (end != nullptr) *end = next;
  return plan;
}

std::uint64_t DelayImportBuilder::Field(std::uint32_t rva) const {
  return rva_based_ ? rva : image_base_ + rva;
}

std::uint32_t DelayImportBuilder::DescriptorRva(std::size_t dll) const {
  return section_rva_ + static_cast<std::uint32_t>(dll) * kDescriptorSize;
}
std::uint32_t DelayImportBuilder::ModuleHandleRva(std::size_t dll) const {
  return section_rva_ + Plan()[dll].module_handle;
}
std::uint32_t DelayImportBuilder::NameTableRva(std::size_t dll) const {
  return section_rva_ + Plan()[dll].name_table;
}
std::uint32_t DelayImportBuilder::AddressTableRva(std::size_t dll) const {
  return section_rva_ + Plan()[dll].address_table;
}
std::uint32_t DelayImportBuilder::HintNameRva(std::size_t dll, std::size_t function) const {
  return section_rva_ + Plan()[dll].hint_names[function];
}
std::uint32_t DelayImportBuilder::NameRva(std::size_t dll) const {
  return section_rva_ + Plan()[dll].name;
}

std::uint64_t DelayImportBuilder::NameEntry(std::size_t dll, std::size_t function) const {
  const ImportThunk& thunk = dlls_[dll].functions[function];
  switch (thunk.kind) {
    case ImportThunk::Kind::kByName:
      return Field(HintNameRva(dll, function));
    case ImportThunk::Kind::kByOrdinal:
      return thunk.value | (pe32_plus_ ? 0x8000000000000000ull : 0x80000000ull);
    case ImportThunk::Kind::kRaw:
      return thunk.value;
  }
  return 0;
}

std::uint64_t DelayImportBuilder::AddressEntry(std::size_t function) const {
  return image_base_ + 0x1000 + 16 * function;
}

Bytes DelayImportBuilder::Build() const {
  std::uint32_t end = 0;
  const std::vector<Placement> plan = Plan(&end);
  Bytes bytes(end, 0);
  for (std::size_t i = 0; i < dlls_.size(); ++i) {
    const DelayImportedDll& dll = dlls_[i];
    const std::size_t descriptor = i * kDescriptorSize;
    const auto field = [&](std::uint32_t part) {
      return static_cast<std::uint32_t>(Field(section_rva_ + part));
    };
    StoreWidth(bytes, descriptor + 0, dll.attributes.value_or(rva_based_ ? 1 : 0), 4);
    StoreWidth(bytes, descriptor + 4, dll.name_rva.value_or(field(plan[i].name)), 4);
    StoreWidth(bytes, descriptor + 8, field(plan[i].module_handle), 4);
    StoreWidth(bytes, descriptor + 12, field(plan[i].address_table), 4);
    StoreWidth(bytes, descriptor + 16, dll.name_table_rva.value_or(field(plan[i].name_table)), 4);
    StoreWidth(bytes, descriptor + 28, dll.time_date_stamp, 4);
    for (std::size_t f = 0; f < dll.functions.size(); ++f) {
      StoreWidth(bytes, plan[i].name_table + f * Width(), NameEntry(i, f), Width());
      StoreWidth(bytes, plan[i].address_table + f * Width(), AddressEntry(f), Width());
      if (dll.functions[f].kind == ImportThunk::Kind::kByName) {
        StoreWidth(bytes, plan[i].hint_names[f], dll.functions[f].hint, 2);
        std::copy(dll.functions[f].name.begin(), dll.functions[f].name.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(plan[i].hint_names[f] + 2));
      }
    }
    std::copy(dll.name.begin(), dll.name.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(plan[i].name));
  }
  return bytes;
}

PeImageBuilder& DelayImportBuilder::AddTo(PeImageBuilder& image, std::string section_name) const {
  SectionSpec section;
  section.name = std::move(section_name);
  section.virtual_address = section_rva_;
  section.characteristics = 0xC0000040;
  section.data = Build();
  return image.AddTable(13, section, DirectorySize());
}

Bytes RepeatedDelayDescriptors(std::uint32_t copies, std::uint32_t entries, EndsTheFile last) {
  Bytes descriptors;
  for (std::uint32_t copy = 0; copy < copies; ++copy) {
    for (const std::uint32_t field :
         {1u, kSharedTableRva, 0u, 0u, kSharedTableRva + 8, 0u, 0u, 0u}) {
      Put32(descriptors, field);
    }
  }
  Bytes tables = {'x', '.', 'd', 'l', 'l', 0, 0, 0};
  for (std::uint32_t entry = 0; entry < entries; ++entry) Put32(tables, 0x80000000u | entry);
  SectionSpec directory;
  directory.name = ".didat";
  directory.virtual_address = kRepeatedDescriptorsRva;
  directory.data = descriptors;
  SectionSpec shared;
  shared.name = ".tables";
  shared.virtual_address = kSharedTableRva;
  shared.data = tables;
  // The part that ends the file has raw data of its exact size, the other its aligned size (the
  // zeros behind a table end it).
  (last == EndsTheFile::kDescriptors ? directory : shared).raw_size =
      static_cast<std::uint32_t>((last == EndsTheFile::kDescriptors ? descriptors : tables).size());
  PeImageBuilder image = PeImageBuilder::Pe32();
  if (last == EndsTheFile::kDescriptors) {
    image.AddSection(shared);
    image.AddTable(13, directory);
  } else {
    image.AddTable(13, directory);
    image.AddSection(shared);
  }
  return image.Build();
}

}  // namespace tarvil::test
