// The delay-load walk: descriptors up to the all-zero one, each with its name table's functions.
#include "image/delay_import_directory.h"

#include <algorithm>

#include "image/directory_access.h"
#include "pe/rva_conversion.h"

namespace tarvil {
namespace {

using platform::ByteView;
using platform::IMAGE_DELAYLOAD_DESCRIPTOR;

constexpr platform::DWORD kRvaBased = 0x1;  // Attributes.RvaBased

bool AllZero(const IMAGE_DELAYLOAD_DESCRIPTOR& descriptor) {
  return descriptor.Attributes == 0 && descriptor.DllNameRVA == 0 &&
         descriptor.ModuleHandleRVA == 0 && descriptor.ImportAddressTableRVA == 0 &&
         descriptor.ImportNameTableRVA == 0 && descriptor.BoundImportAddressTableRVA == 0 &&
         descriptor.UnloadInformationTableRVA == 0 && descriptor.TimeDateStamp == 0;
}

// One walk over the descriptors; the section table and the count of functions live as long as it.
class DelayImportWalker {
 public:
  DelayImportWalker(ByteView file, const platform::ImageFrame& frame, DelayImportVisitor& visitor)
      : file_(file),
        sections_(file, frame),
        image_base_(ImageBaseOf(file, frame.headers)),
        width_(frame.headers.layout == platform::OptionalHeaderLayout::kPe32Plus ? 8 : 4),
        visitor_(visitor),
        read_limit_(visitor.NameReadLimit()) {}

  void Walk(std::uint32_t directory_rva);

 private:
  // A descriptor field or name-table entry as an RVA, by the descriptor's form.
  [[nodiscard]] std::optional<std::uint32_t> AsRva(platform::ULONGLONG value, bool rva_based) const;
  [[nodiscard]] DelayImportDescriptorFacts Describe(std::uint32_t index, std::uint64_t offset,
                                                    const IMAGE_DELAYLOAD_DESCRIPTOR& descriptor);
  // Hands the functions of one descriptor; false when the walk is to end.
  [[nodiscard]] bool WalkFunctions(const DelayImportDescriptorFacts& facts);
  [[nodiscard]] platform::ULONGLONG Entry(std::uint64_t offset) const {
    return width_ == 8 ? file_.U64(offset) : file_.U32(offset);
  }

  ByteView file_;
  platform::LoaderSections sections_;
  platform::ULONGLONG image_base_;
  std::uint64_t width_;
  DelayImportVisitor& visitor_;
  std::uint64_t read_limit_;
  std::uint64_t functions_read_ = 0;
};

std::optional<std::uint32_t> DelayImportWalker::AsRva(platform::ULONGLONG value,
                                                      bool rva_based) const {
  if (value == 0) return std::nullopt;
  if (rva_based) return static_cast<std::uint32_t>(value);
  return VirtualAddressToRva(value, image_base_);
}

DelayImportDescriptorFacts DelayImportWalker::Describe(
    std::uint32_t index, std::uint64_t offset, const IMAGE_DELAYLOAD_DESCRIPTOR& descriptor) {
  DelayImportDescriptorFacts facts;
  facts.index = index;
  facts.offset = offset;
  facts.descriptor = descriptor;
  facts.rva_based = (descriptor.Attributes & kRvaBased) != 0;
  facts.dll_name_rva = AsRva(descriptor.DllNameRVA, facts.rva_based);
  facts.module_handle_rva = AsRva(descriptor.ModuleHandleRVA, facts.rva_based);
  facts.address_table_rva = AsRva(descriptor.ImportAddressTableRVA, facts.rva_based);
  facts.name_table_rva = AsRva(descriptor.ImportNameTableRVA, facts.rva_based);
  facts.bound_address_table_rva = AsRva(descriptor.BoundImportAddressTableRVA, facts.rva_based);
  facts.unload_information_table_rva = AsRva(descriptor.UnloadInformationTableRVA, facts.rva_based);
  if (facts.dll_name_rva) {
    facts.dll_name =
        StringAt(file_, sections_.LoadedImageRvaToFileOffset(*facts.dll_name_rva), read_limit_);
  }
  if (facts.name_table_rva) {
    facts.name_table_offset = sections_.LoadedImageRvaToFileOffset(*facts.name_table_rva);
  }
  return facts;
}

bool DelayImportWalker::WalkFunctions(const DelayImportDescriptorFacts& facts) {
  std::uint64_t count = 0;
  bool at_limit = false;
  if (facts.name_table_offset) {
    const std::optional<std::uint64_t> address_table =
        facts.address_table_rva ? sections_.LoadedImageRvaToFileOffset(*facts.address_table_rva)
                                : std::nullopt;
    const platform::ULONGLONG ordinal_flag =
        width_ == 8 ? platform::IMAGE_ORDINAL_FLAG64 : platform::IMAGE_ORDINAL_FLAG32;
    for (std::uint64_t position = *facts.name_table_offset;; position += width_) {
      if (!file_.Contains(position, width_)) {
        visitor_.OnProblem({DelayImportProblemKind::kNameTablePastEnd, facts.index, position});
        break;
      }
      const platform::ULONGLONG entry = Entry(position);
      if (entry == 0) break;
      if (functions_read_ == kDelayImportFunctionLimit) {
        visitor_.OnProblem({DelayImportProblemKind::kFunctionsPastLimit, facts.index, position});
        at_limit = true;
        break;
      }
      ++functions_read_;
      DelayImportedFunction function;
      function.index = static_cast<std::uint32_t>(count);
      function.name_entry = entry;
      function.by_ordinal = (entry & ordinal_flag) != 0;
      if (function.by_ordinal) {
        function.ordinal = static_cast<platform::WORD>(entry & 0xFFFF);
      } else {
        // A PE32+ entry by name keeps its RVA (or address) in the low 32 bits in the RVA form.
        function.hint_name_rva =
            AsRva(facts.rva_based ? (entry & 0xFFFFFFFFu) : entry, facts.rva_based);
        const std::optional<std::uint64_t> hint_name =
            function.hint_name_rva ? sections_.LoadedImageRvaToFileOffset(*function.hint_name_rva)
                                   : std::nullopt;
        if (hint_name && file_.Contains(*hint_name, 2)) function.hint = file_.U16(*hint_name);
        if (hint_name) function.name = StringAt(file_, *hint_name + 2, read_limit_);
      }
      if (address_table) {
        const std::uint64_t slot = *address_table + count * width_;
        if (file_.Contains(slot, width_)) function.address_entry = Entry(slot);
      }
      ++count;
      if (!visitor_.OnFunction(function)) return false;
    }
  }
  // The limit ends the whole walk: later descriptors could only stop at once.
  return visitor_.OnDescriptorEnd(count) && !at_limit;
}

void DelayImportWalker::Walk(std::uint32_t directory_rva) {
  const std::optional<std::uint64_t> start = sections_.LoadedImageRvaToFileOffset(directory_rva);
  if (!start) {
    visitor_.OnProblem({DelayImportProblemKind::kNotInSection, 0, std::nullopt});
    return;
  }
  for (std::uint32_t index = 0;; ++index) {
    const std::uint64_t offset = *start + std::uint64_t{index} * sizeof(IMAGE_DELAYLOAD_DESCRIPTOR);
    if (!file_.Contains(offset, sizeof(IMAGE_DELAYLOAD_DESCRIPTOR))) {
      visitor_.OnProblem({DelayImportProblemKind::kDescriptorsPastEnd, index, offset});
      return;
    }
    const auto descriptor = file_.Read<IMAGE_DELAYLOAD_DESCRIPTOR>(offset);
    if (AllZero(descriptor)) return;
    if (index == kDelayImportDescriptorLimit) {
      visitor_.OnProblem({DelayImportProblemKind::kDescriptorsPastLimit, index, offset});
      return;
    }
    const DelayImportDescriptorFacts facts = Describe(index, offset, descriptor);
    if (!visitor_.OnDescriptor(facts) || !WalkFunctions(facts)) return;
  }
}

}  // namespace

void ReadDelayImports(ByteView file, const platform::ImageFrame& frame,
                      DelayImportVisitor& visitor) {
  const std::optional<platform::IMAGE_DATA_DIRECTORY> directory =
      LoaderDataDirectory(file, frame.headers, platform::IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
  if (!directory) return;
  DelayImportWalker(file, frame, visitor).Walk(directory->VirtualAddress);
}

}  // namespace tarvil
