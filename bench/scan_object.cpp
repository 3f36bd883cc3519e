// scan_object: the object of each file named, into a discarding sink, as one scan worker writes it.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/code_page.h"
#include "scan/file_object.h"
#include "scan/json_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_object FILE...\n");
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    tarvil::ScanRequest request;
    request.path = platform::ArgumentToWide(argv[i]);
    request.shown_path = request.path;
    tarvil::DiscardingByteSink sink;
    const auto start = std::chrono::steady_clock::now();
    const tarvil::ScanOutcome outcome = tarvil::WriteFileObject(request, sink);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%s\t%llu object bytes\t%llu bytes read\t%.3f s\n", argv[i],
                static_cast<unsigned long long>(sink.Bytes()),
                static_cast<unsigned long long>(outcome.bytes_read), seconds.count());
  }
  return 0;
}
