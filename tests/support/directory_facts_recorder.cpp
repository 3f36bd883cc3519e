// The recording visitors of the directory readers.
#include "tests/support/directory_facts_recorder.h"

#include "pe/pe_layout.h"

namespace tarvil::test {

std::optional<std::string> Text(const std::optional<platform::ByteView>& bytes) {
  if (!bytes) return std::nullopt;
  return bytes->CString(0, bytes->Size());  // the view ends before any terminator
}

void ExportRecorder::OnExportDirectory(const ExportDirectoryFacts& facts) {
  result.directory_seen = true;
  result.directory = facts.directory;
  result.offset = facts.offset;
  result.record = facts.record;
  result.dll_name = Text(facts.dll_name);
}

bool ExportRecorder::OnExport(const ExportedFunction& function) {
  RecordedExport recorded{function.index,     function.ordinal,         function.rva,
                          function.forwarded, Text(function.forwarder), {}};
  for (std::size_t at = 0; at < function.names.Size(); ++at) {
    const ExportName name = function.names[at];
    recorded.names.push_back({name.position, name.rva, Text(name.name)});
  }
  result.exports.push_back(std::move(recorded));
  return result.exports.size() < export_cap_;
}

void ExportRecorder::OnProblem(const ExportProblem& problem) {
  result.problems.push_back({problem.kind, problem.table, problem.rva, problem.offset,
                             problem.declared, problem.read, problem.first});
}

RecordedExports RecordExports(const std::vector<std::uint8_t>& image, std::uint64_t name_read_limit,
                              std::uint64_t export_cap) {
  const platform::ByteView file(image.data(), image.size());
  const platform::ImageFrame frame = platform::ReadImageFrame(file);
  ExportRecorder recorder(name_read_limit, export_cap);
  ReadExportDirectory(file, frame, recorder);
  return recorder.result;
}

bool DelayImportRecorder::OnDescriptor(const DelayImportDescriptorFacts& descriptor) {
  result.dlls.push_back({descriptor.index,
                         descriptor.offset,
                         descriptor.descriptor.Attributes,
                         descriptor.descriptor.TimeDateStamp,
                         descriptor.rva_based,
                         descriptor.dll_name_rva,
                         descriptor.module_handle_rva,
                         descriptor.address_table_rva,
                         descriptor.name_table_rva,
                         descriptor.bound_address_table_rva,
                         descriptor.unload_information_table_rva,
                         Text(descriptor.dll_name),
                         descriptor.name_table_offset,
                         {},
                         std::nullopt});
  return true;
}

bool DelayImportRecorder::OnFunction(const DelayImportedFunction& function) {
  result.dlls.back().functions.push_back({function.index, function.name_entry, function.by_ordinal,
                                          function.ordinal, function.hint_name_rva, function.hint,
                                          Text(function.name), function.address_entry});
  return ++functions_ < function_cap_;
}

bool DelayImportRecorder::OnDescriptorEnd(std::uint64_t function_count) {
  result.dlls.back().ended_after = function_count;
  return true;
}

void DelayImportRecorder::OnProblem(const DelayImportProblem& problem) {
  result.problems.push_back({problem.kind, problem.descriptor, problem.offset});
}

RecordedDelayImports RecordDelayImports(const std::vector<std::uint8_t>& image,
                                        std::uint64_t name_read_limit, std::uint64_t function_cap) {
  const platform::ByteView file(image.data(), image.size());
  const platform::ImageFrame frame = platform::ReadImageFrame(file);
  DelayImportRecorder recorder(name_read_limit, function_cap);
  ReadDelayImports(file, frame, recorder);
  return recorder.result;
}

void TlsRecorder::OnTlsDirectory(const TlsDirectoryFacts& facts) {
  result.directory_seen = true;
  result.facts = facts;
}

bool TlsRecorder::OnCallback(const TlsCallback& callback) {
  result.callbacks.push_back(callback.address);
  result.callback_rvas.push_back(callback.rva);
  return result.callbacks.size() < callback_cap_;
}

void TlsRecorder::OnProblem(const TlsProblem& problem) {
  result.problems.push_back({problem.kind, problem.offset, problem.callbacks_read});
}

RecordedTls RecordTls(const std::vector<std::uint8_t>& image, std::uint64_t callback_cap) {
  const platform::ByteView file(image.data(), image.size());
  const platform::ImageFrame frame = platform::ReadImageFrame(file);
  TlsRecorder recorder(callback_cap);
  ReadTlsDirectory(file, frame, recorder);
  return recorder.result;
}

void ClrRecorder::OnClrHeader(const ClrHeaderFacts& facts) {
  result.header_seen = true;
  result.facts = facts;
  result.version = Text(facts.version);
}

void ClrRecorder::OnProblem(const ClrProblem& problem) { result.problems.push_back(problem.kind); }

RecordedClr RecordClr(const std::vector<std::uint8_t>& image) {
  const platform::ByteView file(image.data(), image.size());
  const platform::ImageFrame frame = platform::ReadImageFrame(file);
  ClrRecorder recorder;
  ReadClrHeader(file, frame, recorder);
  return recorder.result;
}

}  // namespace tarvil::test
