// The import list text: the report view of the import walk, a line per DLL and function by name.
#include "image/import_list.h"

#include <optional>
#include <string>

#include "image/import_walk.h"
#include "platform/code_page.h"

namespace tarvil {
namespace {

// A DLL or function name, widened from the file's view while it is written, never copied: an
// unterminated name may run for as long as the file.
class FileName final : public TextSource {
 public:
  explicit FileName(platform::ByteView bytes) : text_(bytes) {}
  void WriteTo(TextSink& sink) const override {
    text_.Widen([&sink](std::u16string_view piece) { sink.Write(piece); });
  }

 private:
  platform::NarrowTextInView text_;
};

// Names up to this many bytes are widened in memory and formatted with their line in one pass;
// real names are far shorter. A longer one is a FileName, measured and then written in pieces.
constexpr std::uint64_t kWidenedNameBytes = 4096;

// The name of one line: held in the view's buffer when short, else produced while written.
class ImportName {
 public:
  ImportName(platform::ByteView bytes, std::u16string& wide) {
    if (bytes.Size() > kWidenedNameBytes) {
      source_.emplace(bytes);
      return;
    }
    // The view ends at the terminator or at the end of the file, so this copies all of it.
    wide = platform::MultiByteToWideChar(platform::CP_ACP, bytes.CString(0, bytes.Size()));
    text_ = wide;
  }
  [[nodiscard]] Name AsName() const { return source_ ? Name(*source_) : Name(text_); }

 private:
  std::optional<FileName> source_;
  std::u16string_view text_;
};

// The report's lines: the signatures, a line per DLL and per function imported by name, and
// the counts; ordinal imports are only counted. It stops once the text is cut.
class ImportText final : public ImportVisitor {
 public:
  explicit ImportText(ReportText& report) : report_(report) {}

  [[nodiscard]] bool ListsEachOrdinal() const override { return false; }
  [[nodiscard]] std::uint64_t NameReadLimit() const override {
    // A name longer than three bytes per unit of the text cap cannot fit.
    return 3 * std::uint64_t{report_.Cap()} + 4;
  }

  bool OnDosSignature() override {
    return AppendLine(report_, u"TAG_START_TITLEDOS Signature: %XTAG_END_TITLE\n",
                      platform::IMAGE_DOS_SIGNATURE);
  }
  bool OnPeSignature() override {
    return AppendLine(report_, u"TAG_START_TEXTPE Signature:%XTAG_END_TEXT\n",
                      platform::IMAGE_NT_SIGNATURE);
  }
  bool OnMagic(platform::WORD magic) override {
    return AppendLine(report_, u"TAG_START_TEXTOptional Header Magic Num: %XTAG_END_TEXT\n", magic);
  }
  bool OnImportDirectory(std::uint64_t /*offset*/) override {
    return AppendLine(report_, u"TAG_START_TITLEImported DLL List:TAG_END_TITLE\n");
  }
  bool OnDll(std::uint64_t index, const platform::IMAGE_IMPORT_DESCRIPTOR& /*descriptor*/,
             std::optional<platform::ByteView> name) override {
    return name ? AppendLine(report_, u"TAG_START_BOLDImported DLL [%d]: %s TAG_END_BOLD\n", index,
                             ImportName(*name, name_text_).AsName())
                : AppendLine(report_, u"TAG_START_BOLDImported DLL [%d]: NULL NameTAG_END_BOLD\n",
                             index);
  }
  bool OnFunctionTables(std::uint64_t /*lookup_offset*/,
                        std::uint64_t /*address_offset*/) override {
    return true;
  }
  bool OnFunction(const ImportedFunction& function) override {
    // The address is the entry as stored: 64 bits of a PE32+ table print whole.
    return function.name
               ? AppendLine(report_, u"TAG_START_TEXTfunc: %s (Address: %08X)TAG_END_TEXT\n",
                            ImportName(*function.name, name_text_).AsName(), function.address_entry)
               : AppendLine(report_, u"TAG_START_TEXTfunc: NULL Name (Address: %08X)TAG_END_TEXT\n",
                            function.address_entry);
  }
  bool OnOrdinals(std::uint64_t /*count*/) override { return true; }
  bool OnDllEnd(bool tables_found, std::uint64_t total, std::uint64_t ordinals,
                bool /*cut*/) override {
    if (!tables_found) return true;
    return AppendLine(report_, u"TAG_START_TEXT%d functions imported (%d ordinal)TAG_END_TEXT\n",
                      total, ordinals);
  }
  void OnDllsEnd(std::uint64_t dll_count) override {
    AppendLine(report_, u"TAG_START_BOLD%d DLL s Imported.TAG_END_BOLD\n", dll_count);
  }

 private:
  ReportText& report_;
  // The text of the short name of the line being written.
  std::u16string name_text_;
};

}  // namespace

void AppendImportList(ReportText& report, ErrorReporter& errors, platform::ByteView file) {
  ImportText text(report);
  WalkImports(file, platform::kBuildWordSizeRule, ImportRule::kReportWalk, text, errors);
}

}  // namespace tarvil
