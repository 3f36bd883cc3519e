// SortedListing: the entries of one directory in the order of their names, however many there
// are, with a bounded amount of them in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/win_types.h"

namespace tarvil {

// Names compare by their code points (UTF-16 units, with surrogate pairs above U+FFFF, as UTF-8
// bytes compare), so both systems walk a tree in the same order.
[[nodiscard]] bool NameBefore(std::u16string_view left, std::u16string_view right);

struct ListedEntry {
  std::u16string name;
  platform::DWORD attributes = 0;  // as WIN32_FIND_DATAW gives them
  std::uint64_t size = 0;
};

struct ListingLimits {
  // What a listing keeps in memory once Shrink is called: a walk holds one listing per level of
  // its path, so this is small, and the rest of a larger one is read back from a temporary file.
  std::size_t kept = 4 * 1024;
  // The entries sorted together: a listing up to this size is sorted and kept in memory (until
  // Shrink), a larger one is cut into runs of this size in the temporary file.
  std::size_t run = 1024 * 1024;
  // What each run reads ahead while the runs are merged, and the one run of a listing in the
  // file while it is read.
  std::size_t window = 4 * 1024;
};

// The temporary file that the listings of one walk share. They come and go as a stack (a
// directory's listing ends before its parent's), so each writes its runs at the end and gives
// that space back when it goes: one file however deep the walk.
struct RunFile {
  platform::File file;
  std::uint64_t end = 0;
};

// Add every entry, then Finish, then Next until it says there are no more. A large listing is
// cut into sorted runs in a temporary file, which Finish merges, kFanIn at a time, into one;
// that run is read back through a window. Once shrunk, a listing holds at most `kept` bytes of
// its names, or one entry of its run: nothing that grows with the directory.
class SortedListing {
 public:
  // With no `shared` file the listing makes one of its own when it needs one; a shared one must
  // outlive it.
  explicit SortedListing(ListingLimits limits = {}, RunFile* shared = nullptr);
  // Moves keep the place of the runs; a listing is never assigned over, which would give its
  // space back out of turn.
  SortedListing(SortedListing&& other) noexcept;
  SortedListing& operator=(SortedListing&&) = delete;
  ~SortedListing();

  void Add(std::u16string_view name, platform::DWORD attributes, std::uint64_t size);
  void Finish();
  // Lets go of the entries given, and moves those not yet given to the temporary file unless
  // they fit in `kept` (a listing read from the file lets go of its window): the walk goes down
  // into a directory and this listing waits meanwhile.
  void Shrink();
  // The next entry by name; false after the last one, or after a failure of the file.
  [[nodiscard]] bool Next(ListedEntry& entry);

  // The code of a failure of the temporary file, ERROR_SUCCESS if none.
  [[nodiscard]] platform::DWORD Error() const { return error_; }
  // The bytes this listing holds in memory now, for the tests of the bounds.
  [[nodiscard]] std::size_t MemoryHeld() const;

  // The longest name kept; a longer one (no system gives one) is left out.
  static constexpr std::size_t kLongestName = 0xFFFF;
  // The runs merged together: their windows are what a merge holds.
  static constexpr std::size_t kFanIn = 16;

 private:
  struct Item {
    std::size_t offset;  // in names_
    std::uint32_t length;
    platform::DWORD attributes;
    std::uint64_t size;
  };
  struct Run;

  [[nodiscard]] std::size_t CollectedBytes() const;
  void SortCollected();
  void WriteRun();
  // Merges the runs into one and starts reading it.
  void MergeRuns();
  // Writes the runs [first, last) as one run after the end of the file.
  [[nodiscard]] Run MergeGroup(std::size_t first, std::size_t last);
  [[nodiscard]] bool Fill(Run& run);
  void Fail(platform::DWORD error);

  ListingLimits limits_;
  std::u16string names_;
  std::vector<Item> items_;
  std::size_t next_item_ = 0;
  bool from_file_ = false;  // the entries come from `reader_`
  std::unique_ptr<RunFile> own_file_;
  RunFile* file_;
  std::uint64_t first_offset_ = 0;  // where this listing's runs start, once it wrote one
  bool wrote_ = false;
  std::vector<Run> runs_;        // while they are written and merged
  std::unique_ptr<Run> reader_;  // the one run, read from the file
  bool has_entry_ = false;       // the reader's entry is the next to give
  platform::DWORD error_ = platform::ERROR_SUCCESS;
};

}  // namespace tarvil
