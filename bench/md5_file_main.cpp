// md5_file: prints "<digest>  <path>" for one file through Md5Digest, for timing against md5sum.
#include <cstdio>
#include <string>

#include "filefacts/md5_digest.h"
#include "platform/code_page.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: md5_file <path>\n", stderr);
    return 1;
  }
  const std::u16string path = platform::ArgumentToWide(argv[1]);
  tarvil::Md5Digest digest;
  const std::int32_t code = digest.DigestFile(path.c_str());
  if (code != 0) {
    std::fprintf(stderr, "md5_file: cannot open %s, code: %d\n", argv[1], code);
    return 1;
  }
  std::printf("%s  %s\n", digest.HexText(), argv[1]);
  return 0;
}
