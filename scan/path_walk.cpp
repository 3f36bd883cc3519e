// The walk: a stack of sorted listings, one per directory on the way down, and the path of the
// deepest, of which each level's path is the start.
#include "scan/path_walk.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/directories.h"
#include "platform/file_attributes.h"
#include "scan/visited_directories.h"

namespace tarvil {
namespace {

struct Level {
  std::size_t path_length;  // of the walk's path, where this directory's path ends
  SortedListing listing;
};

// Lists `directory` into `listing`; false when nothing could be listed.
bool List(std::u16string_view directory, bool sizes, SortedListing& listing) {
  platform::FindHandle handle;
  platform::WIN32_FIND_DATAW entry;
  platform::DWORD error = platform::FindFirstFileW(
      directory, sizes ? platform::FindSizes::kWanted : platform::FindSizes::kNotWanted, handle,
      entry);
  const bool listed = error == platform::ERROR_SUCCESS || error == platform::ERROR_NO_MORE_FILES;
  while (error == platform::ERROR_SUCCESS) {
    listing.Add(entry.cFileName, entry.dwFileAttributes,
                std::uint64_t{entry.nFileSizeHigh} << 32 | entry.nFileSizeLow);
    error = platform::FindNextFileW(handle, entry);
  }
  listing.Finish();
  return listed;
}

ScanRequest Request(std::u16string path, bool only_pe_images) {
  ScanRequest request;
  request.shown_path = path;
  request.path = std::move(path);
  request.only_pe_images = only_pe_images;
  return request;
}

bool IsDirectory(platform::DWORD attributes) {
  return (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool TakeNamedPath(std::u16string_view path, const WalkOptions& options, RequestSink& put,
                   platform::DWORD& error) {
  platform::WIN32_FILE_ATTRIBUTE_DATA facts{};
  if (platform::GetFileAttributesExW(path, platform::GetFileExInfoStandard, facts) ==
          platform::ERROR_SUCCESS &&
      IsDirectory(facts.dwFileAttributes)) {
    return WalkTree(path, options, put, error);
  }
  return put.Put(Request(std::u16string(path), false),
                 std::uint64_t{facts.nFileSizeHigh} << 32 | facts.nFileSizeLow);
}

bool WalkTree(std::u16string_view root, const WalkOptions& options, RequestSink& put,
              platform::DWORD& error) {
  std::optional<VisitedDirectories> visited;
  RunFile runs;  // before the levels, which write into it
  std::vector<Level> levels;
  // The path of the deepest directory entered: what each level holds does not grow with the
  // depth of the tree.
  std::u16string path;
  // Enters `directory` unless it was entered before; false when the walk must stop.
  const auto enter = [&](std::u16string directory) {
    if (visited) {
      platform::FileIdentity identity;
      if (platform::GetFileIdentity(directory, identity) == platform::ERROR_SUCCESS &&
          !visited->Insert(identity)) {
        return true;
      }
    }
    if (!put.Flush()) return false;
    Level level{directory.size(), SortedListing(options.listing, &runs)};
    const bool listed = List(directory, options.sizes, level.listing);
    if (level.listing.Error() != platform::ERROR_SUCCESS) {
      error = level.listing.Error();
      return false;
    }
    if (!listed && !put.Put(Request(directory, false), 0)) return false;
    path = std::move(directory);
    levels.push_back(std::move(level));
    return true;
  };
  if (options.follow_links) visited.emplace();
  if (!enter(std::u16string(root))) return false;
  ListedEntry entry;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (!level.listing.Next(entry)) {
      if (level.listing.Error() != platform::ERROR_SUCCESS) {
        error = level.listing.Error();
        return false;
      }
      levels.pop_back();
      continue;
    }
    if (!options.passed_over_name.empty() && entry.name == options.passed_over_name) continue;
    std::u16string entry_path =
        platform::JoinPath(std::u16string_view(path).substr(0, level.path_length), entry.name);
    platform::DWORD attributes = entry.attributes;
    std::uint64_t size = entry.size;
    if ((attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      if (!options.follow_links) continue;
      // What the link leads to, passed over by the rules of an entry of its kind (a FIFO, a
      // socket or a device always is). One that leads nowhere is reported only with every other
      // file, as a file whose object says why it could not be read.
      platform::WIN32_FIND_DATAW target;
      if (platform::FindLinkTarget(entry_path, target) != platform::ERROR_SUCCESS) {
        if (!options.all_files) continue;
        target.dwFileAttributes = platform::FILE_ATTRIBUTE_NORMAL;
      }
      attributes = target.dwFileAttributes;
      size = std::uint64_t{target.nFileSizeHigh} << 32 | target.nFileSizeLow;
    }
    if (IsDirectory(attributes)) {
      // This listing waits while the walk is below it. (`level` may move as the stack grows.)
      level.listing.Shrink();
      if (!enter(std::move(entry_path))) return false;
      continue;
    }
    if ((attributes & platform::FILE_ATTRIBUTE_DEVICE) != 0) continue;
    if (!put.Put(Request(std::move(entry_path), !options.all_files), size)) return false;
  }
  return put.Flush();
}

}  // namespace tarvil
