// ResourceDumper: the resource types, names and languages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "job/contract/error_reporter.h"
#include "job/contract/report_text.h"
#include "pe/resource_loader.h"

namespace tarvil {

// The message of a file that could not be loaded as a data file for its resources, with the
// platform's code: for ERROR_BAD_EXE_FORMAT "Try to use the 64 bit version of Tarvil to get
// resources from a 64 bit file", else "GetRCData::Error Loading %s, code: %d" with `path`.
void ShowLoadFailure(ErrorReporter& errors, std::u16string_view path, platform::DWORD code);

class ResourceDumper {
 public:
  explicit ResourceDumper(std::size_t text_cap = kReportTextCap) : report_(text_cap) {}
  // Sends the text held so far, and all text written later, to `sink`.
  void StreamTo(TextSink& sink) {
    report_.StreamTo(sink);
    errors_.FollowText(&sink);
  }
  // Forgets that sink before it goes: this dumper outlives every report run.
  void StopStreaming() {
    report_.StopStreaming();
    errors_.FollowText(nullptr);
  }
  // How the resource names of the next listing show their lone surrogates: they are the one area
  // whose names the file stores as UTF-16 text.
  void SetNameUnits(NameUnits units) { report_.SetNameUnits(units); }
  // Copies the path; a null path is refused with "Input file cant be empty.".
  bool Open(const char16_t* path);
  // 1 when the file was loaded and enumerated, 0 when loading failed.
  int GetRCData();
  // What GetRCData writes for a loaded file: the title, then the listing of `module`'s types,
  // names and languages. Tests and the fuzz harness hand it modules over bytes in memory.
  void ListModule(const platform::DataFileModule& module);
  // Lets the writers add their closing line to this dumper's own text.
  void AppendToReport(std::u16string_view text) { report_.Append(text); }
  // The text held, which is all of it unless it is being streamed.
  [[nodiscard]] std::u16string_view Text() const { return report_.View(); }
  // The length of the whole text, held or streamed.
  [[nodiscard]] std::uint64_t TextLength() const { return report_.Length(); }
  // Empties the path, the text and the cut state and sets the text cap, for a harness that runs
  // many files in one process; Open keeps the text on purpose, and the program itself never
  // calls this.
  void Reset(std::size_t text_cap = kReportTextCap);

 private:
  // The enumeration callbacks; they reach the dumper only through the global instance. Each
  // goes on while the text has room and stops the walk once it has been cut.
  static platform::BOOL OnResourceType(const platform::DataFileModule& module,
                                       const platform::ResourceId& type, platform::LONG_PTR param);
  static platform::BOOL OnResourceName(const platform::DataFileModule& module,
                                       const platform::ResourceId& type,
                                       const platform::ResourceId& name, platform::LONG_PTR param);
  static platform::BOOL OnResourceLanguage(const platform::DataFileModule& module,
                                           const platform::ResourceId& type,
                                           const platform::ResourceId& name,
                                           platform::WORD language, platform::LONG_PTR param);

  std::u16string path_;
  ReportText report_;
  ErrorReporter errors_;
};

// The one instance, constructed before main runs; the enumeration callbacks write into it.
extern ResourceDumper resource_dumper;

}  // namespace tarvil
