// The usage text: a framed banner and the command-line summary, printed for a wrong command line.
#pragma once

#include <iterator>
#include <string>
#include <string_view>

#include "app/release_version.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "report/html_page.h"

namespace tarvil {

// Printed as these 20 pieces, in this order, exactly as written (blanks and odd wording count).
// The rights line is ours to word and names the release; the address line shows the release's
// web address, or the frame alone when it has none. The two "(ver: ...)" texts are fixed
// wording, not the release version.
inline constexpr std::u16string_view kUsagePieces[] = {
    u"###################################################\n",
    u"#                                                 #\n",
    u"#           Tarvil - PE header dumper             #\n",
    u"#              (ver: 2.0.0.1 alpha)               #\n",
    u"#                                                 #\n",
    u"" TARVIL_RELEASE_NOTICE_LINE,
    u"" TARVIL_WEB_ADDRESS_LINE,
    u"###################################################\n\n",
    u" \n",
    u"tarvil - PE header dumper (ver: 1.0.0.3 alpha) \n",
    u"Use: \n",
    u" tarvil <name> [options]\n",
    u" \n",
    u" name: a PE base file to dump it's header (.exe, .dll). \n",
    u" -o <output>: Optional output file is:  html . \n",
    u" \n\n",
    u"Example:\n",
    u" tarvil file.exe -o html : will output a file.exe.html file.\n",
    u" tarvil file.exe > out.txt : will output a text file: out.txt.\n",
    u" \n\n",
};
static_assert(std::size(kUsagePieces) == 20);

// The banner's inner lines are "#", 49 characters, "#" and a line end.
constexpr bool IsFramedBannerLine(std::u16string_view line) {
  return line.size() == 52 && line.front() == u'#' && line[50] == u'#' && line[51] == u'\n';
}
static_assert(IsFramedBannerLine(kUsagePieces[1]) && IsFramedBannerLine(kUsagePieces[2]) &&
              IsFramedBannerLine(kUsagePieces[3]) && IsFramedBannerLine(kUsagePieces[4]) &&
              IsFramedBannerLine(kUsagePieces[5]) && IsFramedBannerLine(kUsagePieces[6]));
static_assert(kUsagePieces[0].size() == 52 && kUsagePieces[7].size() == 53);
static_assert(kUsagePieces[5].find(u"" TARVIL_RELEASE_VERSION) != std::u16string_view::npos);
static_assert(kUsagePieces[6].find(kProductWebAddress) != std::u16string_view::npos);

// Prints the usage text and gives the exit status that follows it.
inline int PrintUsage() {
  std::u16string usage;
  for (const std::u16string_view piece : kUsagePieces) usage += piece;
  (void)platform::WriteStandardOutput(platform::WideCharToMultiByte(platform::CP_ACP, usage));
  return 1;
}

}  // namespace tarvil
