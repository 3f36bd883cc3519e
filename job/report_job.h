// ReportJob: the one object of a run, holding the input path and every contributor to the report.
#pragma once

#include <string>

#include "filefacts/file_info_dumper.h"
#include "filefacts/md5_digest.h"
#include "filefacts/stream_dumper.h"
#include "image/header_dumper.h"
#include "image/image_config_dumper.h"
#include "image/import_dumper.h"
#include "image/section_dumper.h"
#include "job/error_reporter.h"
#include "resources/version_info_dumper.h"

namespace tarvil {

enum class TextDestination { kConsole, kFile };

// Builds one report: each dumper's text operation runs once, so a job serves one Build or
// Write call. The members are constructed in this order and released in the reverse one.
class ReportJob {
 public:
  // Keeps a copy of the path to examine; a null path is refused with "Input file cant be empty.".
  void SetPath(const char16_t* path);

  // Hands the path to the digest, to every dumper in field order, then to the global
  // resource dumper. No result is looked at: each failure is reported by the one that met it.
  void OpenAll();

  // The rendered text report: the "File Name" and "MD5 Hash" lines, then every area in report
  // order, both section listings included, with the tokens rendered as plain text.
  [[nodiscard]] std::u16string BuildTextReport();

  // The whole HTML page: the head, the escaped report without the second section listing with
  // the tokens rendered as HTML, and the footer.
  [[nodiscard]] std::u16string BuildHtmlReport();

  // Prints the text report on the console or writes it to the base name + ".txt".
  void WriteTextReport(TextDestination destination);

  // Writes the HTML page to the base name + ".html".
  void WriteHtmlReport();

 private:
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
