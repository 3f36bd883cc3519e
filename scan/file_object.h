// The JSON object of one scanned file: what tarvil-scan writes for each path it is given or finds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvil {

// Receives the bytes of one object in pieces, in order; a piece is valid only during the call.
// The batch decides where they go (standard output, a file, a spill file that waits for its
// turn), so an object is never held whole.
class JsonByteSink {
 public:
  JsonByteSink() = default;
  JsonByteSink(const JsonByteSink&) = delete;
  JsonByteSink& operator=(const JsonByteSink&) = delete;
  virtual void Write(std::string_view bytes) = 0;

 protected:
  ~JsonByteSink() = default;
};

// One path to scan, as the batch found it.
struct ScanRequest {
  // The path to open, in the program's text (file-name bytes that are not UTF-8 are the escape
  // units U+DC80 + byte, as for the report programs' argument).
  std::u16string path;
  // The "path" field: as given on the command line or in the list, or relative to the root of
  // the walk that found it; in the same text as `path`.
  std::u16string shown_path;
  // In a walk, files that are not PE images (no "MZ", and no "PE\0\0" at e_lfanew) are left out;
  // a path named on the command line or in a list is always reported.
  bool only_pe_images = false;
  // The list's line was cut (PathListReader::kLongestLine): `path` is its start, which names no
  // file. It is not opened; its object says it was cut and gives the error of a name too long.
  bool path_truncated = false;
};

struct ScanOutcome {
  bool written = false;          // false when the file was left out as no PE image
  std::uint64_t bytes_read = 0;  // for the progress line
};

// Opens the file once, finds its image's frame in the front the digest pass reads first, runs the
// one pass of every digest over the whole file, then hands the view (whose cache holds that
// front) to the readers, and writes its one object (without a line end) to `out`. Never fails:
// a file that cannot be read gives an object with its "error".
[[nodiscard]] ScanOutcome WriteFileObject(const ScanRequest& request, JsonByteSink& out);

}  // namespace tarvil
