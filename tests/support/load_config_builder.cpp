// Load configuration records of either layout.
#include "tests/support/load_config_builder.h"

namespace tarvil::test {
namespace {

void PutWord(Bytes& bytes, bool pe32_plus, std::uint64_t value) {
  if (pe32_plus) {
    Put64(bytes, value);
  } else {
    Put32(bytes, static_cast<std::uint32_t>(value));
  }
}

}  // namespace

Bytes LoadConfigRecord(bool pe32_plus, const LoadConfigValues& values) {
  Bytes bytes;
  const std::uint32_t whole =
      values.control_flow_guard ? (pe32_plus ? 148u : 92u) : (pe32_plus ? 112u : 72u);
  Put32(bytes, values.Size != 0 ? values.Size : whole);
  Put32(bytes, values.TimeDateStamp);
  Put16(bytes, values.MajorVersion);
  Put16(bytes, values.MinorVersion);
  Put32(bytes, values.GlobalFlagsClear);
  Put32(bytes, values.GlobalFlagsSet);
  Put32(bytes, values.CriticalSectionDefaultTimeout);
  PutWord(bytes, pe32_plus, values.DeCommitFreeBlockThreshold);
  PutWord(bytes, pe32_plus, values.DeCommitTotalFreeThreshold);
  PutWord(bytes, pe32_plus, values.LockPrefixTable);
  PutWord(bytes, pe32_plus, values.MaximumAllocationSize);
  PutWord(bytes, pe32_plus, values.VirtualMemoryThreshold);
  // The two layouts hold these two fields in opposite order.
  if (pe32_plus) {
    Put64(bytes, values.ProcessAffinityMask);
    Put32(bytes, values.ProcessHeapFlags);
  } else {
    Put32(bytes, values.ProcessHeapFlags);
    Put32(bytes, static_cast<std::uint32_t>(values.ProcessAffinityMask));
  }
  Put16(bytes, values.CSDVersion);
  Put16(bytes, values.Reserved1);
  PutWord(bytes, pe32_plus, values.EditList);
  PutWord(bytes, pe32_plus, values.SecurityCookie);
  PutWord(bytes, pe32_plus, values.SEHandlerTable);
  PutWord(bytes, pe32_plus, values.SEHandlerCount);
  if (values.control_flow_guard) {
    PutWord(bytes, pe32_plus, values.GuardCFCheckFunctionPointer);
    PutWord(bytes, pe32_plus, values.GuardCFDispatchFunctionPointer);
    PutWord(bytes, pe32_plus, values.GuardCFFunctionTable);
    PutWord(bytes, pe32_plus, values.GuardCFFunctionCount);
    Put32(bytes, values.GuardFlags);
  }
  return bytes;
}

PeImageBuilder& AddLoadConfig(PeImageBuilder& builder, const Bytes& record, std::uint32_t rva,
                              std::uint32_t directory_size) {
  SectionSpec section;
  section.name = ".rdata";
  section.virtual_address = rva;
  section.characteristics = 0x40000040;
  section.data = record;
  return builder.AddTable(10, section, directory_size);
}

}  // namespace tarvil::test
