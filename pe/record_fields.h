// The field lists of the PE records: each field once, under its published name, in record order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "pe/pe_records.h"

namespace platform {

// One field of a record: its published name, and the bytes of the record it takes.
struct RecordField {
  std::u16string_view name;
  std::uint32_t offset = 0;
  std::uint32_t width = 0;  // 1, 2, 4 or 8
};

// The list entry of `Field` of `Record`, its name written once.
#define TARVIL_RECORD_FIELD(Record, Field) \
  ::platform::RecordField { u"" #Field, offsetof(Record, Field), sizeof(Record::Field) }

// Reached only when a list is wrong: a call that cannot be evaluated at compile time, so that the
// list that reaches it does not compile.
void FieldListIsWrong();

// True when the fields of `fields` lie inside a record of `size` bytes, in ascending order
// without overlap, each 1, 2, 4 or 8 bytes wide.
consteval bool InRecordOrder(std::span<const RecordField> fields, std::size_t size) {
  std::uint64_t end = 0;
  for (const RecordField& field : fields) {
    if (field.width != 1 && field.width != 2 && field.width != 4 && field.width != 8) return false;
    if (field.offset < end) return false;
    end = std::uint64_t{field.offset} + field.width;
  }
  return end <= size;
}

// The field of `fields` named `name`; a name the list lacks does not compile.
consteval RecordField FieldNamed(std::span<const RecordField> fields, std::u16string_view name) {
  for (const RecordField& field : fields) {
    if (field.name == name) return field;
  }
  FieldListIsWrong();
  return {};
}

// The fields of `fields` from `first` to `last`, both included, as the list orders them.
consteval std::span<const RecordField> FieldRun(std::span<const RecordField> fields,
                                                std::u16string_view first,
                                                std::u16string_view last) {
  std::size_t begin = fields.size();
  for (std::size_t index = 0; index < fields.size(); ++index) {
    if (fields[index].name == first) begin = index;
    if (fields[index].name == last && begin < fields.size()) {
      return fields.subspan(begin, index + 1 - begin);
    }
  }
  FieldListIsWrong();
  return {};
}

// True when `field` lies inside a `Record`: a field of another record's list never reaches
// past the object it is applied to.
template <typename Record>
[[nodiscard]] constexpr bool FitsIn(const RecordField& field) {
  return std::uint64_t{field.offset} + field.width <= sizeof(Record);
}

// The value of `field` in `record` (a record already copied out of the file), widened; 0 for a
// field that does not fit the record.
template <typename Record>
[[nodiscard]] std::uint64_t FieldValue(const Record& record, const RecordField& field) {
  if (!FitsIn<Record>(field)) return 0;
  const std::byte* bytes = static_cast<const std::byte*>(static_cast<const void*>(&record));
  const std::byte* at = bytes + field.offset;
  if (field.width == 1) return std::to_integer<std::uint8_t>(*at);
  if (field.width == 2) {
    std::uint16_t value = 0;
    std::memcpy(&value, at, sizeof(value));
    return value;
  }
  if (field.width == 4) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof(value));
    return value;
  }
  std::uint64_t value = 0;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

// Stores `value` in `field` of `record`, cut to the field's width; nothing for a field that does
// not fit the record.
template <typename Record>
void SetFieldValue(Record& record, const RecordField& field, std::uint64_t value) {
  if (!FitsIn<Record>(field)) return;
  std::byte* at = static_cast<std::byte*>(static_cast<void*>(&record)) + field.offset;
  if (field.width == 1) {
    *at = static_cast<std::byte>(value);
  } else if (field.width == 2) {
    const auto narrow = static_cast<std::uint16_t>(value);
    std::memcpy(at, &narrow, sizeof(narrow));
  } else if (field.width == 4) {
    const auto narrow = static_cast<std::uint32_t>(value);
    std::memcpy(at, &narrow, sizeof(narrow));
  } else {
    std::memcpy(at, &value, sizeof(value));
  }
}

// A field of one record and the field of the same name in another, at least as wide.
struct FieldCopy {
  RecordField from;
  RecordField to;
};

// How many fields of `to` have a namesake in `from`.
consteval std::size_t SharedFieldCount(std::span<const RecordField> from,
                                       std::span<const RecordField> to) {
  std::size_t count = 0;
  for (const RecordField& target : to) {
    for (const RecordField& source : from) {
      if (source.name == target.name) ++count;
    }
  }
  return count;
}

// The fields of `to` with a namesake in `from`, in the order of `to`; a namesake wider than its
// target does not compile.
template <std::size_t Count>
consteval std::array<FieldCopy, Count> SharedFields(std::span<const RecordField> from,
                                                    std::span<const RecordField> to) {
  std::array<FieldCopy, Count> copies{};
  std::size_t count = 0;
  for (const RecordField& target : to) {
    for (const RecordField& source : from) {
      if (source.name != target.name) continue;
      if (source.width > target.width || count == Count) FieldListIsWrong();
      copies[count++] = {source, target};
    }
  }
  return copies;
}

// The copies from each field of `From` into its namesake in `To`, in the order of `To`.
template <const auto& From, const auto& To>
inline constexpr auto kFieldCopies = SharedFields<SharedFieldCount(From, To)>(From, To);

// Copies each field of `copies` from `from` into `to`, widened.
template <typename From, typename To>
void CopyFields(const From& from, To& to, std::span<const FieldCopy> copies) {
  for (const FieldCopy& copy : copies) SetFieldValue(to, copy.to, FieldValue(from, copy.from));
}

inline constexpr RecordField kFileHeaderFields[] = {
    TARVIL_RECORD_FIELD(IMAGE_FILE_HEADER, Machine),
    TARVIL_RECORD_FIELD(IMAGE_FILE_HEADER, NumberOfSections),
    TARVIL_RECORD_FIELD(IMAGE_FILE_HEADER, TimeDateStamp),
    TARVIL_RECORD_FIELD(IMAGE_FILE_HEADER, PointerToSymbolTable),
    TARVIL_RECORD_FIELD(IMAGE_FILE_HEADER, NumberOfSymbols),
    TARVIL_RECORD_FIELD(IMAGE_FILE_HEADER, SizeOfOptionalHeader),
    TARVIL_RECORD_FIELD(IMAGE_FILE_HEADER, Characteristics),
};
static_assert(InRecordOrder(kFileHeaderFields, sizeof(IMAGE_FILE_HEADER)));

// The optional headers up to their data directory, which is an array of records of its own.
inline constexpr RecordField kOptionalHeader32Fields[] = {
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, Magic),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, MajorLinkerVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, MinorLinkerVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, SizeOfCode),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, SizeOfInitializedData),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, SizeOfUninitializedData),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, AddressOfEntryPoint),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, BaseOfCode),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, BaseOfData),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, ImageBase),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, SectionAlignment),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, FileAlignment),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, MajorOperatingSystemVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, MinorOperatingSystemVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, MajorImageVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, MinorImageVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, MajorSubsystemVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, MinorSubsystemVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, Win32VersionValue),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, SizeOfImage),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, CheckSum),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, Subsystem),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, DllCharacteristics),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, SizeOfStackReserve),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, SizeOfStackCommit),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, SizeOfHeapReserve),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, SizeOfHeapCommit),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, LoaderFlags),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes),
};
static_assert(InRecordOrder(kOptionalHeader32Fields, sizeof(IMAGE_OPTIONAL_HEADER32)));

inline constexpr RecordField kOptionalHeader64Fields[] = {
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, Magic),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, MajorLinkerVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, MinorLinkerVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, SizeOfCode),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, SizeOfInitializedData),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, SizeOfUninitializedData),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, BaseOfCode),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, ImageBase),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, SectionAlignment),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, FileAlignment),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, MajorOperatingSystemVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, MinorOperatingSystemVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, MajorImageVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, MinorImageVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, MajorSubsystemVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, MinorSubsystemVersion),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, Win32VersionValue),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, SizeOfImage),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, CheckSum),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, Subsystem),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, DllCharacteristics),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, SizeOfStackReserve),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, SizeOfStackCommit),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, SizeOfHeapReserve),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, SizeOfHeapCommit),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, LoaderFlags),
    TARVIL_RECORD_FIELD(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes),
};
static_assert(InRecordOrder(kOptionalHeader64Fields, sizeof(IMAGE_OPTIONAL_HEADER64)));

// The section header after its Name, which is bytes, not a number.
inline constexpr RecordField kSectionHeaderFields[] = {
    TARVIL_RECORD_FIELD(IMAGE_SECTION_HEADER, VirtualSize),
    TARVIL_RECORD_FIELD(IMAGE_SECTION_HEADER, VirtualAddress),
    TARVIL_RECORD_FIELD(IMAGE_SECTION_HEADER, SizeOfRawData),
    TARVIL_RECORD_FIELD(IMAGE_SECTION_HEADER, PointerToRawData),
    TARVIL_RECORD_FIELD(IMAGE_SECTION_HEADER, PointerToRelocations),
    TARVIL_RECORD_FIELD(IMAGE_SECTION_HEADER, PointerToLinenumbers),
    TARVIL_RECORD_FIELD(IMAGE_SECTION_HEADER, NumberOfRelocations),
    TARVIL_RECORD_FIELD(IMAGE_SECTION_HEADER, NumberOfLinenumbers),
    TARVIL_RECORD_FIELD(IMAGE_SECTION_HEADER, Characteristics),
};
static_assert(InRecordOrder(kSectionHeaderFields, sizeof(IMAGE_SECTION_HEADER)));

// A load configuration holds the fields its own Size covers; the rest read as zero.
inline constexpr RecordField kLoadConfig32Fields[] = {
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, Size),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, TimeDateStamp),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, MajorVersion),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, MinorVersion),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, GlobalFlagsClear),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, GlobalFlagsSet),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, CriticalSectionDefaultTimeout),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, DeCommitFreeBlockThreshold),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, DeCommitTotalFreeThreshold),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, LockPrefixTable),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, MaximumAllocationSize),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, VirtualMemoryThreshold),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, ProcessHeapFlags),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, ProcessAffinityMask),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, CSDVersion),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, Reserved1),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, EditList),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, SecurityCookie),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerTable),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerCount),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardCFCheckFunctionPointer),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardCFDispatchFunctionPointer),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardCFFunctionTable),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardCFFunctionCount),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardFlags),
};
static_assert(InRecordOrder(kLoadConfig32Fields, sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32)));

inline constexpr RecordField kLoadConfig64Fields[] = {
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, Size),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, TimeDateStamp),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, MajorVersion),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, MinorVersion),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, GlobalFlagsClear),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, GlobalFlagsSet),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, CriticalSectionDefaultTimeout),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, DeCommitFreeBlockThreshold),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, DeCommitTotalFreeThreshold),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, LockPrefixTable),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, MaximumAllocationSize),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, VirtualMemoryThreshold),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, ProcessAffinityMask),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, ProcessHeapFlags),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, CSDVersion),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, EditList),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, SecurityCookie),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, SEHandlerTable),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, SEHandlerCount),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, GuardCFCheckFunctionPointer),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, GuardCFDispatchFunctionPointer),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, GuardCFFunctionTable),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, GuardCFFunctionCount),
    TARVIL_RECORD_FIELD(IMAGE_LOAD_CONFIG_DIRECTORY64, GuardFlags),
};
static_assert(InRecordOrder(kLoadConfig64Fields, sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64)));

// The list of a load configuration record's own layout.
template <typename Record>
constexpr std::span<const RecordField> LoadConfigFields() {
  if constexpr (std::is_same_v<Record, IMAGE_LOAD_CONFIG_DIRECTORY32>) {
    return kLoadConfig32Fields;
  } else {
    static_assert(std::is_same_v<Record, IMAGE_LOAD_CONFIG_DIRECTORY64>);
    return kLoadConfig64Fields;
  }
}

inline constexpr RecordField kDebugDirectoryFields[] = {
    TARVIL_RECORD_FIELD(IMAGE_DEBUG_DIRECTORY, Characteristics),
    TARVIL_RECORD_FIELD(IMAGE_DEBUG_DIRECTORY, TimeDateStamp),
    TARVIL_RECORD_FIELD(IMAGE_DEBUG_DIRECTORY, MajorVersion),
    TARVIL_RECORD_FIELD(IMAGE_DEBUG_DIRECTORY, MinorVersion),
    TARVIL_RECORD_FIELD(IMAGE_DEBUG_DIRECTORY, Type),
    TARVIL_RECORD_FIELD(IMAGE_DEBUG_DIRECTORY, SizeOfData),
    TARVIL_RECORD_FIELD(IMAGE_DEBUG_DIRECTORY, AddressOfRawData),
    TARVIL_RECORD_FIELD(IMAGE_DEBUG_DIRECTORY, PointerToRawData),
};
static_assert(InRecordOrder(kDebugDirectoryFields, sizeof(IMAGE_DEBUG_DIRECTORY)));

inline constexpr RecordField kWinCertificateFields[] = {
    TARVIL_RECORD_FIELD(WIN_CERTIFICATE, dwLength),
    TARVIL_RECORD_FIELD(WIN_CERTIFICATE, wRevision),
    TARVIL_RECORD_FIELD(WIN_CERTIFICATE, wCertificateType),
};
static_assert(InRecordOrder(kWinCertificateFields, sizeof(WIN_CERTIFICATE)));

inline constexpr RecordField kExportDirectoryFields[] = {
    TARVIL_RECORD_FIELD(IMAGE_EXPORT_DIRECTORY, Characteristics),
    TARVIL_RECORD_FIELD(IMAGE_EXPORT_DIRECTORY, TimeDateStamp),
    TARVIL_RECORD_FIELD(IMAGE_EXPORT_DIRECTORY, MajorVersion),
    TARVIL_RECORD_FIELD(IMAGE_EXPORT_DIRECTORY, MinorVersion),
    TARVIL_RECORD_FIELD(IMAGE_EXPORT_DIRECTORY, Name),
    TARVIL_RECORD_FIELD(IMAGE_EXPORT_DIRECTORY, Base),
    TARVIL_RECORD_FIELD(IMAGE_EXPORT_DIRECTORY, NumberOfFunctions),
    TARVIL_RECORD_FIELD(IMAGE_EXPORT_DIRECTORY, NumberOfNames),
    TARVIL_RECORD_FIELD(IMAGE_EXPORT_DIRECTORY, AddressOfFunctions),
    TARVIL_RECORD_FIELD(IMAGE_EXPORT_DIRECTORY, AddressOfNames),
    TARVIL_RECORD_FIELD(IMAGE_EXPORT_DIRECTORY, AddressOfNameOrdinals),
};
static_assert(InRecordOrder(kExportDirectoryFields, sizeof(IMAGE_EXPORT_DIRECTORY)));

inline constexpr RecordField kDelayLoadDescriptorFields[] = {
    TARVIL_RECORD_FIELD(IMAGE_DELAYLOAD_DESCRIPTOR, Attributes),
    TARVIL_RECORD_FIELD(IMAGE_DELAYLOAD_DESCRIPTOR, DllNameRVA),
    TARVIL_RECORD_FIELD(IMAGE_DELAYLOAD_DESCRIPTOR, ModuleHandleRVA),
    TARVIL_RECORD_FIELD(IMAGE_DELAYLOAD_DESCRIPTOR, ImportAddressTableRVA),
    TARVIL_RECORD_FIELD(IMAGE_DELAYLOAD_DESCRIPTOR, ImportNameTableRVA),
    TARVIL_RECORD_FIELD(IMAGE_DELAYLOAD_DESCRIPTOR, BoundImportAddressTableRVA),
    TARVIL_RECORD_FIELD(IMAGE_DELAYLOAD_DESCRIPTOR, UnloadInformationTableRVA),
    TARVIL_RECORD_FIELD(IMAGE_DELAYLOAD_DESCRIPTOR, TimeDateStamp),
};
static_assert(InRecordOrder(kDelayLoadDescriptorFields, sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)));

inline constexpr RecordField kTlsDirectory32Fields[] = {
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY32, StartAddressOfRawData),
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY32, EndAddressOfRawData),
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY32, AddressOfIndex),
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY32, AddressOfCallBacks),
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY32, SizeOfZeroFill),
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY32, Characteristics),
};
static_assert(InRecordOrder(kTlsDirectory32Fields, sizeof(IMAGE_TLS_DIRECTORY32)));

inline constexpr RecordField kTlsDirectory64Fields[] = {
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY64, StartAddressOfRawData),
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY64, EndAddressOfRawData),
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY64, AddressOfIndex),
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY64, AddressOfCallBacks),
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY64, SizeOfZeroFill),
    TARVIL_RECORD_FIELD(IMAGE_TLS_DIRECTORY64, Characteristics),
};
static_assert(InRecordOrder(kTlsDirectory64Fields, sizeof(IMAGE_TLS_DIRECTORY64)));

// The CLR header; its data directories are fields of 8 bytes, VirtualAddress in the low half.
inline constexpr RecordField kCor20HeaderFields[] = {
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, cb),
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, MajorRuntimeVersion),
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, MinorRuntimeVersion),
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, MetaData),
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, Flags),
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, EntryPointToken),
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, Resources),
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, StrongNameSignature),
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, CodeManagerTable),
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, VTableFixups),
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, ExportAddressTableJumps),
    TARVIL_RECORD_FIELD(IMAGE_COR20_HEADER, ManagedNativeHeader),
};
static_assert(InRecordOrder(kCor20HeaderFields, sizeof(IMAGE_COR20_HEADER)));

}  // namespace platform
