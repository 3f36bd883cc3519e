// ReportJob: the one object of a run, holding the input path and every contributor to the report.
// job/contract/ is a lower layer than job/, below every dumper; it lies inside job/ by name only.
#pragma once

#include <cstddef>
#include <string>

#include "filefacts/file_info_dumper.h"
#include "filefacts/md5_digest.h"
#include "filefacts/stream_dumper.h"
#include "image/header_dumper.h"
#include "image/image_config_dumper.h"
#include "image/import_dumper.h"
#include "image/section_dumper.h"
#include "job/contract/buffer_limits.h"
#include "job/contract/error_reporter.h"
#include "job/contract/text_sink.h"
#include "report/report_delivery.h"
#include "resources/version_info_dumper.h"

namespace tarvil {

enum class TextDestination { kConsole, kFile };

// Builds one report: each dumper's text operation runs once, so a job serves one Produce, Build
// or Write call. The members are constructed in this order and released in the reverse one.
class ReportJob {
 public:
  // `text_cap` bounds each area's text; the program keeps the default, a fuzz harness takes less.
  explicit ReportJob(std::size_t text_cap = kReportTextCap);

  // Keeps a copy of the path to examine; a null path is refused with "Input file cant be empty.".
  void SetPath(const char16_t* path);

  // Hands the path to the digest, to every dumper in field order, then to the global
  // resource dumper. No result is looked at: each failure is reported by the one that met it.
  void OpenAll();

  // Produces the text report into `output` as it is written: the "File Name" and "MD5 Hash"
  // lines, then every area in report order, both section listings included, with the tokens
  // rendered as plain text. Stops after the area during which `output` failed. `names` says
  // whether the text is for a console, which shows names' lone surrogates as U+FFFD.
  void ProduceTextReport(ReportDelivery& output, NameUnits names = NameUnits::kKept);

  // Produces the whole HTML page into `output` likewise: the head, the escaped report without
  // the second section listing with the tokens rendered as HTML, and the footer.
  void ProduceHtmlReport(ReportDelivery& output);

  // The two reports held whole in memory, for tests and the fuzz harness.
  [[nodiscard]] std::u16string BuildTextReport();
  [[nodiscard]] std::u16string BuildHtmlReport();

  // Prints the text report on the console or writes it to the base name + ".txt". False when
  // the report could not be delivered whole: "Write report failed: ..." has then been shown,
  // except when the reader of standard output has gone.
  [[nodiscard]] bool WriteTextReport(TextDestination destination);

  // Writes the HTML page to the base name + ".html"; false as for WriteTextReport.
  [[nodiscard]] bool WriteHtmlReport();

 private:
  // The areas after the two lines of the writer, in report order; each dumper's text operation
  // runs right before its text goes on, so that its messages appear at its place.
  void WriteAreas(TextSink& areas, const ReportDelivery& output, bool with_second_listing);
  [[nodiscard]] bool Deliver(ReportDelivery& output, std::u16string_view destination);

  std::u16string path_;
  Md5Digest digest_;
  FileInfoDumper file_info_;
  VersionInfoDumper version_info_;
  HeaderDumper header_;
  ImageConfigDumper image_config_;
  ImportDumper imports_;
  SectionDumper sections_;
  StreamDumper streams_;
  ErrorReporter errors_;
};

}  // namespace tarvil
