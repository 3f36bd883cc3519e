// EscapeHtml: one pass, "&" escaped along with the others so no reference is escaped twice.
#include "report/html_escape.h"

namespace tarvil {

void HtmlEscapingSink::Write(std::u16string_view text) {
  // Pieces go on whole, so that text full of "&" reaches the rendering in few, large writes.
  constexpr std::size_t kBatch = 8192;
  escaped_.clear();
  for (const char16_t unit : text) {
    if (unit == u'&') {
      escaped_ += u"&amp;";
    } else if (unit == u'<') {
      escaped_ += u"&lt;";
    } else if (unit == u'>') {
      escaped_ += u"&gt;";
    } else {
      escaped_.push_back(unit);
    }
    if (escaped_.size() >= kBatch) {
      next_.Write(escaped_);
      escaped_.clear();
    }
  }
  if (!escaped_.empty()) next_.Write(escaped_);
}

std::u16string EscapeHtml(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  StringSink sink(escaped);
  HtmlEscapingSink escaping(sink);
  escaping.Write(text);
  return escaped;
}

}  // namespace tarvil
