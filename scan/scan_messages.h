// ScanMessages: the messages of one scanned file, in the order the report shows them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job/contract/error_reporter.h"
#include "scan/json_writer.h"

namespace tarvil {

// Where a message stands in the report's order: the report shows the messages of its opens
// first, then those of each area as it writes it.
enum class MessageArea { kOpen, kFileFacts, kImports, kStreams, kResources };

// Gathers the messages while the file is read in the scan's own order, and writes them in the
// report's. A file has a handful at most, each a line long.
class ScanMessages final : public MessageDestination {
 public:
  // The area whose messages come next.
  void SetArea(MessageArea area) { area_ = area; }
  void Take(std::u16string_view message) override;
  // "messages": [...], in the report's order.
  void WriteMember(JsonWriter& json);

 private:
  MessageArea area_ = MessageArea::kOpen;
  std::vector<std::pair<MessageArea, std::u16string>> messages_;
};

}  // namespace tarvil
