// SortedListing: sorting in memory, runs in a temporary file, and their merge through a heap.
#include "scan/sorted_listing.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarvil {
namespace {

// A surrogate (U+D800..U+DFFF) stands for a code point above every other unit; the units from
// U+E000 move down to make room for them.
constexpr std::uint32_t CodePointRank(char16_t unit) {
  if (unit >= 0xE000) return unit - 0x800u;
  if (unit >= 0xD800) return unit + 0x2000u;
  return unit;
}

// A run's record: the name's length in units, the attributes, the size, then the units.
constexpr std::size_t kRecordHead = 4 + 4 + 8;

}  // namespace

bool NameBefore(std::u16string_view left, std::u16string_view right) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (left[i] != right[i]) return CodePointRank(left[i]) < CodePointRank(right[i]);
  }
  return left.size() < right.size();
}

struct SortedListing::Run {
  std::uint64_t next = 0;  // in the file: the first byte not yet in the window
  std::uint64_t end = 0;
  std::string window;
  std::size_t position = 0;  // in the window
  ListedEntry entry;         // the run's smallest entry not yet given
};

SortedListing::SortedListing(ListingLimits limits, RunFile* shared)
    : limits_(limits),
      own_file_(shared == nullptr ? std::make_unique<RunFile>() : nullptr),
      file_(shared == nullptr ? own_file_.get() : shared) {}

SortedListing::SortedListing(SortedListing&& other) noexcept
    : limits_(other.limits_),
      names_(std::move(other.names_)),
      items_(std::move(other.items_)),
      next_item_(other.next_item_),
      merging_(other.merging_),
      own_file_(std::move(other.own_file_)),
      file_(other.file_),
      first_offset_(other.first_offset_),
      wrote_(std::exchange(other.wrote_, false)),
      runs_(std::move(other.runs_)),
      heap_(std::move(other.heap_)),
      error_(other.error_) {}

SortedListing::~SortedListing() {
  // The runs of the listings below this one have gone already, so this one's are at the end;
  // when all go at once, in whatever order, the smallest start holds.
  if (wrote_) file_->end = std::min(file_->end, first_offset_);
}

std::size_t SortedListing::CollectedBytes() const {
  return 2 * names_.size() + sizeof(Item) * items_.size();
}

std::size_t SortedListing::MemoryHeld() const {
  std::size_t held = 2 * names_.capacity() + sizeof(Item) * items_.capacity();
  for (const Run& run : runs_) held += run.window.capacity() + 2 * run.entry.name.capacity();
  return held + sizeof(std::size_t) * heap_.capacity();
}

void SortedListing::Add(std::u16string_view name, platform::DWORD attributes, std::uint64_t size) {
  if (error_ != platform::ERROR_SUCCESS || name.size() > kLongestName) return;
  items_.push_back({names_.size(), static_cast<std::uint32_t>(name.size()), attributes, size});
  names_.append(name);
  if (CollectedBytes() >= limits_.run) WriteRun();
}

void SortedListing::SortCollected() {
  std::sort(items_.begin(), items_.end(), [this](const Item& left, const Item& right) {
    return NameBefore(std::u16string_view(names_).substr(left.offset, left.length),
                      std::u16string_view(names_).substr(right.offset, right.length));
  });
}

void SortedListing::Fail(platform::DWORD error) {
  if (error_ == platform::ERROR_SUCCESS) error_ = error;
}

void SortedListing::WriteRun() {
  SortCollected();
  std::string bytes;
  bytes.reserve(kRecordHead * items_.size() + 2 * names_.size());
  for (const Item& item : items_) {
    const std::uint32_t length = item.length;
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(&item.attributes), 4);
    bytes.append(reinterpret_cast<const char*>(&item.size), 8);
    bytes.append(reinterpret_cast<const char*>(names_.data() + item.offset), 2 * item.length);
  }
  std::u16string().swap(names_);
  std::vector<Item>().swap(items_);
  if (bytes.empty()) return;
  if (!file_->file.Valid()) {
    if (const platform::DWORD error = platform::CreateTemporaryFile(file_->file);
        error != platform::ERROR_SUCCESS) {
      Fail(error);
      return;
    }
  }
  if (!wrote_) {
    first_offset_ = file_->end;
    wrote_ = true;
  }
  if (const platform::DWORD error =
          platform::WriteAt(file_->file, file_->end, bytes.data(), bytes.size());
      error != platform::ERROR_SUCCESS) {
    Fail(error);
    return;
  }
  Run run;
  run.next = file_->end;
  run.end = file_->end + bytes.size();
  file_->end = run.end;
  runs_.push_back(std::move(run));
}

bool SortedListing::Fill(Run& run) {
  // The record's head, then its name, must be whole in the window.
  const auto ensure = [&](std::size_t count) {
    if (run.window.size() - run.position >= count) return true;
    run.window.erase(0, run.position);
    run.position = 0;
    const std::size_t want = std::max(count - run.window.size(), limits_.window);
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(want, run.end - run.next));
    const std::size_t kept = run.window.size();
    run.window.resize(kept + take);
    std::size_t read = 0;
    const platform::DWORD error =
        platform::ReadAt(file_->file, run.next,
                         reinterpret_cast<std::uint8_t*>(run.window.data() + kept), take, read);
    if (error != platform::ERROR_SUCCESS || read != take) {
      Fail(error != platform::ERROR_SUCCESS ? error : platform::ERROR_READ_FAULT);
      return false;
    }
    run.next += take;
    return run.window.size() >= count;
  };
  if (run.position == run.window.size() && run.next == run.end) return false;
  if (!ensure(kRecordHead)) return false;
  std::uint32_t length = 0;
  std::memcpy(&length, run.window.data() + run.position, 4);
  std::memcpy(&run.entry.attributes, run.window.data() + run.position + 4, 4);
  std::memcpy(&run.entry.size, run.window.data() + run.position + 8, 8);
  run.position += kRecordHead;
  if (!ensure(2 * std::size_t{length})) return false;
  run.entry.name.resize(length);
  std::memcpy(run.entry.name.data(), run.window.data() + run.position, 2 * std::size_t{length});
  run.position += 2 * std::size_t{length};
  // A window that grew for one long name does not stay that large.
  if (run.window.capacity() > 4 * limits_.window && run.position == run.window.size()) {
    std::string().swap(run.window);
    run.position = 0;
  }
  return true;
}

void SortedListing::Finish() {
  if (runs_.empty() && CollectedBytes() <= limits_.run) {
    SortCollected();
    names_.shrink_to_fit();
    items_.shrink_to_fit();
    return;
  }
  WriteRun();
  StartMerge();
}

void SortedListing::Shrink() {
  if (merging_ || error_ != platform::ERROR_SUCCESS) return;
  const std::size_t left = items_.size() - next_item_;
  std::size_t bytes = sizeof(Item) * left;
  for (std::size_t index = next_item_; index < items_.size(); ++index) {
    bytes += 2 * std::size_t{items_[index].length};
  }
  if (bytes <= limits_.kept) return;
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(next_item_));
  next_item_ = 0;
  WriteRun();
  StartMerge();
}

void SortedListing::StartMerge() {
  merging_ = true;
  const auto after = [this](std::size_t left, std::size_t right) {
    return NameBefore(runs_[right].entry.name, runs_[left].entry.name);
  };
  for (std::size_t index = 0; index < runs_.size(); ++index) {
    if (Fill(runs_[index])) heap_.push_back(index);
  }
  std::make_heap(heap_.begin(), heap_.end(), after);
}

bool SortedListing::Next(ListedEntry& entry) {
  if (error_ != platform::ERROR_SUCCESS) return false;
  if (!merging_) {
    if (next_item_ == items_.size()) return false;
    const Item& item = items_[next_item_++];
    entry.name.assign(names_, item.offset, item.length);
    entry.attributes = item.attributes;
    entry.size = item.size;
    return true;
  }
  if (heap_.empty()) return false;
  const auto after = [this](std::size_t left, std::size_t right) {
    return NameBefore(runs_[right].entry.name, runs_[left].entry.name);
  };
  std::pop_heap(heap_.begin(), heap_.end(), after);
  const std::size_t index = heap_.back();
  entry = runs_[index].entry;
  if (Fill(runs_[index])) {
    std::push_heap(heap_.begin(), heap_.end(), after);
  } else {
    heap_.pop_back();
    std::string().swap(runs_[index].window);
  }
  return error_ == platform::ERROR_SUCCESS;
}

}  // namespace tarvil
