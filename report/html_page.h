// The fixed parts of the HTML page: its head, written before the report, and its footer.
#pragma once

#include <string_view>

namespace tarvil {

inline constexpr std::u16string_view kProductWebAddress = u"https://tarvil.example.org";

inline constexpr std::u16string_view kHtmlPageHead = u"<html>\n<head></head>\n<body>\n";
static_assert(kHtmlPageHead.size() == 28);

inline constexpr std::u16string_view kHtmlPageFooter =
    u"<!-- Created with Tarvil, https://tarvil.example.org --> <br/>\n</body>\n</html>";
static_assert(kHtmlPageFooter.substr(26, kProductWebAddress.size()) == kProductWebAddress);

}  // namespace tarvil
