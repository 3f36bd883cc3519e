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
  const platform::PeHeaders headers = platform::ReadPeHeaders(file);
  ExportRecorder recorder(name_read_limit, export_cap);
  ReadExportDirectory(file, headers, headers.layout, recorder);
  return recorder.result;
}

}  // namespace tarvil::test
