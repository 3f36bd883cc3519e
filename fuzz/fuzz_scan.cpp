// Fuzz target: the scan's JSON of arbitrary bytes in memory, which must parse as one object
// within the object's bound.
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/byte_view.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"
#include "scan/pe_object.h"
#include "scan/scan_limits.h"
#include "scan/scan_messages.h"

namespace {

// Keeps the object for the parse; under the least object bound it stays within a megabyte.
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
  // The least bound the command line takes, with no cap of an area's own: the object's bound
  // alone cuts the areas, as it does the largest objects of the program.
  tarvil::ScanLimits limits;
  limits.max_object_size = tarvil::ScanLimits::kLeastMaxObjectSize;
  constexpr std::u16string_view kPath = u"fuzz.exe";
  const std::uint64_t fixed_bound = tarvil::FixedMembersBound(kPath.size(), kPath.size());
  tarvil::ObjectBudget budget(limits, fixed_bound);
  {
    tarvil::JsonWriter json(kept);
    tarvil::ScanMessages messages;
    json.StartObject();
    const platform::ByteView file(data, size);
    tarvil::WriteImageMembers(json, file, platform::FindImageFrame(file, tarvil::kScanLayoutRule),
                              kPath, budget, messages);
    messages.WriteMember(json);
    json.EndObject();
    json.Flush();
  }
  // The bound holds, and so does what it rests on: the members outside the list areas stay
  // within the bound kept for them.
  if (kept.text.size() > limits.max_object_size ||
      kept.text.size() - budget.AreaBytes() > fixed_bound) {
    std::abort();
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
