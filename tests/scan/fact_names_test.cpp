// The names the fact parts give: every problem kind, table, CodeView format and path end read
// back from the object of an image that gives it, and the published names of values and flags.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/delay_import_directory.h"
#include "image/tls_directory.h"
#include "scan/image_signatures.h"
#include "signing/signature_reader.h"
#include "tests/scan/scan_test_support.h"
#include "tests/support/certificate_table_builder.h"
#include "tests/support/clr_builder.h"
#include "tests/support/debug_directory_builder.h"
#include "tests/support/delay_import_builder.h"
#include "tests/support/export_table_builder.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/rich_header_builder.h"
#include "tests/support/signature_blob_builder.h"
#include "tests/support/tls_builder.h"

namespace tarvil::test {
namespace {

// Large enough that no list is cut before the problems behind it: some images hold a reader's
// whole limit of entries.
constexpr std::uint64_t kWholeObject = std::uint64_t{1} << 30;

// The names at `pointer` in the object, one string: a name as it stands; the elements of an
// array of names, or of problems as "kind" or "kind/table", separated by blanks; "<none>" when
// nothing is there.
std::string NamesAt(const rapidjson::Document& object, const std::string& pointer) {
  const rapidjson::Value* value = rapidjson::Pointer(pointer.c_str()).Get(object);
  const auto text = [](const rapidjson::Value& name) {
    return name.IsString() ? std::string(name.GetString(), name.GetStringLength()) : "<no text>";
  };
  if (value == nullptr) return "<none>";
  if (!value->IsArray()) return text(*value);
  std::string names;
  for (const rapidjson::Value& element : value->GetArray()) {
    if (!names.empty()) names += ' ';
    if (!element.IsObject()) {
      names += text(element);
      continue;
    }
    names += text(element["kind"]);
    if (element.HasMember("table")) {
      names += '/';
      names += text(element["table"]);
    }
  }
  return names;
}

// The builders' images with the places the readers' tests give them.
constexpr std::uint32_t kExportRva = 0x3000;
constexpr std::uint32_t kDebugRva = 0x1000;
constexpr std::uint32_t kDebugRaw = 0x400;
constexpr std::uint64_t kFirstRaw = 0x400;  // the first section's data
constexpr std::uint32_t kClrRva = 0x2000;
constexpr std::uint64_t kImageBase64 = 0x140000000;

Bytes DelayImportsInNoSection() {
  PeImageBuilder image = PeImageBuilder::Pe32();
  image.DataDirectory(13, 0x90000, 64);
  return image.Build();
}

Bytes ExportImage(
    const std::function<void(ExportTableBuilder&)>& shape,
    const std::function<void(PeImageBuilder&, const ExportTableBuilder&)>& damage =
        [](PeImageBuilder&, const ExportTableBuilder&) {}) {
  ExportTableBuilder table(kExportRva);
  table.Function(0, 0x1000).Name("A", 0);
  shape(table);
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  table.AddTo(image);
  damage(image, table);
  return image.Build();
}

Bytes TlsImage(
    std::optional<std::uint64_t> address_of_callbacks,
    const std::function<void(PeImageBuilder&)>& damage = [](PeImageBuilder&) {}) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  TlsValues values;
  values.AddressOfCallBacks = address_of_callbacks;
  values.callbacks = {kImageBase64 + 0x1000};
  AddTls(image, values);
  damage(image);
  return image.Build();
}

Bytes TlsCallbacks(bool pe32_plus, std::size_t count, bool terminated) {
  PeImageBuilder image = pe32_plus ? PeImageBuilder::Pe32Plus() : PeImageBuilder::Pe32();
  TlsValues values;
  values.callbacks =
      std::vector<std::uint64_t>(count, pe32_plus ? kImageBase64 + 0x1000 : 0x401000);
  values.terminated = terminated;
  AddTls(image, values, 0x6000, !terminated);
  return image.Build();
}

// A CodeView entry and an empty one, then `damage`.
Bytes DebugImage(const std::function<void(PeImageBuilder&)>& damage) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  DebugDirectoryBuilder debug(kDebugRva, kDebugRaw);
  DebugEntrySpec entry;
  entry.codeview = CodeViewSpec{true, {}, 0, 1, "a.pdb"};
  debug.AddEntry(entry).AddEntry(DebugEntrySpec{}).AddTo(image);
  damage(image);
  return image.Build();
}

Bytes DebugEntryLimit() {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  SectionSpec section{".rdata", kDebugRva, 0, kDebugRaw, 0, 0x40000040, Bytes(28 * 2000, 0)};
  image.AddTable(6, section);
  return image.Build();
}

// One entry of `spec`, its record followed by bytes that are no path; cut there when asked.
Bytes CodeViewImage(const DebugEntrySpec& spec, bool cut_after_record = false) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  DebugDirectoryBuilder debug(kDebugRva, kDebugRaw);
  debug.AddEntry(spec).AddTo(image);
  if (spec.codeview) {
    const std::uint64_t record_end = debug.DataOffset(0) + CodeViewRecord(*spec.codeview).size();
    image.Patch(record_end, {'X', 'Y', 'Z'});
    if (cut_after_record) image.TruncateAt(record_end);
  }
  return image.Build();
}

DebugEntrySpec CodeView(bool rsds, std::string path, bool terminated = true,
                        std::optional<std::uint32_t> size_of_data = std::nullopt) {
  DebugEntrySpec entry;
  entry.codeview = CodeViewSpec{rsds, {}, 0, 1, std::move(path), terminated};
  entry.size_of_data = size_of_data;
  return entry;
}

DebugEntrySpec OtherCodeView() {
  DebugEntrySpec entry;
  entry.data = {'R', 'S', 'D', 'T', 0, 0, 0, 0};
  return entry;
}

Bytes DebugTypes(const std::vector<std::uint32_t>& types) {
  PeImageBuilder image = PeImageBuilder::Pe32();
  DebugDirectoryBuilder debug(kDebugRva, kDebugRaw);
  for (const std::uint32_t type : types) {
    DebugEntrySpec entry;
    entry.type = type;
    entry.data = Bytes(8, 0);
    debug.AddEntry(entry);
  }
  debug.AddTo(image);
  return image.Build();
}

Bytes ClrImage(const std::function<void(ClrValues&)>& change, bool exact_raw_size = false) {
  ClrValues values;
  change(values);
  PeImageBuilder image = PeImageBuilder::Pe32();
  AddClr(image, values, kClrRva, exact_raw_size);
  return image.Build();
}

Bytes UnreachableClr(const std::function<void(PeImageBuilder&)>& damage) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  AddClr(image, {});
  damage(image);
  return image.Build();
}

Bytes RichImage(const std::function<void(Bytes&)>& write) {
  Bytes image = PeImageBuilder::Pe32().NtHeadersAt(0x200).Build();
  write(image);
  return image;
}

const std::vector<RichEntrySpec> kTwoRichEntries = {{1, 2, 3}, {4, 5, 6}};

// An image with one section of raw data at 0x400..0x600, and `place` adding the table.
Bytes CertificateImage(const std::function<void(PeImageBuilder&)>& place) {
  PeImageBuilder image = PeImageBuilder::Pe32Plus();
  image.AddSection({".text", 0x1000, 0x100, 0, 0, 0x60000020, Bytes(0x100, 0xC3)});
  place(image);
  return image.Build();
}

const Bytes kSignature(24, 0x30);

Bytes CertificateTypes(const std::vector<std::uint16_t>& types) {
  std::vector<CertificateSpec> entries;
  for (const std::uint16_t type : types) entries.push_back({0x200, type, kSignature});
  return CertificateImage(
      [&](PeImageBuilder& image) { AddCertificateTable(image, 0x600, entries); });
}

// An image whose certificate table holds these PKCS#7 entries.
Bytes SignatureImage(const std::vector<Bytes>& blobs) {
  std::vector<CertificateSpec> entries;
  for (const Bytes& blob : blobs) entries.push_back({0x200, 2, blob});
  return CertificateImage(
      [&](PeImageBuilder& image) { AddCertificateTable(image, 0x600, entries); });
}

Bytes SignedImage(const SignatureBlobSpec& spec) { return SignatureImage({SignatureBlob(spec)}); }

// Four entries whose certificates' names, escaped, pass what the scan holds of all signatures.
Bytes SignaturesPastWhatIsHeld() {
  Bytes name;
  for (int i = 0; i < 680; ++i) name.insert(name.end(), {0xC3, 0xA9});
  const SignatureBlobSpec spec{.certificates = 28, .name = name};
  const Bytes nested = SignatureBlob(spec);
  SignatureBlobSpec outer = spec;
  outer.nested = {nested, nested};
  return SignatureImage(std::vector<Bytes>(4, SignatureBlob(outer)));
}

struct NameCase {
  const char* what;
  std::string pointer;   // where the names stand in the object
  std::string expected;  // as NamesAt gives them
  Bytes image;
};

// Every name of every enum table the parts write, each from an image that gives it, with the
// problems' whole list: two names swapped in a table make one of these images read the other.
std::vector<NameCase> EnumNameCases() {
  return {
      {"an export directory in no section", "/pe/exports/problems", "not_in_section/directory",
       ExportImage([](ExportTableBuilder&) {},
                   [](PeImageBuilder& image, const ExportTableBuilder& table) {
                     image.DataDirectory(0, 0x90000, table.DirectorySize());
                   })},
      {"an export record cut by the end of the file", "/pe/exports/problems",
       "past_end_of_file/directory",
       ExportImage([](ExportTableBuilder&) {},
                   [](PeImageBuilder& image, const ExportTableBuilder&) {
                     image.TruncateAt(kFirstRaw + 39);
                   })},
      {"export counts of 2^32-1", "/pe/exports/problems",
       "past_end_of_file/address_table past_end_of_file/name_pointer_table "
       "past_end_of_file/ordinal_table past_address_table/ordinal_table",
       ExportImage([](ExportTableBuilder& table) {
         table.overrides.NumberOfFunctions = 0xFFFFFFFFu;
         table.overrides.NumberOfNames = 0xFFFFFFFFu;
       })},
      {"an export address table in no section", "/pe/exports/problems",
       "not_in_section/address_table past_address_table/ordinal_table",
       ExportImage(
           [](ExportTableBuilder& table) { table.overrides.AddressOfFunctions = 0x90000; })},
      {"export ordinals past the address table", "/pe/exports/problems",
       "past_address_table/ordinal_table",
       ExportImage([](ExportTableBuilder& table) { table.Name("B", 7); })},
      {"export tables past the reader's limits", "/pe/exports/problems",
       "past_limit/address_table past_limit/name_pointer_table past_limit/ordinal_table",
       ExportTablesPastTheLimits(kExportRva).bytes},

      {"a delay-load directory in no section", "/pe/delay_imports/problems", "not_in_section",
       DelayImportsInNoSection()},
      {"delay-load descriptors without terminator", "/pe/delay_imports/problems",
       "descriptors_past_end_of_file", RepeatedDelayDescriptors(3, 2, EndsTheFile::kDescriptors)},
      {"more delay-load descriptors than the limit", "/pe/delay_imports/problems",
       "descriptors_past_limit", RepeatedDelayDescriptors(5000, 1, EndsTheFile::kDescriptors)},
      {"a delay-load name table without end", "/pe/delay_imports/problems",
       "name_table_past_end_of_file", RepeatedDelayDescriptors(1, 100, EndsTheFile::kNameTable)},
      {"a delay-load name table longer than the limit", "/pe/delay_imports/problems",
       "functions_past_limit",
       RepeatedDelayDescriptors(1, static_cast<std::uint32_t>(kDelayImportFunctionLimit) + 1,
                                EndsTheFile::kNameTable)},

      {"a TLS directory in no section", "/pe/tls/problems", "not_in_section",
       TlsImage(std::nullopt, [](PeImageBuilder& image) { image.DataDirectory(9, 0x90000, 40); })},
      {"a TLS record cut by the end of the file", "/pe/tls/problems", "past_end_of_file",
       TlsImage(std::nullopt, [](PeImageBuilder& image) { image.TruncateAt(kFirstRaw + 39); })},
      {"TLS callbacks below ImageBase", "/pe/tls/problems", "callbacks_below_image_base",
       TlsImage(0x1000)},
      {"TLS callbacks 4 GiB above ImageBase", "/pe/tls/problems", "callbacks_outside_image",
       TlsImage(kImageBase64 + 0x100000000ull)},
      {"TLS callbacks in no section", "/pe/tls/problems", "callbacks_not_in_section",
       TlsImage(kImageBase64 + 0x90000)},
      {"TLS callbacks without end", "/pe/tls/problems", "callbacks_past_end_of_file",
       TlsCallbacks(false, 100, false)},
      {"more TLS callbacks than the limit", "/pe/tls/problems", "callbacks_past_limit",
       TlsCallbacks(true, kTlsCallbackLimit + 5, true)},

      {"a debug directory in no section", "/pe/debug/problems", "not_in_section",
       DebugImage([](PeImageBuilder& image) { image.DataDirectory(6, 0x70000, 56); })},
      {"a debug directory size that is no multiple of 28", "/pe/debug/problems",
       "size_not_multiple",
       DebugImage([](PeImageBuilder& image) { image.DataDirectory(6, kDebugRva, 2 * 28 + 5); })},
      {"debug entries past the end of the file", "/pe/debug/problems",
       "data_past_end_of_file codeview_too_short entry_past_end_of_file",
       DebugImage([](PeImageBuilder& image) { image.TruncateAt(kDebugRaw + 40); })},
      {"more debug entries than the limit", "/pe/debug/problems", "entries_past_limit",
       DebugEntryLimit()},
      {"a debug entry's data outside the file", "/pe/debug/problems",
       "data_past_end_of_file codeview_too_short",
       DebugImage([](PeImageBuilder& image) { image.Patch32(kDebugRaw + 24, 0x7FFFFFF0); })},
      {"a CodeView record shorter than its fixed part", "/pe/debug/problems", "codeview_too_short",
       DebugImage([](PeImageBuilder& image) { image.Patch32(kDebugRaw + 16, 20); })},

      {"an RSDS record", "/pe/debug/entries/0/codeview/format", "RSDS",
       CodeViewImage(CodeView(true, "a.pdb"))},
      {"an NB10 record", "/pe/debug/entries/0/codeview/format", "NB10",
       CodeViewImage(CodeView(false, "a.pdb"))},
      {"a record of another signature", "/pe/debug/entries/0/codeview/format", "other",
       CodeViewImage(OtherCodeView())},
      {"a terminated path", "/pe/debug/entries/0/codeview/pdb_path_end", "terminator",
       CodeViewImage(CodeView(false, "a.pdb"))},
      {"a path the record ends", "/pe/debug/entries/0/codeview/pdb_path_end", "record_end",
       CodeViewImage(CodeView(true, "a.pdb", false))},
      {"a path the file ends", "/pe/debug/entries/0/codeview/pdb_path_end", "file_end",
       CodeViewImage(CodeView(true, "a.pdb", false, 0xFFFFFFFF), true)},
      {"a path past the read limit", "/pe/debug/entries/0/codeview/pdb_path_end", "read_limit",
       CodeViewImage(CodeView(true, std::string(5000, 'p'), false))},

      {"a CLR header in no section", "/pe/clr/problems", "not_in_section",
       UnreachableClr([](PeImageBuilder& image) { image.DataDirectory(14, 0x90000, 72); })},
      {"a CLR header cut by the end of the file", "/pe/clr/problems", "past_end_of_file",
       UnreachableClr([](PeImageBuilder& image) { image.TruncateAt(kFirstRaw + 71); })},
      {"CLR metadata in no section", "/pe/clr/problems", "metadata_not_in_section",
       ClrImage([](ClrValues& values) { values.MetaDataRva = 0x90000; })},
      {"a CLR metadata root cut by the end of the file", "/pe/clr/problems",
       "metadata_past_end_of_file",
       ClrImage(
           [](ClrValues& values) {
             values.MetaDataRva = kClrRva + kClrMetadataOffset + 16 + 12 + 4 - 8;
           },
           true)},
      {"a CLR metadata root without BSJB", "/pe/clr/problems", "no_metadata_signature",
       ClrImage([](ClrValues& values) { values.Signature = 0x12345678; })},
      {"a CLR version length of 2^32-1", "/pe/clr/problems", "version_length_past_metadata",
       ClrImage([](ClrValues& values) { values.Length = 0xFFFFFFFFu; })},

      {"a rich header without its start marker", "/pe/rich/problems", "no_start_marker",
       RichImage([](Bytes& image) {
         WriteRichHeader(image, {0x80, kTwoRichEntries, std::nullopt, false, true});
       })},
      {"a rich header whose padding is not zero", "/pe/rich/problems", "padding_not_zero",
       RichImage([](Bytes& image) {
         WriteRichHeader(image, {0x80, kTwoRichEntries, 7, true, true, 9});
       })},
      {"a stray word before the rich header's end marker", "/pe/rich/problems",
       "entries_misaligned", RichImage([](Bytes& image) {
         const std::uint32_t key = WriteRichHeader(image, {0x80, kTwoRichEntries, 0x55});
         Store32(image, 0xA0, 0x1234 ^ key);  // a word where "Rich" was
         Store32(image, 0xA4, 0x68636952u);   // "Rich" one word later
         Store32(image, 0xA8, key);
       })},

      {"a signature too large to parse", "/pe/signatures/problems", "blob_too_large",
       SignatureImage({Bytes(kSignatureBlobLimit + 1, 0x30)})},
      {"no PKCS#7", "/pe/signatures/problems", "not_pkcs7", SignatureImage({kSignature})},
      {"PKCS#7 data", "/pe/signatures/problems", "not_signed_data",
       SignatureImage({DerSequence({DerOid("1.2.840.113549.1.7.1"), Der(0xA0, Der(0x04, {1}))})})},
      {"no DigestInfo", "/pe/signatures/problems", "content_unreadable",
       SignedImage({.without_digest_info = true})},
      {"a digest of 65 bytes", "/pe/signatures/problems", "digest_too_long",
       SignedImage({.digest = Bytes(65, 1)})},
      {"signatures nested too deep", "/pe/signatures/problems", "nesting_too_deep",
       SignatureImage({NestedSignatureChain(kSignatureDepthLimit + 1)})},
      {"more nested signatures than the limit", "/pe/signatures/problems", "signatures_past_limit",
       SignedImage({.nested = std::vector<Bytes>(kSignatureLimit, SignatureBlob({}))})},
      {"more signers than the limit", "/pe/signatures/problems", "signers_past_limit",
       SignedImage({.signers = kSignerLimit + 1})},
      {"more certificates than the limit", "/pe/signatures/problems", "certificates_past_limit",
       SignedImage({.certificates = kSignatureCertificateLimit + 1})},
      {"a name past the text limit", "/pe/signatures/problems",
       "text_too_long text_too_long text_too_long",
       SignedImage({.name = Bytes(kSignatureTextLimit, 'a')})},
      {"a counter-signature without a signing time", "/pe/signatures/problems", "time_unreadable",
       SignedImage({.counter_signature_time = ""})},
      {"more PKCS#7 entries than are read", "/pe/signatures/problems", "entries_past_limit",
       SignatureImage(std::vector<Bytes>(kSignatureEntryLimit + 1, SignatureBlob({})))},
      {"signatures past what is held", "/pe/signatures/problems", "facts_past_limit",
       SignaturesPastWhatIsHeld()},
      {"the signature of MD5", "/pe/signatures/entries/0/digest_algorithm/name", "md5",
       SignedImage({.digest_oid = "1.2.840.113549.2.5"})},
      {"the signature of SHA-1", "/pe/signatures/entries/0/digest_algorithm/name", "sha1",
       SignedImage({.digest_oid = "1.3.14.3.2.26"})},
      {"the signature of SHA-256", "/pe/signatures/entries/0/digest_algorithm/name", "sha256",
       SignedImage({.digest_oid = "2.16.840.1.101.3.4.2.1"})},
      {"the signature of SHA-384", "/pe/signatures/entries/0/digest_algorithm/name", "sha384",
       SignedImage({.digest_oid = "2.16.840.1.101.3.4.2.2"})},
      {"the signature of SHA-512", "/pe/signatures/entries/0/digest_algorithm/name", "sha512",
       SignedImage({.digest_oid = "2.16.840.1.101.3.4.2.3"})},
      {"the signature of another digest", "/pe/signatures/entries/0/digest_algorithm/name", "other",
       SignedImage({.digest_oid = "1.2.3.4.5"})},
      {"a counter-signature", "/pe/signatures/entries/0/signers/0/time_stamp/kind",
       "counter_signature", SignedImage({.counter_signature_time = "260104120000Z"})},
      {"a signer whose certificate has a key no check uses",
       "/pe/signatures/entries/0/signers/0/signature", "unsupported_key",
       SignedImage({.signers = 2})},
      {"a signer without a certificate", "/pe/signatures/entries/0/signers/1/signature",
       "no_certificate", SignedImage({.signers = 2})},
      {"a signer of a digest libcrypto lacks", "/pe/signatures/entries/0/signers/0/signature",
       "unsupported_digest", SignedImage({.digest_oid = "1.2.3.4.5"})},

      {"a certificate table overlapping the headers", "/pe/certificates/problems",
       "table_overlaps_headers", CertificateImage([](PeImageBuilder& image) {
         AddCertificateTable(image, 0x180, {{0x200, 2, kSignature}});
       })},
      {"a certificate directory past the end of the file", "/pe/certificates/problems",
       "table_past_end_of_file entry_past_end_of_file", CertificateImage([](PeImageBuilder& image) {
         AddCertificateTable(image, 0x600, {{0x200, 2, kSignature}}, 0x10000);
       })},
      {"a dwLength of zero", "/pe/certificates/problems", "length_too_small",
       CertificateImage([](PeImageBuilder& image) {
         AddCertificateTable(image, 0x600, {{0x200, 2, kSignature, 0}});
       })},
      {"a dwLength past the directory", "/pe/certificates/problems",
       "length_past_table entry_past_end_of_file", CertificateImage([](PeImageBuilder& image) {
         AddCertificateTable(image, 0x600, {{0x200, 2, kSignature, 0x1000}});
       })},
      {"bytes left over behind the last certificate", "/pe/certificates/problems", "trailing_bytes",
       CertificateImage([](PeImageBuilder& image) {
         AddCertificateTable(image, 0x600, {{0x200, 2, kSignature}}, 0x24);
         image.Patch32(0x620, 0);
       })},
      {"more certificates than the limit", "/pe/certificates/problems", "entries_past_limit",
       CertificateImage([](PeImageBuilder& image) {
         AddCertificateTable(image, 0x600,
                             std::vector<CertificateSpec>(1500, CertificateSpec{0x200, 9, {}}));
       })},
  };
}

TEST(FactNamesTest, EveryEnumNameIsReadBackFromAnImageThatGivesIt) {
  for (const NameCase& name : EnumNameCases()) {
    SCOPED_TRACE(name.what);
    EXPECT_EQ(NamesAt(ImageObjectOf(name.image, kWholeObject, kWholeObject), name.pointer),
              name.expected);
  }
}

// The published names of values and flags beside them, a value without one left unnamed.
TEST(FactNamesTest, ValuesAndFlagsAreGivenTheirPublishedNames) {
  const Bytes debug_types = DebugTypes({2, 13, 16, 17, 20});
  const Bytes certificate_types = CertificateTypes({2, 1, 0x0EF1, 9, 5});
  const NameCase cases[] = {
      {"debug type 2", "/pe/debug/entries/0/Type/name", "IMAGE_DEBUG_TYPE_CODEVIEW", debug_types},
      {"debug type 13", "/pe/debug/entries/1/Type/name", "IMAGE_DEBUG_TYPE_POGO", debug_types},
      {"debug type 16", "/pe/debug/entries/2/Type/name", "IMAGE_DEBUG_TYPE_REPRO", debug_types},
      {"debug type 17", "/pe/debug/entries/3/Type/name", "<none>", debug_types},
      {"debug type 20", "/pe/debug/entries/4/Type/name", "IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS",
       debug_types},
      {"certificate type 2", "/pe/certificates/entries/0/wCertificateType/name",
       "WIN_CERT_TYPE_PKCS_SIGNED_DATA", certificate_types},
      {"certificate type 1", "/pe/certificates/entries/1/wCertificateType/name",
       "WIN_CERT_TYPE_X509", certificate_types},
      {"certificate type 0x0EF1", "/pe/certificates/entries/2/wCertificateType/name",
       "WIN_CERT_TYPE_EFI_GUID", certificate_types},
      {"certificate type 9", "/pe/certificates/entries/3/wCertificateType/name",
       "WIN_CERT_TYPE_PKCS1_SIGN", certificate_types},
      {"certificate type 5", "/pe/certificates/entries/4/wCertificateType/name", "<none>",
       certificate_types},
      {"CLR flags 0x0002000B", "/pe/clr/Flags/flags",
       "COMIMAGE_FLAGS_ILONLY COMIMAGE_FLAGS_32BITREQUIRED COMIMAGE_FLAGS_STRONGNAMESIGNED "
       "COMIMAGE_FLAGS_32BITPREFERRED",
       ClrImage([](ClrValues& values) { values.Flags = 0x0002000B; })},
      {"CLR flags 0x10010014", "/pe/clr/Flags/flags",
       "COMIMAGE_FLAGS_IL_LIBRARY COMIMAGE_FLAGS_NATIVE_ENTRYPOINT COMIMAGE_FLAGS_TRACKDEBUGDATA",
       ClrImage([](ClrValues& values) { values.Flags = 0x10010014; })},
  };
  for (const NameCase& name : cases) {
    SCOPED_TRACE(name.what);
    EXPECT_EQ(NamesAt(ImageObjectOf(name.image), name.pointer), name.expected);
  }
}

}  // namespace
}  // namespace tarvil::test
