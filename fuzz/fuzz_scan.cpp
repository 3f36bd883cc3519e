// Fuzz target: the scan's JSON of arbitrary bytes in memory, which must parse as one object.
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_limits.h"
#include "platform/byte_view.h"
#include "scan/json_writer.h"
#include "scan/pe_object.h"
#include "scan/scan_limits.h"
#include "scan/scan_messages.h"

namespace {

// Keeps the object for the parse; under the fuzz cap it stays some tens of kilobytes.
class KeptBytes final : public tarvil::JsonByteSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The scan maps no empty file: it writes that object without reading any bytes.
  if (size == 0) return 0;
  KeptBytes kept;
  {
    tarvil::JsonWriter json(kept);
    tarvil::ScanMessages messages;
    json.StartObject();
    tarvil::WriteImageMembers(json, platform::ByteView(data, size), u"fuzz.exe",
                              tarvil::ScanLimits{tarvil::kFuzzTextCap}, messages);
    messages.WriteMember(json);
    json.EndObject();
    json.Flush();
  }
  rapidjson::Reader reader;
  rapidjson::BaseReaderHandler<> handler;
  rapidjson::StringStream stream(kept.text.c_str());
  // Not one valid UTF-8 JSON value: a fault to report.
  if (kept.text.find('\0') != std::string::npos ||
      !reader.Parse<rapidjson::kParseValidateEncodingFlag>(stream, handler) ||
      stream.Tell() != kept.text.size()) {
    std::abort();
  }
  return 0;
}
