// ReportJob: opening the contributors, streaming their texts in report order, and the writers.
#include "job/report_job.h"

#include <string_view>

#include "job/contract/input_path.h"
#include "job/contract/text_format.h"
#include "job/no_resource_found.h"
#include "platform/code_page.h"
#include "report/base_name.h"
#include "report/html_escape.h"
#include "report/html_page.h"
#include "report/markup_rendering.h"
#include "resources/resource_dumper.h"

namespace tarvil {

ReportJob::ReportJob(std::size_t text_cap)
    : file_info_(text_cap),
      version_info_(text_cap),
      header_(text_cap),
      image_config_(text_cap),
      imports_(text_cap),
      sections_(text_cap),
      streams_(text_cap) {}

void ReportJob::SetPath(const char16_t* path) { (void)TakeInputPath(path, path_, errors_); }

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

void ReportJob::WriteAreas(TextSink& areas, const ReportDelivery& output,
                           bool with_second_listing) {
  // The file facts are held until they are known to be whole: a failed size leaves them out.
  file_info_.FollowText(areas);
  if (const std::optional<std::u16string_view> file_facts = file_info_.Dump()) {
    areas.Write(*file_facts);
  }
  if (output.Failed()) return;
  version_info_.StreamTo(areas);
  version_info_.Dump();
  if (output.Failed()) return;
  header_.StreamTo(areas);
  header_.DumpHeader();
  header_.DumpSections();
  if (output.Failed()) return;
  image_config_.StreamTo(areas);
  image_config_.Dump();
  if (output.Failed()) return;
  imports_.StreamTo(areas);
  (void)imports_.Dump();
  if (output.Failed()) return;
  if (with_second_listing) {
    sections_.StreamTo(areas);
    sections_.Dump();
    if (output.Failed()) return;
  }
  streams_.StreamTo(areas);
  (void)streams_.Dump();
  if (output.Failed()) return;
  resource_dumper.StreamTo(areas);
  (void)resource_dumper.GetRCData();
  AppendNoResourceFoundWhenEmpty(resource_dumper);
}

void ReportJob::ProduceTextReport(ReportDelivery& output, NameUnits names) {
  OpenAll();
  MarkupRenderer renderer(MarkupForm::kText, output);
  GatheringSink report(renderer);
  FormatTo(report, u"File Name: %s\n", {Name(BaseName(path_))});
  FormatTo(report, u"MD5 Hash: %s\n", {DigestText(digest_)});
  resource_dumper.SetNameUnits(names);
  WriteAreas(report, output, true);
  resource_dumper.StopStreaming();
  resource_dumper.SetNameUnits(NameUnits::kKept);
  report.Pass();
  renderer.Finish();
}

// The same order as the text report, without the second section listing, and every dumper
// text escaped so that nothing from the examined file becomes markup.
void ReportJob::ProduceHtmlReport(ReportDelivery& output) {
  OpenAll();
  output.Write(kHtmlPageHead);
  MarkupRenderer renderer(MarkupForm::kHtml, output);
  GatheringSink report(renderer);
  FormatTo(report, u"<strong>File Name:</strong> <i>%s</i><br/>\n",
           {Name(EscapeHtml(BaseName(path_)))});
  FormatTo(report, u"<strong>MD5 Hash:</strong> %s<br/>\n", {DigestText(digest_)});
  // The dumpers' texts are escaped; the writer's own two lines above are markup already.
  HtmlEscapingSink escaped(report);
  GatheringSink areas(escaped);
  WriteAreas(areas, output, false);
  resource_dumper.StopStreaming();
  areas.Pass();
  report.Pass();
  renderer.Finish();
  output.Write(kHtmlPageFooter);
}

std::u16string ReportJob::BuildTextReport() {
  StringDelivery output;
  ProduceTextReport(output);
  return output.Take();
}

std::u16string ReportJob::BuildHtmlReport() {
  StringDelivery output;
  ProduceHtmlReport(output);
  return output.Take();
}

bool ReportJob::Deliver(ReportDelivery& output, std::u16string_view destination) {
  const platform::DWORD error = output.Finish();
  if (error == platform::ERROR_SUCCESS) return true;
  // A reader that has gone away wants nothing more, not even a message.
  if (error != platform::ERROR_BROKEN_PIPE) {
    errors_.ShowError(u"Write report failed: %s, code: %d", Name(destination), error);
  }
  return false;
}

bool ReportJob::WriteTextReport(TextDestination destination) {
  if (destination == TextDestination::kConsole) {
    ConsoleDelivery output;
    ProduceTextReport(output, NameUnits::kForConsole);
    return Deliver(output, u"standard output");
  }
  const std::u16string file_name = BaseName(path_) + u".txt";
  FileDelivery output(file_name, false);
  ProduceTextReport(output);
  return Deliver(output, file_name);
}

bool ReportJob::WriteHtmlReport() {
  const std::u16string file_name = BaseName(path_) + u".html";
  FileDelivery output(file_name, true);
  ProduceHtmlReport(output);
  return Deliver(output, file_name);
}

}  // namespace tarvil
