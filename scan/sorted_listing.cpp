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
      from_file_(other.from_file_),
      own_file_(std::move(other.own_file_)),
      file_(other.file_),
      first_offset_(other.first_offset_),
      wrote_(std::exchange(other.wrote_, false)),
      runs_(std::move(other.runs_)),
      reader_(std::move(other.reader_)),
      has_entry_(other.has_entry_),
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
  if (reader_)
    held += sizeof(Run) + reader_->window.capacity() + 2 * reader_->entry.name.capacity();
  return held;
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

namespace {

void AppendRecord(std::string& bytes, std::u16string_view name, platform::DWORD attributes,
                  std::uint64_t size) {
  const auto length = static_cast<std::uint32_t>(name.size());
  bytes.append(reinterpret_cast<const char*>(&length), 4);
  bytes.append(reinterpret_cast<const char*>(&attributes), 4);
  bytes.append(reinterpret_cast<const char*>(&size), 8);
  bytes.append(reinterpret_cast<const char*>(name.data()), 2 * name.size());
}

// What a merge collects before it writes.
constexpr std::size_t kMergeOutput = 64 * 1024;

}  // namespace

void SortedListing::WriteRun() {
  SortCollected();
  std::string bytes;
  bytes.reserve(kRecordHead * items_.size() + 2 * names_.size());
  for (const Item& item : items_) {
    AppendRecord(bytes, std::u16string_view(names_).substr(item.offset, item.length),
                 item.attributes, item.size);
  }
  std::u16string().swap(names_);
  std::vector<Item>().swap(items_);
  next_item_ = 0;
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
  MergeRuns();
}

SortedListing::Run SortedListing::MergeGroup(std::size_t first, std::size_t last) {
  const auto after = [this](std::size_t left, std::size_t right) {
    return NameBefore(runs_[right].entry.name, runs_[left].entry.name);
  };
  std::vector<std::size_t> heap;  // runs that still have an entry, the smallest name on top
  for (std::size_t index = first; index < last; ++index) {
    if (Fill(runs_[index])) heap.push_back(index);
  }
  std::make_heap(heap.begin(), heap.end(), after);
  Run merged;
  merged.next = file_->end;
  std::string bytes;
  const auto flush = [&] {
    if (bytes.empty() || error_ != platform::ERROR_SUCCESS) return;
    if (const platform::DWORD error =
            platform::WriteAt(file_->file, file_->end, bytes.data(), bytes.size());
        error != platform::ERROR_SUCCESS) {
      Fail(error);
      return;
    }
    file_->end += bytes.size();
    bytes.clear();
  };
  while (!heap.empty() && error_ == platform::ERROR_SUCCESS) {
    std::pop_heap(heap.begin(), heap.end(), after);
    Run& run = runs_[heap.back()];
    AppendRecord(bytes, run.entry.name, run.entry.attributes, run.entry.size);
    if (bytes.size() >= kMergeOutput) flush();
    if (Fill(run)) {
      std::push_heap(heap.begin(), heap.end(), after);
    } else {
      heap.pop_back();
    }
  }
  flush();
  merged.end = file_->end;
  for (std::size_t index = first; index < last; ++index) runs_[index] = Run();
  return merged;
}

void SortedListing::MergeRuns() {
  // Each pass merges the runs kFanIn at a time, so that a merge holds kFanIn windows however
  // large the directory; every pass writes the listing once more after the end of the file.
  while (runs_.size() > 1 && error_ == platform::ERROR_SUCCESS) {
    std::vector<Run> merged;
    for (std::size_t first = 0; first < runs_.size(); first += kFanIn) {
      const std::size_t last = std::min(first + kFanIn, runs_.size());
      merged.push_back(last - first == 1 ? std::move(runs_[first]) : MergeGroup(first, last));
    }
    runs_ = std::move(merged);
  }
  from_file_ = true;
  if (runs_.empty() || error_ != platform::ERROR_SUCCESS) {
    std::vector<Run>().swap(runs_);
    return;
  }
  reader_ = std::make_unique<Run>(std::move(runs_.front()));
  std::vector<Run>().swap(runs_);
  has_entry_ = Fill(*reader_);
}

void SortedListing::Shrink() {
  if (error_ != platform::ERROR_SUCCESS) return;
  if (from_file_) {
    // The window is read again when the walk comes back; only the next entry stays.
    if (reader_) {
      reader_->next -= reader_->window.size() - reader_->position;
      std::string().swap(reader_->window);
      reader_->position = 0;
    }
    return;
  }
  const std::size_t left = items_.size() - next_item_;
  std::size_t units = 0;
  for (std::size_t index = next_item_; index < items_.size(); ++index) {
    units += items_[index].length;
  }
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(next_item_));
  next_item_ = 0;
  if (sizeof(Item) * left + 2 * units > limits_.kept) {
    WriteRun();
    MergeRuns();
    return;
  }
  // The entries given are let go of, however many there were: the ones left are copied out.
  std::u16string names;
  names.reserve(units);
  std::vector<Item> items;
  items.reserve(left);
  for (const Item& item : items_) {
    items.push_back({names.size(), item.length, item.attributes, item.size});
    names.append(std::u16string_view(names_).substr(item.offset, item.length));
  }
  names_.swap(names);
  items_.swap(items);
}

bool SortedListing::Next(ListedEntry& entry) {
  if (error_ != platform::ERROR_SUCCESS) return false;
  if (!from_file_) {
    if (next_item_ == items_.size()) return false;
    const Item& item = items_[next_item_++];
    entry.name.assign(names_, item.offset, item.length);
    entry.attributes = item.attributes;
    entry.size = item.size;
    return true;
  }
  if (!has_entry_) return false;
  entry = reader_->entry;
  has_entry_ = Fill(*reader_);
  if (!has_entry_) reader_.reset();
  return error_ == platform::ERROR_SUCCESS;
}

}  // namespace tarvil
