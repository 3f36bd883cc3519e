// The fact readers' images: cross-check cases and worst cases.
#include "tests/support/fact_images.h"

#include <algorithm>

#include "signing/signature_reader.h"
#include "tests/support/certificate_table_builder.h"
#include "tests/support/clr_builder.h"
#include "tests/support/debug_directory_builder.h"
#include "tests/support/delay_import_builder.h"
#include "tests/support/export_table_builder.h"
#include "tests/support/rich_header_builder.h"
#include "tests/support/signature_blob_builder.h"
#include "tests/support/tls_builder.h"

namespace tarvil::test {
namespace {

constexpr std::array<std::uint8_t, 16> kGuid = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                                0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// A code section at RVA 0x1000, raw data at 0x400..0x600.
PeImageBuilder WithCode(PeImageBuilder image) {
  image.AddSection({".text", 0x1000, 0x80, 0x400, 0x200, 0x60000020, Bytes(0x80, 0xC3)});
  return image;
}

FactImage Image(std::string name, const PeImageBuilder& image) {
  return {std::move(name), image.Build(), {}};
}

FactImage DebugImage(std::string name, PeImageBuilder image,
                     const std::vector<DebugEntrySpec>& entries,
                     std::optional<std::uint32_t> directory_size = std::nullopt) {
  DebugDirectoryBuilder debug(0x2000, 0x600);
  for (const DebugEntrySpec& entry : entries) debug.AddEntry(entry);
  image = WithCode(std::move(image));
  debug.AddTo(image, directory_size);
  return Image(std::move(name), image);
}

FactImage ImportImage(std::string name, bool pe32_plus, std::vector<ImportedDll> dlls) {
  PeImageBuilder image = WithCode(pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32());
  ImportTableBuilder imports(0x3000, pe32_plus);
  for (const ImportedDll& dll : dlls) imports.AddDll(dll);
  imports.AddTo(image);
  return {std::move(name), image.Build(), std::move(dlls)};
}

std::vector<ImportThunk> Ordinals(std::initializer_list<std::uint16_t> ordinals) {
  std::vector<ImportThunk> thunks;
  for (const std::uint16_t ordinal : ordinals) thunks.push_back(ImportThunk::ByOrdinal(ordinal));
  return thunks;
}

}  // namespace

std::vector<FactImage> FactImages() {
  std::vector<FactImage> images;

  DebugEntrySpec rsds;
  rsds.time_date_stamp = 0x61234567;
  rsds.codeview = CodeViewSpec{true, kGuid, 0, 7, "D:\\a\\b\\release\\tool.pdb"};
  DebugEntrySpec pogo;
  pogo.type = 13;
  pogo.data = Bytes(20, 0x11);
  DebugEntrySpec repro;
  repro.type = 16;
  repro.time_date_stamp = 0xDEADBEEF;
  images.push_back(DebugImage("debug_rsds64.exe", PeImageBuilder::Pe32Plus(), {rsds, pogo, repro}));

  DebugEntrySpec nb10;
  nb10.codeview = CodeViewSpec{false, {}, 0x3B000000, 2, "old\\tool.pdb"};
  DebugEntrySpec misc;
  misc.type = 4;
  misc.data = Bytes(16, 0);
  DebugEntrySpec unnamed;
  unnamed.type = 17;
  images.push_back(DebugImage("debug_nb10_32.exe", PeImageBuilder::Pe32(), {nb10, misc, unnamed}));

  // An unterminated path claiming 4 GiB, running to the end of the file.
  DebugEntrySpec huge;
  huge.codeview = CodeViewSpec{true, kGuid, 0, 1, "unterminated", false};
  huge.size_of_data = 0xFFFFFFFF;
  images.push_back(DebugImage("debug_4gib.exe", PeImageBuilder::Pe32Plus(), {huge}));

  // A path longer than the read limit, and a record shorter than its path.
  DebugEntrySpec long_path;
  long_path.codeview = CodeViewSpec{true, kGuid, 0, 1, std::string(5000, 'x'), false};
  DebugEntrySpec short_record;
  short_record.codeview = CodeViewSpec{true, kGuid, 0, 1, "cut.pdb"};
  short_record.size_of_data = 24 + 3;
  images.push_back(
      DebugImage("debug_paths64.exe", PeImageBuilder::Pe32Plus(), {long_path, short_record}));

  // A size that is no multiple of 28, and an entry whose data lies outside the file.
  DebugEntrySpec outside;
  outside.pointer_to_raw_data = 0x7FFFFF00;
  outside.size_of_data = 0x40;
  outside.type = 2;
  images.push_back(
      DebugImage("debug_odd_size32.exe", PeImageBuilder::Pe32(), {rsds, outside}, 2 * 28 + 9));

  {
    PeImageBuilder image = WithCode(PeImageBuilder::Pe32());
    image.NtHeadersAt(0x100);
    Bytes bytes = image.Build();
    WriteRichHeader(bytes, {0x80, {{0x0104, 0x7809, 12}, {0x00FF, 0x7809, 1}, {1, 0, 45}}});
    images.push_back({"rich32.exe", bytes, {}});
  }
  {
    PeImageBuilder image = WithCode(PeImageBuilder::Pe32Plus());
    image.NtHeadersAt(0x100);
    Bytes bytes = image.Build();
    WriteRichHeader(bytes, {0x80, {{0x0105, 0x7A46, 3}, {0x0093, 0x7A46, 30}}, 0x12345678});
    images.push_back({"rich_wrong_key64.exe", bytes, {}});
  }

  {
    PeImageBuilder image = WithCode(PeImageBuilder::Pe32Plus());
    AddCertificateTable(image, 0x600,
                        {{0x0200, 0x0002, Bytes(0x35, 0x30)}, {0x0100, 0x0001, Bytes(9, 0x31)}});
    image.Patch(0x660, Bytes(0x21, 0xAA));  // bytes behind the table
    images.push_back(Image("signed64.exe", image));
  }
  {
    PeImageBuilder image = WithCode(PeImageBuilder::Pe32());
    AddCertificateTable(image, 0x600, {{0x0200, 0x0002, Bytes(0x18, 0x30), 0x400}});
    images.push_back(Image("cert_past_table32.exe", image));
  }
  {
    // A signature with a counter-signature and nested ones, and one of hostile counts.
    PeImageBuilder image = WithCode(PeImageBuilder::Pe32Plus());
    const Bytes nested = SignatureBlob({.digest_oid = "1.3.14.3.2.26", .digest = Bytes(20, 7)});
    AddCertificateTable(image, 0x600,
                        {{0x0200, 0x0002,
                          SignatureBlob({.certificates = 2,
                                         .signers = 2,
                                         .nested = {nested, NestedSignatureChain(6)},
                                         .name = {'T', 0xC3, 0xA9, '"', '\\', 0x1B},
                                         .counter_signature_time = "260104120000Z"})},
                         {0x0200, 0x0002, SignatureBlob({.certificates = 2000, .signers = 100})},
                         {0x0200, 0x0002, Bytes(0x20, 0x30)}});
    images.push_back(Image("signatures64.exe", image));
  }
  {
    PeImageBuilder image = WithCode(PeImageBuilder::Pe32());
    image.Patch(0x600, Bytes(0x123, 0x5A));
    images.push_back(Image("overlay32.exe", image));
  }

  images.push_back(ImportImage(
      "imports_names64.dll", true,
      {{"KERNEL32.dll", {ImportThunk::ByName("ExitProcess"), ImportThunk::ByName("GetStdHandle")}},
       {"User32.DLL", {ImportThunk::ByName("MessageBoxW")}},
       {"mscomctl.OCX", {ImportThunk::ByName("DllGetClassObject")}},
       {"ntoskrnl.exe", {ImportThunk::ByName("IoCreateDevice")}},
       {"hal.SYS", {ImportThunk::ByName("KeGetCurrentIrql")}},
       {"msvcrt.dll.dll", {ImportThunk::ByName("printf")}}}));
  images.push_back(
      ImportImage("imports_ordinals32.exe", false,
                  {{"WS2_32.dll", Ordinals({1, 3, 9, 23, 52, 111, 115, 116, 151, 500})},
                   {"wsock32.dll", Ordinals({1, 2, 3, 9, 13, 23, 57, 101, 116})},
                   {"OLEAUT32.dll", Ordinals({2, 4, 6, 7, 8, 9, 146, 147, 200, 411})},
                   {"ws2_32", Ordinals({3})},
                   {"custom.dll", Ordinals({1, 77, 65535})}}));
  // Ordinals where pefile's tables and the DLLs' exports name different functions.
  images.push_back(ImportImage("imports_disputed64.exe", true,
                               {{"wsock32.dll", Ordinals({10, 11, 12, 30})},
                                {"ws2_32.dll", Ordinals({24, 27, 100})},
                                {"oleaut32.dll", Ordinals({144, 145, 151, 300, 301})}}));
  // Names with characters pefile does not take for function or DLL names.
  images.push_back(ImportImage(
      "imports_odd_names64.exe", true,
      {{"kernel32.dll", {ImportThunk::ByName("Exit-Process"), ImportThunk::ByName("GetTickCount")}},
       {"odd name.dll", {ImportThunk::ByName("f")}}}));
  return images;
}

Bytes WorstDebugDirectory(std::uint64_t file_size) {
  // Entries fill the section; every one points at one path of 8 KiB without a terminator.
  constexpr std::uint32_t kPath = 8192;
  const auto room = static_cast<std::uint32_t>(file_size - 0x400 - kPath);
  const std::uint32_t entries = room / 28;
  Bytes section(std::size_t{entries} * 28 + kPath, 'p');
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t at = std::size_t{i} * 28;
    Store32(section, at + 0, 0);
    Store32(section, at + 4, 0);
    Store32(section, at + 8, 0);
    Store32(section, at + 12, 2);  // CODEVIEW
    Store32(section, at + 16, 0xFFFFFFFF);
    Store32(section, at + 20, 0x1000 + entries * 28);
    Store32(section, at + 24, 0x400 + entries * 28);
  }
  Store32(section, std::size_t{entries} * 28, 0x53445352);  // "RSDS"
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  image.AddTable(6, {".rdata", 0x1000, 0, 0x400, 0, 0x40000040, std::move(section)}, entries * 28);
  return image.Build();
}

Bytes WorstRichHeader(std::uint64_t file_size) {
  const auto nt_offset = static_cast<std::uint32_t>((file_size - 0x200) / 8 * 8);
  Bytes image = PeImageBuilder::Pe32Plus().NtHeadersAt(nt_offset).Build();
  std::vector<RichEntrySpec> entries((nt_offset - 0x80 - 16 - 8) / 8, {0x0104, 0x7809, 31});
  WriteRichHeader(image, {0x80, entries});
  return image;
}

namespace {

// The largest blob of `spec` with as many certificates as fit in the size parsed.
Bytes FullSignatureBlob(SignatureBlobSpec spec) {
  const std::uint64_t each = MinimalCertificate(1, spec.name).size() + 2;
  spec.certificates = (kSignatureBlobLimit - 512) / each;
  Bytes blob = SignatureBlob(spec);
  while (blob.size() > kSignatureBlobLimit) {
    spec.certificates -= spec.certificates / 64 + 1;
    blob = SignatureBlob(spec);
  }
  return blob;
}

}  // namespace

Bytes WorstSignatures(std::uint64_t file_size) {
  Bytes escaped;  // each byte escaped as three characters: the longest name within the limit
  while (3 * escaped.size() + 8 < kSignatureTextLimit) escaped.insert(escaped.end(), {0xC3, 0xA9});
  const Bytes certificates = FullSignatureBlob({});
  const Bytes names = FullSignatureBlob({.name = escaped});
  const std::uint64_t parsed = 2 * (certificates.size() + names.size()) + 5 * 16;
  const std::uint64_t rest = file_size > 0x600 + parsed + 16 ? file_size - 0x600 - parsed - 16 : 0;
  PeImageBuilder image = WithCode(PeImageBuilder::Pe32Plus());
  AddCertificateTable(image, 0x600,
                      {{0x0200, 0x0002, Bytes(static_cast<std::size_t>(rest), 0x30)},
                       {0x0200, 0x0002, certificates},
                       {0x0200, 0x0002, certificates},
                       {0x0200, 0x0002, names},
                       {0x0200, 0x0002, names}});
  return image.Build();
}

Bytes WorstCertificateTable(std::uint64_t file_size) {
  PeImageBuilder image = WithCode(PeImageBuilder::Pe32Plus());
  const std::vector<CertificateSpec> entries(static_cast<std::size_t>((file_size - 0x600) / 8),
                                             CertificateSpec{});
  AddCertificateTable(image, 0x600, entries);
  return image.Build();
}

Bytes WorstSectionTable(std::uint64_t file_size) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  const std::uint64_t table = image.SectionTableOffset();
  const std::uint64_t count = std::min<std::uint64_t>((file_size - table - 64) / 40, 0xFFFF);
  image.NumberOfSections(static_cast<std::uint16_t>(count));
  const auto certificate_offset = static_cast<std::uint32_t>((table + 40 * count + 7) / 8 * 8);
  AddCertificateTable(image, certificate_offset, {{0x0200, 0x0002, Bytes(16, 0x30)}});
  image.TruncateAt(file_size);
  return image.Build();
}

Bytes ImageWithEveryDirectory(bool pe32_plus, bool rva_based_delay_imports) {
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

}  // namespace tarvil::test
