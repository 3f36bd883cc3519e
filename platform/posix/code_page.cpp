// The ANSI code page on Linux: there is none, 8-bit text is UTF-8.
#include "platform/code_page.h"

namespace platform {

bool AnsiCodePageToWide(std::string_view /*bytes*/, std::u16string& /*text*/) { return false; }

}  // namespace platform
