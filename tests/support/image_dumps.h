// Helpers of the image tests: the three image texts read from memory or dumped from a file, and
// picking lines out of them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/header_dumper.h"
#include "image/header_information.h"
#include "image/image_config_dumper.h"
#include "image/image_configuration.h"
#include "image/section_dumper.h"
#include "image/section_listing.h"
#include "pe/image_help.h"
#include "platform/code_page.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {

// The texts of the three image dumpers on one file, in UTF-8, and what they showed on stderr.
struct ImageDumps {
  std::string header;       // DumpHeader then DumpSections
  std::string sections;     // SectionDumper: Open's text then Dump
  std::string load_config;  // ImageConfigDumper::Dump
  std::string errors;       // every "ERROR: ..." line, in order (from a file only)
  bool cut = false;         // whether a text reached its cap (read from memory only)
};

inline std::string Utf8(std::u16string_view text) {
  return platform::WideCharToMultiByte(platform::CP_ACP, text);
}

// The dumper classes on the file at `path`: their own mapping, messages and texts.
inline ImageDumps DumpFile(const std::string& path) {
  const std::u16string wide = WidePath(path);
  ImageDumps dumps;
  testing::internal::CaptureStderr();
  {
    HeaderDumper header;
    ImageConfigDumper config;
    SectionDumper sections;
    header.Open(wide.c_str());
    config.Open(wide.c_str());
    sections.Open(wide.c_str());
    header.DumpHeader();
    header.DumpSections();
    config.Dump();
    sections.Dump();
    dumps.header = Utf8(header.Text());
    dumps.sections = Utf8(sections.Text());
    dumps.load_config = Utf8(config.Text());
  }
  dumps.errors = testing::internal::GetCapturedStderr();
  return dumps;
}

// The readers behind the three dumpers on `bytes`, held in an allocation of exactly their size
// so that the sanitizer sees a read of even one byte past the end. Bytes that are no image give
// the texts of an empty record.
inline ImageDumps ReadImage(const Bytes& bytes) {
  const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
  platform::LOADED_IMAGE image;
  (void)platform::LoadFromView(platform::ByteView(exact.data(), exact.size()), image);
  ReportText header;
  AppendHeaderInformation(header, image);
  AppendSectionListing(header, image, kHeaderSectionFormats);
  ReportText sections;
  AppendSectionListing(sections, image, kSectionDumperFormats);
  ReportText load_config;
  platform::IMAGE_LOAD_CONFIG_DIRECTORY config;
  AppendImageConfiguration(load_config, image, config);
  ImageDumps dumps;
  dumps.header = Utf8(header.View());
  dumps.sections = Utf8(sections.View());
  dumps.load_config = Utf8(load_config.View());
  dumps.cut = header.IsCut() || sections.IsCut() || load_config.IsCut();
  return dumps;
}

// The text between the end of the first occurrence of `from` and the start of the next
// occurrence of `to` after it (to the end when `to` is empty or missing).
inline std::string Between(const std::string& text, const std::string& from,
                           const std::string& to) {
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return "<" + from + " missing>";
  const std::size_t begin = start + from.size();
  const std::size_t end = to.empty() ? std::string::npos : text.find(to, begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

inline std::size_t CountOf(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace tarvil::test
