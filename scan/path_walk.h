// The paths of a batch as requests, in input order: each named path, and the files of each
// directory's tree, its entries sorted by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win_types.h"
#include "scan/file_object.h"
#include "scan/sorted_listing.h"

namespace tarvil {

struct WalkOptions {
  bool all_files = false;     // files that are not PE images too
  bool follow_links = false;  // each directory once, so that a loop of links ends
  bool sizes = false;         // the sizes of the files found are wanted (else they may be 0)
  // Files of this name are passed over: the batch's own output, under its temporary name until
  // the batch ends, which may lie in the tree it walks.
  std::u16string passed_over_name;
  ListingLimits listing;
};

// Where the walk puts its requests.
class RequestSink {
 public:
  // Takes one request and the size the walk saw; false to stop the walk.
  virtual bool Put(ScanRequest request, std::uint64_t size) = 0;
  // Hands on what was put: the walk is about to wait on the system (a directory to list), or
  // has ended. False to stop the walk.
  virtual bool Flush() { return true; }

 protected:
  ~RequestSink() = default;
};

// A path named on the command line or in a list: a directory (links followed) is walked;
// anything else is one request, always reported, which gives an object with its error if it
// cannot be read. False when `put` stopped it, or when a listing's temporary file failed
// (`error` then says how).
[[nodiscard]] bool TakeNamedPath(std::u16string_view path, const WalkOptions& options,
                                 RequestSink& put, platform::DWORD& error);

// Walks the tree of the directory `root`, depth first and each directory's entries in the order
// of their names, and puts a request for every regular file in it, shown as its path from
// `root`. Symbolic links are passed over unless followed; FIFOs, sockets and devices always are.
// A directory that cannot be listed is put as a request of its own, which gives an object with
// the error of opening it. The result as for TakeNamedPath.
[[nodiscard]] bool WalkTree(std::u16string_view root, const WalkOptions& options, RequestSink& put,
                            platform::DWORD& error);

}  // namespace tarvil
