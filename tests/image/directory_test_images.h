// Builder images holding all four directories the directory readers read, for the cross-checks.
#pragma once

#include <string>
#include <vector>

#include "tests/support/clr_builder.h"
#include "tests/support/delay_import_builder.h"
#include "tests/support/export_table_builder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/tls_builder.h"

namespace tarvil::test {

struct NamedImage {
  std::string name;
  Bytes bytes;
};

// An image of either layout with exports (names given out of ordinal order, an entry with two
// names, a forwarder, one by ordinal only, a gap), delay imports in the given form, two TLS
// callbacks and a CLR header.
inline Bytes ImageWithEveryDirectory(bool pe32_plus, bool rva_based_delay_imports) {
  PeImageBuilder image = pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
  const std::uint64_t base = pe32_plus ? 0x180000000ull : 0x10000000;
  image.Optional(OptionalField::kImageBase, base);
  image.Characteristics(0x2102);  // a DLL

  ExportTableBuilder exports(0x3000);
  exports.DllName("every.dll")
      .Base(1)
      .TimeDateStamp(0x5F5E1000)
      .Function(0, 0x1000)
      .Function(1, 0x1010)
      .Forwarder(2, "KERNEL32.Sleep")
      .Function(4, 0x1030)
      .Name("Zeta", 0)
      .Name("Alpha", 1)
      .Name("Sleep", 2)
      .Name("Beta", 1);
  exports.AddTo(image);

  // The old form's 32-bit fields reach a PE32+ image only when it lies below 4 GiB.
  const std::uint64_t delay_base = rva_based_delay_imports ? 0 : base;
  DelayImportBuilder delay(0x4000, pe32_plus, rva_based_delay_imports, delay_base);
  delay.AddDll(
      {.name = "USER32.dll",
       .functions = {ImportThunk::ByName("MessageBoxA", 0x1F1), ImportThunk::ByOrdinal(5)}});
  delay.AddDll({.name = "SHELL32.dll", .functions = {ImportThunk::ByName("ShellExecuteW", 0x12)}});
  delay.AddTo(image);

  TlsValues tls;
  tls.StartAddressOfRawData = base + 0x7000;
  tls.EndAddressOfRawData = base + 0x7008;
  tls.AddressOfIndex = base + 0x7100;
  tls.Characteristics = 0x00300000;
  tls.callbacks = {base + 0x1040, base + 0x1050};
  AddTls(image, tls, 0x6000);

  ClrValues clr;
  clr.Flags = 0x0000000B;
  AddClr(image, clr, 0x2000);

  SectionSpec data;  // what the TLS addresses point at
  data.name = ".data";
  data.virtual_address = 0x7000;
  data.data = Bytes(0x200, 0);
  image.AddSection(data);
  return image.Build();
}

inline std::vector<NamedImage> DirectoryTestImages() {
  return {{"every64.dll", ImageWithEveryDirectory(true, true)},
          {"every32.dll", ImageWithEveryDirectory(false, true)},
          {"every32va.dll", ImageWithEveryDirectory(false, false)}};
}

}  // namespace tarvil::test
