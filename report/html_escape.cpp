// EscapeHtml: one pass, "&" escaped along with the others so no reference is escaped twice.
#include "report/html_escape.h"

namespace tarvil {

std::u16string EscapeHtml(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (const char16_t unit : text) {
    if (unit == u'&') {
      escaped += u"&amp;";
    } else if (unit == u'<') {
      escaped += u"&lt;";
    } else if (unit == u'>') {
      escaped += u"&gt;";
    } else {
      escaped.push_back(unit);
    }
  }
  return escaped;
}

}  // namespace tarvil
