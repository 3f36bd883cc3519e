// MessageBoxW on Linux: one line on standard error per message.
#include "platform/message_box.h"

#include <string>

#include "platform/code_page.h"
#include "platform/console.h"

namespace platform {

int MessageBoxW(const void* /*window*/, std::u16string_view text, std::u16string_view caption,
                unsigned /*type*/) {
  std::u16string line(caption);
  line += u": ";
  line += text;
  line += u"\n";
  // One write per message keeps lines whole; a message that cannot be shown is simply dropped.
  (void)WriteStandardError(WideCharToMultiByte(CP_ACP, line));
  return IDOK;
}

}  // namespace platform
