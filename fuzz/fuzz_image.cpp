// Fuzz target: the readers behind every area of the report that reads the image, on bytes in
// memory: headers, sections, load configuration, imports, version block and resource listing.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/console_check.h"
#include "fuzz/fuzz_limits.h"
#include "image/header_information.h"
#include "image/image_configuration.h"
#include "image/import_list.h"
#include "image/section_listing.h"
#include "job/contract/error_reporter.h"
#include "job/contract/report_text.h"
#include "pe/image_help.h"
#include "pe/resource_loader.h"
#include "pe/version_info.h"
#include "platform/byte_view.h"
#include "resources/resource_dumper.h"
#include "resources/version_info_dumper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::ByteView bytes(data, size);
  tarvil::ErrorReporter errors;
  // Every area's text goes on through the text rendering and the console's encoding.
  tarvil::CheckedConsole console;
  platform::LOADED_IMAGE image;
  if (platform::LoadFromView(bytes, image)) {
    tarvil::ReportText report(tarvil::kFuzzTextCap);
    report.StreamTo(console.Sink());
    tarvil::AppendHeaderInformation(report, image);
    tarvil::AppendSectionListing(report, image, tarvil::kHeaderSectionFormats);
    platform::IMAGE_LOAD_CONFIG_DIRECTORY config;
    tarvil::AppendImageConfiguration(report, image, config);
    (void)platform::UnMapAndLoad(image);
  }
  {
    tarvil::ReportText report(tarvil::kFuzzTextCap);
    report.StreamTo(console.Sink());
    tarvil::AppendImportList(report, errors, bytes);
  }
  std::optional<platform::DataFileModule> module = platform::DataFileModule::FromView(bytes);
  if (module) {
    // The version library's path to the block, then the block as the version dump reads it.
    const std::optional<platform::ByteView> version = platform::FindVersionResource(*module);
    tarvil::ReportText report(tarvil::kFuzzTextCap);
    report.StreamTo(console.Sink());
    if (version) {
      const platform::VersionBlock block = platform::VersionBlock::FromView(*version);
      tarvil::AppendVersionInformation(report, &block);
    } else {
      tarvil::AppendVersionInformation(report, nullptr);
    }
    tarvil::resource_dumper.Reset(tarvil::kFuzzTextCap);
    tarvil::resource_dumper.SetNameUnits(tarvil::NameUnits::kForConsole);
    tarvil::resource_dumper.StreamTo(console.Sink());
    tarvil::resource_dumper.ListModule(*module);
    tarvil::resource_dumper.StopStreaming();
    tarvil::resource_dumper.Reset();
  }
  console.Finish();
  return 0;
}
