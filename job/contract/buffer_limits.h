// Limits of the report text: the fixed buffers of the data model grow, and only this cap remains.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvil {

// A dumper's text stops growing at this many UTF-16 units. No real file comes near it (a
// 65,535-section listing is about 30 Mi units); only a hostile file whose tables share one huge
// subtable can describe more, and its walk stops here instead of filling memory.
inline constexpr std::size_t kReportTextCap = std::size_t{64} * 1024 * 1024;

inline constexpr std::u16string_view kReportTooLongMessage =
    u"Report text too long: the rest of this area is left out.";

}  // namespace tarvil
