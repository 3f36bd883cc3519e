// Helpers of the image dumper tests: run the three dumpers on a file and pick lines out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/header_dumper.h"
#include "image/image_config_dumper.h"
#include "image/section_dumper.h"
#include "platform/code_page.h"
#include "tests/support/pe_image_builder.h"
#include "tests/support/report_files.h"
#include "tests/support/temp_dir.h"

namespace tarvil::test {

// The texts of the three dumpers on one file, in UTF-8, and what they showed on stderr.
struct ImageDumps {
  std::string header;       // DumpHeader then DumpSections
  std::string sections;     // SectionDumper: Open's text then Dump
  std::string load_config;  // ImageConfigDumper::Dump
  std::string errors;       // every "ERROR: ..." line, in order
};

inline std::string Utf8(std::u16string_view text) {
  return platform::WideCharToMultiByte(platform::CP_ACP, text);
}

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

inline ImageDumps DumpImage(const Bytes& image) {
  const TempDir dir;
  return DumpFile(dir.Write("image.exe", image));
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
