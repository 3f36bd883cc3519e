// The fixed parts of the HTML page: its head, written before the report, and its footer.
#pragma once

#include <string_view>

#include "report/web_address.h"

namespace tarvil {

// A setting of the release; empty when it names none.
inline constexpr std::u16string_view kProductWebAddress = u"" TARVIL_WEB_ADDRESS;

inline constexpr std::u16string_view kHtmlPageHead = u"<html>\n<head></head>\n<body>\n";
static_assert(kHtmlPageHead.size() == 28);

// The footer names the address as it stands, also when the release names none.
inline constexpr std::u16string_view kHtmlPageFooter =
    u"<!-- Created with Tarvil, " TARVIL_WEB_ADDRESS " --> <br/>\n</body>\n</html>";
static_assert(kHtmlPageFooter.substr(26, kProductWebAddress.size()) == kProductWebAddress);

}  // namespace tarvil
