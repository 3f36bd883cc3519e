// RunScanBatch: the threads of a run, what they share, and the messages at its end.
#include "scan/scan_batch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "job/contract/text_format.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/processors.h"
#include "scan/file_object.h"
#include "scan/object_order.h"
#include "scan/path_list.h"
#include "scan/path_walk.h"
#include "scan/progress_line.h"
#include "scan/request_queue.h"
#include "scan/scan_limits.h"
#include "scan/scan_output.h"
#include "scan/spill_file.h"

namespace tarvil {
namespace {

// How often the progress line is redrawn.
constexpr std::chrono::milliseconds kProgressInterval{250};

// One "ERROR:" line on standard error, as the report programs write theirs.
template <typename... Args>
void ShowErrorLine(std::u16string_view format, const Args&... args) {
  std::u16string line = u"ERROR: ";
  AppendFormat(line, format, {FormatArg(args)...});
  line += u"\n";
  (void)platform::WriteStandardError(platform::WideCharToMultiByte(platform::CP_ACP, line));
}

// A --files-from list, opened before anything else happens.
struct PathList {
  std::u16string name;
  platform::File file;  // not open for standard input
  bool standard_input = false;
};

// What the threads count together for the progress line.
struct Counters {
  std::atomic<std::uint64_t> files_done{0};
  std::atomic<std::uint64_t> size_done{0};
  std::atomic<std::uint64_t> bytes_read{0};
};

// The walk's requests on their way to the queue, a few at a time: the workers of small files
// would otherwise wait on the queue's lock more than on the files.
class Batcher final : public RequestSink {
 public:
  explicit Batcher(RequestQueue& queue) : queue_(queue) {}
  bool Put(ScanRequest request, std::uint64_t size) override {
    pending_.push_back({std::move(request), size});
    return pending_.size() < kBatch || Flush();
  }
  bool Flush() override { return pending_.empty() || queue_.PushSome(pending_); }

 private:
  static constexpr std::size_t kBatch = 32;
  RequestQueue& queue_;
  std::vector<PendingRequest> pending_;
};

// The walk's thread: every named path, then every list, into the queue.
class Producer {
 public:
  Producer(const ScanOptions& options, bool sizes, std::u16string output_name,
           std::vector<PathList>& lists, RequestQueue& queue)
      : options_(options), lists_(lists), queue_(queue) {
    walk_.all_files = options.all_files;
    walk_.follow_links = options.follow_links;
    walk_.sizes = sizes;
    walk_.passed_over_name = std::move(output_name);
  }

  void Run() {
    Batcher put(queue_);
    bool going = true;
    for (const std::u16string& path : options_.paths) {
      going = TakeNamedPath(path, walk_, put, temporary_error_);
      if (!going) break;
    }
    for (PathList& list : lists_) {
      if (!going) break;
      PathListReader reader(
          [&list, &put](std::uint8_t* buffer, std::size_t size, std::size_t& read) {
            // More of the list may be long in coming (from a pipe): the workers get what
            // there is first.
            (void)put.Flush();
            return list.standard_input ? platform::ReadStandardInput(buffer, size, read)
                                       : platform::ReadSome(list.file, buffer, size, read);
          },
          options_.null_separated);
      ListedPath listed;
      while (going && reader.Next(listed)) {
        if (listed.truncated) {
          // Named by no file: its object goes out with its error, and nothing asks the system.
          ScanRequest request;
          request.path = listed.path;
          request.shown_path = std::move(listed.path);
          request.path_truncated = true;
          going = put.Put(std::move(request), 0);
        } else {
          going = TakeNamedPath(listed.path, walk_, put, temporary_error_);
        }
      }
      if (reader.Error() != platform::ERROR_SUCCESS && list_error_ == platform::ERROR_SUCCESS) {
        list_error_ = reader.Error();
        failed_list_ = list.name;
      }
    }
    (void)put.Flush();
    queue_.Finish();
  }

  // Read once the thread has ended.
  [[nodiscard]] platform::DWORD TemporaryError() const { return temporary_error_; }
  [[nodiscard]] platform::DWORD ListError() const { return list_error_; }
  [[nodiscard]] const std::u16string& FailedList() const { return failed_list_; }

 private:
  const ScanOptions& options_;
  std::vector<PathList>& lists_;
  RequestQueue& queue_;
  WalkOptions walk_;
  platform::DWORD temporary_error_ = platform::ERROR_SUCCESS;
  platform::DWORD list_error_ = platform::ERROR_SUCCESS;
  std::u16string failed_list_;
};

// One worker: a file at a time, taken from the queue only when it is about to be scanned, so
// that a worker busy with a large file holds none that another could take.
void Work(RequestQueue& queue, ObjectOrder& order, Counters& counters, const ScanLimits& limits) {
  try {
    QueuedRequest queued;
    while (queue.Pop(queued)) {
      if (!order.WaitForRoom(queued.sequence)) break;
      ObjectOrder::Object object(order, queued.sequence);
      const ScanOutcome outcome = WriteFileObject(queued.request, limits, object);
      order.End(object, outcome.written);
      counters.bytes_read += outcome.bytes_read;
      counters.size_done += queued.size;
      ++counters.files_done;
      if (order.Error() != platform::ERROR_SUCCESS) break;
    }
  } catch (...) {
    // Only exhausted memory gets here; the run cannot be completed.
    order.Fail(platform::ERROR_NOT_ENOUGH_MEMORY);
  }
  if (order.Error() != platform::ERROR_SUCCESS) queue.Stop();
}

bool ShowsProgress(ProgressChoice choice) {
  switch (choice) {
    case ProgressChoice::kAlways:
      return true;
    case ProgressChoice::kNever:
      return false;
    case ProgressChoice::kWhenTerminal:
      break;
  }
  return platform::StandardErrorIsTerminal();
}

// What a batch's threads leave for its end.
struct BatchEnd {
  platform::DWORD temporary_error = platform::ERROR_SUCCESS;  // of a temporary file
  platform::DWORD output_error = platform::ERROR_SUCCESS;     // of the destination
  platform::DWORD list_error = platform::ERROR_SUCCESS;
  std::u16string failed_list;
};

// The walk, the workers and the order of their objects, into `output`, with the progress line
// drawn on this thread while it waits.
BatchEnd RunBatchThreads(const ScanOptions& options, std::vector<PathList>& lists,
                         ByteDestination& output, std::u16string passed_over_name, bool progress) {
  SpillFile spill;
  ObjectOrder order(output, options.keep_order, spill);
  // With a progress line the walk runs ahead, so that the total is known early.
  RequestQueue queue(QueueLimits{.spill = progress});
  Counters counters;
  // Only the progress line needs the sizes before the files are read.
  Producer producer(options, progress, std::move(passed_over_name), lists, queue);

  ScanLimits limits;
  limits.max_object_size = options.max_object_size;
  limits.fuzzy_hashes = options.fuzzy_hashes;
  const unsigned jobs = options.jobs != 0 ? options.jobs : platform::UsableProcessorCount();
  const auto started = std::chrono::steady_clock::now();
  std::mutex finished_mutex;
  std::condition_variable finished;
  unsigned workers_left = jobs;
  {
    std::jthread walker([&producer] { producer.Run(); });
    std::vector<std::jthread> workers;
    workers.reserve(jobs);
    for (unsigned n = 0; n < jobs; ++n) {
      workers.emplace_back([&] {
        Work(queue, order, counters, limits);
        const std::lock_guard lock(finished_mutex);
        if (--workers_left == 0) finished.notify_all();
      });
    }
    ProgressDisplay display;
    std::unique_lock lock(finished_mutex);
    while (!finished.wait_for(lock, kProgressInterval, [&] { return workers_left == 0; })) {
      if (!progress) continue;
      const RequestQueue::Totals found = queue.Pushed();
      ProgressFacts facts;
      facts.files_done = counters.files_done;
      facts.files_found = found.count;
      facts.all_found = found.complete;
      facts.bytes_read = counters.bytes_read;
      facts.size_done = counters.size_done;
      facts.size_found = found.bytes;
      facts.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      display.Draw(ProgressLine(facts));
    }
    lock.unlock();
    // The workers have ended; a walk still waiting for room has nowhere to go.
    queue.Stop();
    display.Clear();
  }

  BatchEnd end;
  end.temporary_error = spill.Error() != platform::ERROR_SUCCESS   ? spill.Error()
                        : queue.Error() != platform::ERROR_SUCCESS ? queue.Error()
                                                                   : producer.TemporaryError();
  end.output_error = order.Error();
  end.list_error = producer.ListError();
  end.failed_list = producer.FailedList();
  return end;
}

}  // namespace

int RunScanBatch(const ScanOptions& options) {
  std::vector<PathList> lists;
  for (const std::u16string& name : options.path_lists) {
    PathList list{name, {}, name == u"-"};
    if (!list.standard_input) {
      if (const platform::DWORD error = platform::OpenStreamForReading(name, list.file);
          error != platform::ERROR_SUCCESS) {
        ShowErrorLine(u"Read path list failed: %s, code: %d", Name(name), error);
        return kExitWrongCommandLine;
      }
    }
    lists.push_back(std::move(list));
  }
  ScanOutput output;
  if (!options.output.empty()) {
    if (const platform::DWORD error = output.OpenFile(options.output);
        error != platform::ERROR_SUCCESS) {
      ShowErrorLine(u"Write output failed: %s, code: %d", Name(output.Name()), error);
      return kExitScanFailed;
    }
  }
  const BatchEnd end = RunBatchThreads(options, lists, output, output.TemporaryName(),
                                       ShowsProgress(options.progress));
  if (end.temporary_error != platform::ERROR_SUCCESS) {
    ShowErrorLine(u"Write temporary file failed, code: %d", end.temporary_error);
    return kExitScanFailed;
  }
  platform::DWORD error = end.output_error;
  // A list that was cut short leaves the output incomplete: a file of it is not put in place,
  // but what standard output got so far is written out.
  if (error == platform::ERROR_SUCCESS &&
      (end.list_error == platform::ERROR_SUCCESS || options.output.empty())) {
    error = output.Finish();
  }
  if (error != platform::ERROR_SUCCESS) {
    // A reader that has gone away wants nothing more, not even a message.
    if (error != platform::ERROR_BROKEN_PIPE) {
      ShowErrorLine(u"Write output failed: %s, code: %d", Name(output.Name()), error);
    }
    return kExitScanFailed;
  }
  if (end.list_error != platform::ERROR_SUCCESS) {
    ShowErrorLine(u"Read path list failed: %s, code: %d", Name(end.failed_list), end.list_error);
    return kExitScanFailed;
  }
  return kExitScanComplete;
}

platform::DWORD ScanToDestination(const ScanOptions& options, ByteDestination& destination) {
  std::vector<PathList> no_lists;
  const BatchEnd end = RunBatchThreads(options, no_lists, destination, {}, false);
  return end.temporary_error != platform::ERROR_SUCCESS ? end.temporary_error : end.output_error;
}

}  // namespace tarvil
