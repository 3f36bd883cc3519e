// Visitors that keep what the directory readers hand them as plain values, for tests to compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/clr_header.h"
#include "image/delay_import_directory.h"
#include "image/export_directory.h"
#include "image/tls_directory.h"
#include "platform/byte_view.h"

namespace tarvil::test {

// The bytes of a view as a string; none stays none.
std::optional<std::string> Text(const std::optional<platform::ByteView>& bytes);

struct RecordedExportName {
  std::uint32_t position = 0;
  std::uint32_t rva = 0;
  std::optional<std::string> name;
  bool operator==(const RecordedExportName&) const = default;
};

struct RecordedExport {
  std::uint32_t index = 0;
  std::uint64_t ordinal = 0;
  std::uint32_t rva = 0;
  bool forwarded = false;
  std::optional<std::string> forwarder;
  std::vector<RecordedExportName> names;
  bool operator==(const RecordedExport&) const = default;
};

struct RecordedExportProblem {
  ExportProblemKind kind = ExportProblemKind::kNotInSection;
  ExportTable table = ExportTable::kDirectory;
  std::uint32_t rva = 0;
  std::optional<std::uint64_t> offset;
  std::uint64_t declared = 0;
  std::uint64_t read = 0;
  std::uint64_t first = 0;
  bool operator==(const RecordedExportProblem&) const = default;
};

// What the export reader handed over.
struct RecordedExports {
  bool directory_seen = false;
  platform::IMAGE_DATA_DIRECTORY directory{};
  std::uint64_t offset = 0;
  platform::IMAGE_EXPORT_DIRECTORY record{};
  std::optional<std::string> dll_name;
  std::vector<RecordedExport> exports;
  std::vector<RecordedExportProblem> problems;
};

class ExportRecorder final : public ExportVisitor {
 public:
  // Takes up to `export_cap` exports, then asks the walk to stop.
  explicit ExportRecorder(std::uint64_t name_read_limit = 4096,
                          std::uint64_t export_cap = ~std::uint64_t{0})
      : name_read_limit_(name_read_limit), export_cap_(export_cap) {}

  std::uint64_t NameReadLimit() const override { return name_read_limit_; }
  void OnExportDirectory(const ExportDirectoryFacts& facts) override;
  bool OnExport(const ExportedFunction& function) override;
  void OnProblem(const ExportProblem& problem) override;

  RecordedExports result;

 private:
  std::uint64_t name_read_limit_;
  std::uint64_t export_cap_;
};

// Runs the export reader on an image in memory, in the layout its Magic gives.
RecordedExports RecordExports(const std::vector<std::uint8_t>& image,
                              std::uint64_t name_read_limit = 4096,
                              std::uint64_t export_cap = ~std::uint64_t{0});

struct RecordedDelayFunction {
  std::uint32_t index = 0;
  std::uint64_t name_entry = 0;
  bool by_ordinal = false;
  std::uint16_t ordinal = 0;
  std::optional<std::uint32_t> hint_name_rva;
  std::optional<std::uint16_t> hint;
  std::optional<std::string> name;
  std::optional<std::uint64_t> address_entry;
  bool operator==(const RecordedDelayFunction&) const = default;
};

struct RecordedDelayDll {
  std::uint32_t index = 0;
  std::uint64_t offset = 0;
  std::uint32_t attributes = 0;
  std::uint32_t time_date_stamp = 0;
  bool rva_based = false;
  std::optional<std::uint32_t> dll_name_rva;
  std::optional<std::uint32_t> module_handle_rva;
  std::optional<std::uint32_t> address_table_rva;
  std::optional<std::uint32_t> name_table_rva;
  std::optional<std::uint32_t> bound_address_table_rva;
  std::optional<std::uint32_t> unload_information_table_rva;
  std::optional<std::string> dll_name;
  std::optional<std::uint64_t> name_table_offset;
  std::vector<RecordedDelayFunction> functions;
  std::optional<std::uint64_t> ended_after;  // the count OnDescriptorEnd gave
  bool operator==(const RecordedDelayDll&) const = default;
};

struct RecordedDelayProblem {
  DelayImportProblemKind kind = DelayImportProblemKind::kNotInSection;
  std::uint32_t descriptor = 0;
  std::optional<std::uint64_t> offset;
  bool operator==(const RecordedDelayProblem&) const = default;
};

struct RecordedDelayImports {
  std::vector<RecordedDelayDll> dlls;
  std::vector<RecordedDelayProblem> problems;
};

class DelayImportRecorder final : public DelayImportVisitor {
 public:
  // Takes up to `function_cap` functions over all descriptors, then asks the walk to stop.
  explicit DelayImportRecorder(std::uint64_t name_read_limit = 4096,
                               std::uint64_t function_cap = ~std::uint64_t{0})
      : name_read_limit_(name_read_limit), function_cap_(function_cap) {}

  std::uint64_t NameReadLimit() const override { return name_read_limit_; }
  bool OnDescriptor(const DelayImportDescriptorFacts& descriptor) override;
  bool OnFunction(const DelayImportedFunction& function) override;
  bool OnDescriptorEnd(std::uint64_t function_count) override;
  void OnProblem(const DelayImportProblem& problem) override;

  RecordedDelayImports result;

 private:
  std::uint64_t name_read_limit_;
  std::uint64_t function_cap_;
  std::uint64_t functions_ = 0;
};

RecordedDelayImports RecordDelayImports(const std::vector<std::uint8_t>& image,
                                        std::uint64_t name_read_limit = 4096,
                                        std::uint64_t function_cap = ~std::uint64_t{0});

struct RecordedTlsProblem {
  TlsProblemKind kind = TlsProblemKind::kNotInSection;
  std::optional<std::uint64_t> offset;
  std::uint64_t callbacks_read = 0;
  bool operator==(const RecordedTlsProblem&) const = default;
};

struct RecordedTls {
  bool directory_seen = false;
  TlsDirectoryFacts facts;
  std::vector<std::uint64_t> callbacks;  // the addresses
  std::vector<std::optional<std::uint32_t>> callback_rvas;
  std::vector<RecordedTlsProblem> problems;
};

class TlsRecorder final : public TlsVisitor {
 public:
  explicit TlsRecorder(std::uint64_t callback_cap = ~std::uint64_t{0})
      : callback_cap_(callback_cap) {}
  void OnTlsDirectory(const TlsDirectoryFacts& facts) override;
  bool OnCallback(const TlsCallback& callback) override;
  void OnProblem(const TlsProblem& problem) override;

  RecordedTls result;

 private:
  std::uint64_t callback_cap_;
};

RecordedTls RecordTls(const std::vector<std::uint8_t>& image,
                      std::uint64_t callback_cap = ~std::uint64_t{0});

struct RecordedClr {
  bool header_seen = false;
  ClrHeaderFacts facts;  // its version points into the file: see version
  std::optional<std::string> version;
  std::vector<ClrProblemKind> problems;
};

class ClrRecorder final : public ClrVisitor {
 public:
  void OnClrHeader(const ClrHeaderFacts& facts) override;
  void OnProblem(const ClrProblem& problem) override;

  RecordedClr result;
};

RecordedClr RecordClr(const std::vector<std::uint8_t>& image);

}  // namespace tarvil::test
