// ScanMessages: gathered by area, written in the report's order.
#include "scan/scan_messages.h"

#include <algorithm>

namespace tarvil {

void ScanMessages::Take(std::u16string_view message) {
  messages_.emplace_back(area_, std::u16string(message));
}

void ScanMessages::WriteMember(JsonWriter& json) {
  std::stable_sort(messages_.begin(), messages_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  json.Key(u"messages");
  json.StartArray();
  for (const auto& message : messages_) json.Text(message.second);
  json.EndArray();
}

}  // namespace tarvil
