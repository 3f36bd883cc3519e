// MessageBoxW on Linux: one line on standard error per message.
#include "platform/message_box.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/code_page.h"

namespace platform {

int MessageBoxW(const void* /*window*/, std::u16string_view text, std::u16string_view caption,
                unsigned /*type*/) {
  std::u16string line(caption);
  line += u": ";
  line += text;
  line += u"\n";
  const std::string bytes = WideCharToMultiByte(CP_ACP, line);
  // One write per message keeps lines whole; a message that cannot be shown is simply dropped.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  return IDOK;
}

}  // namespace platform
