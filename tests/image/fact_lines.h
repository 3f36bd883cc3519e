// Recording visitors of the fact readers: each fact as one line of text, so that a test compares
// what it expects, or what python3-pefile sees, line by line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "image/certificate_table.h"
#include "image/debug_directory.h"
#include "image/overlay.h"
#include "image/rich_header.h"
#include "pe/pe_layout.h"
#include "platform/byte_view.h"

namespace tarvil::test {

inline std::string Hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return digits;
}

// The bytes of a view as hexadecimal digit pairs ("-" for none), so that any name compares
// exactly.
inline std::string HexBytes(platform::ByteView bytes) {
  if (bytes.Empty()) return "-";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint64_t i = 0; i < bytes.Size(); ++i) {
    const std::uint8_t byte = bytes.U8(i);
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

inline std::string HexBytes(std::string_view text) {
  return HexBytes(
      platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

template <typename... Values>
std::string Line(std::string_view tag, const Values&... values) {
  std::string line(tag);
  ((line += ' ', line += values), ...);
  return line;
}

// The lines of `lines` that start with one of `tags` followed by a blank.
inline std::vector<std::string> Tagged(const std::vector<std::string>& lines,
                                       std::initializer_list<std::string_view> tags) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    for (const std::string_view tag : tags) {
      if (line.size() > tag.size() && line.compare(0, tag.size(), tag) == 0 &&
          line[tag.size()] == ' ') {
        kept.push_back(line);
      }
    }
  }
  return kept;
}

constexpr const char* kDebugProblemNames[] = {"not-mapped",    "size-not-multiple",
                                              "entry-outside", "entry-limit",
                                              "data-outside",  "codeview-too-short"};
constexpr const char* kPdbPathEndNames[] = {"terminator", "record-end", "file-end", "read-limit"};

class DebugLines final : public DebugVisitor {
 public:
  explicit DebugLines(std::uint64_t cap = std::numeric_limits<std::uint64_t>::max()) : cap_(cap) {}
  std::vector<std::string> lines;

  void OnDebugDirectory(const DebugDirectoryFacts& facts) override {
    lines.push_back(Line("debug", Hex(facts.rva), Hex(facts.size), Hex(facts.file_offset),
                         std::to_string(facts.declared_entries)));
  }
  bool OnDebugEntry(const DebugEntry& entry) override {
    const platform::IMAGE_DEBUG_DIRECTORY& record = entry.record;
    lines.push_back(Line("debug.entry", std::to_string(entry.index), Hex(record.Characteristics),
                         Hex(record.TimeDateStamp), Hex(record.MajorVersion),
                         Hex(record.MinorVersion), Hex(record.Type), Hex(record.SizeOfData),
                         Hex(record.AddressOfRawData), Hex(record.PointerToRawData)));
    if (entry.codeview) lines.push_back(CodeViewLine(entry.index, *entry.codeview));
    return ++entries_ < cap_;
  }
  void OnProblem(const DebugProblem& problem) override {
    lines.push_back(Line("debug.problem", kDebugProblemNames[static_cast<int>(problem.kind)],
                         std::to_string(problem.index), Hex(problem.offset)));
  }
  void OnDebugDirectoryEnd(const DebugDirectoryEnd& end) override {
    lines.push_back(
        Line("debug.end", std::to_string(end.entries_read), end.reproducible ? "repro" : "-"));
  }

  static std::string CodeViewLine(std::uint64_t index, const CodeViewRecord& record) {
    const std::string path_end = kPdbPathEndNames[static_cast<int>(record.pdb_path_end)];
    switch (record.format) {
      case CodeViewFormat::kRsds: {
        std::string data4;
        for (const std::uint8_t byte : record.guid.Data4) data4 += Hex(byte + 0x100).substr(1);
        return Line("debug.codeview", std::to_string(index), "RSDS", Hex(record.offset),
                    Hex(record.guid.Data1) + "-" + Hex(record.guid.Data2) + "-" +
                        Hex(record.guid.Data3) + "-" + data4,
                    Hex(record.age), HexBytes(record.pdb_path), path_end);
      }
      case CodeViewFormat::kNb10:
        return Line("debug.codeview", std::to_string(index), "NB10", Hex(record.offset),
                    Hex(record.nb10_offset), Hex(record.pdb_time_stamp), Hex(record.age),
                    HexBytes(record.pdb_path), path_end);
      case CodeViewFormat::kOther:
      case CodeViewFormat::kCount:
        break;
    }
    return Line("debug.codeview", std::to_string(index), "other", Hex(record.offset),
                Hex(record.signature));
  }

 private:
  std::uint64_t cap_;
  std::uint64_t entries_ = 0;
};

constexpr const char* kRichProblemNames[] = {"no-start", "padding", "misaligned"};

class RichLines final : public RichHeaderVisitor {
 public:
  explicit RichLines(std::uint64_t cap = std::numeric_limits<std::uint64_t>::max()) : cap_(cap) {}
  std::vector<std::string> lines;

  void OnRichHeader(const RichHeaderFacts& facts) override {
    lines.push_back(Line("rich", Hex(facts.start_offset), Hex(facts.end_offset), Hex(facts.key),
                         std::to_string(facts.entry_count)));
  }
  bool OnRichEntry(const RichEntry& entry) override {
    lines.push_back(Line("rich.entry", std::to_string(entry.index), Hex(entry.offset),
                         Hex(entry.product_id), Hex(entry.build), Hex(entry.count)));
    return ++entries_ < cap_;
  }
  void OnRichChecksum(const RichChecksum& checksum) override {
    lines.push_back(
        Line("rich.checksum", Hex(checksum.computed), checksum.matches ? "matches" : "differs"));
  }
  void OnProblem(const RichProblem& problem) override {
    lines.push_back(Line("rich.problem", kRichProblemNames[static_cast<int>(problem.kind)],
                         Hex(problem.offset)));
  }

 private:
  std::uint64_t cap_;
  std::uint64_t entries_ = 0;
};

constexpr const char* kCertificateProblemNames[] = {
    "overlaps-headers", "table-past-end", "length-too-small", "length-past-table",
    "entry-past-end",   "trailing-bytes", "entry-limit"};

class CertificateLines final : public CertificateVisitor {
 public:
  explicit CertificateLines(std::uint64_t cap = std::numeric_limits<std::uint64_t>::max())
      : cap_(cap) {}
  std::vector<std::string> lines;

  void OnCertificateTable(const CertificateTableFacts& facts) override {
    lines.push_back(Line("cert.table", Hex(facts.offset), Hex(facts.size)));
  }
  bool OnCertificate(const CertificateEntry& entry) override {
    lines.push_back(Line("cert", std::to_string(entry.index), Hex(entry.offset),
                         Hex(entry.header.dwLength), Hex(entry.header.wRevision),
                         Hex(entry.header.wCertificateType)));
    lines.push_back(Line("cert.data", std::to_string(entry.index), Hex(entry.data_offset),
                         Hex(entry.data_size)));
    return ++entries_ < cap_;
  }
  void OnProblem(const CertificateProblem& problem) override {
    lines.push_back(Line("cert.problem", kCertificateProblemNames[static_cast<int>(problem.kind)],
                         std::to_string(problem.index), Hex(problem.offset)));
  }

 private:
  std::uint64_t cap_;
  std::uint64_t entries_ = 0;
};

inline std::string OverlayLine(const OverlayFacts& facts) {
  if (!facts.offset) return "overlay none";
  return Line("overlay", Hex(*facts.offset), Hex(facts.size));
}

inline platform::ByteView View(const std::vector<std::uint8_t>& bytes) {
  return platform::ByteView(bytes.data(), bytes.size());
}

}  // namespace tarvil::test
