// ReportJob: opening the contributors, collecting their texts in report order, and the writers.
#include "job/report_job.h"

#include <string_view>

#include "job/text_format.h"
#include "platform/code_page.h"
#include "report/base_name.h"
#include "report/html_escape.h"
#include "report/html_page.h"
#include "report/markup_rendering.h"
#include "report/report_delivery.h"
#include "report/resource_closing.h"
#include "resources/resource_dumper.h"

namespace tarvil {

void ReportJob::SetPath(const char16_t* path) {
  if (path == nullptr) {
    errors_.ShowError(u"Input file cant be empty.");
    return;
  }
  path_ = path;
}

void ReportJob::OpenAll() {
  const char16_t* path = path_.c_str();
  (void)digest_.DigestFile(path);
  (void)file_info_.Open(path);
  (void)version_info_.Open(path);
  (void)header_.Open(path);
  (void)image_config_.Open(path);
  (void)imports_.Open(path);
  (void)sections_.Open(path);
  (void)streams_.Open(path);
  (void)resource_dumper.Open(path);
}

namespace {

std::u16string DigestText(const Md5Digest& digest) {
  return platform::MultiByteToWideChar(platform::CP_ACP, digest.HexText());
}

}  // namespace

// Each text operation runs right before its text is appended, so the messages of a dumper
// appear at its place in the report order.
std::u16string ReportJob::BuildTextReport() {
  OpenAll();
  std::u16string report = Format(u"File Name: %s\n", BaseName(path_));
  report += Format(u"MD5 Hash: %s\n", DigestText(digest_));
  if (const std::optional<std::u16string_view> file_facts = file_info_.Dump()) {
    report += *file_facts;
  }
  version_info_.Dump();
  report += version_info_.Text();
  header_.DumpHeader();
  header_.DumpSections();
  report += header_.Text();
  image_config_.Dump();
  report += image_config_.Text();
  report += imports_.Dump();
  sections_.Dump();
  report += sections_.Text();
  report += streams_.Dump();
  (void)resource_dumper.GetRCData();
  AppendNoResourceFoundWhenEmpty(resource_dumper);
  report += resource_dumper.Text();
  return RenderAsText(std::move(report));
}

// The same order as the text report, without the second section listing, and every dumper
// text escaped so that nothing from the examined file becomes markup.
std::u16string ReportJob::BuildHtmlReport() {
  OpenAll();
  std::u16string report =
      Format(u"<strong>File Name:</strong> <i>%s</i><br/>\n", EscapeHtml(BaseName(path_)));
  report += Format(u"<strong>MD5 Hash:</strong> %s<br/>\n", DigestText(digest_));
  if (const std::optional<std::u16string_view> file_facts = file_info_.Dump()) {
    report += EscapeHtml(*file_facts);
  }
  version_info_.Dump();
  report += EscapeHtml(version_info_.Text());
  header_.DumpHeader();
  header_.DumpSections();
  report += EscapeHtml(header_.Text());
  image_config_.Dump();
  report += EscapeHtml(image_config_.Text());
  report += EscapeHtml(imports_.Dump());
  report += EscapeHtml(streams_.Dump());
  (void)resource_dumper.GetRCData();
  AppendNoResourceFoundWhenEmpty(resource_dumper);
  report += EscapeHtml(resource_dumper.Text());
  std::u16string page(kHtmlPageHead);
  page += RenderAsHtml(std::move(report));
  page += kHtmlPageFooter;
  return page;
}

void ReportJob::WriteTextReport(TextDestination destination) {
  const std::u16string report = BuildTextReport();
  if (destination == TextDestination::kConsole) {
    PrintReportOnConsole(report);
  } else {
    WriteTextReportFile(BaseName(path_) + u".txt", report);
  }
}

void ReportJob::WriteHtmlReport() {
  const std::u16string page = BuildHtmlReport();
  WriteHtmlReportFile(BaseName(path_) + u".html", page);
}

}  // namespace tarvil
