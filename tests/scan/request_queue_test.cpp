// RequestQueue against a first-in first-out model: pushes and pops in random turns, spilling to
// its file in small blocks, and a walk on one thread ahead of workers on others; a worker takes
// one request at a time.
#include "scan/request_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace tarvil::test {
namespace {

ScanRequest RandomRequest(std::mt19937& random, int n) {
  ScanRequest request;
  const std::string digits = std::to_string(n);
  request.path.assign(1 + random() % 300, static_cast<char16_t>(u'a' + random() % 26));
  request.path.append(digits.begin(), digits.end());
  if (random() % 2 == 0) request.path.push_back(static_cast<char16_t>(0xD800 + random() % 0x800));
  request.shown_path = random() % 3 == 0 ? u"shown/" + request.path : request.path;
  request.only_pe_images = random() % 2 == 0;
  request.path_truncated = random() % 3 == 0;
  return request;
}

void ExpectSame(const QueuedRequest& got, const ScanRequest& request, std::uint64_t size,
                std::uint64_t sequence) {
  ASSERT_EQ(got.request.path, request.path);
  ASSERT_EQ(got.request.shown_path, request.shown_path);
  ASSERT_EQ(got.request.only_pe_images, request.only_pe_images);
  ASSERT_EQ(got.request.path_truncated, request.path_truncated);
  ASSERT_EQ(got.size, size);
  ASSERT_EQ(got.sequence, sequence);
}

TEST(RequestQueueTest, SpillingGivesTheRequestsBackInTheOrderTheyCame) {
  std::mt19937 random(4);
  for (const QueueLimits limits : {QueueLimits{.memory = 2048, .spill = true, .block = 1024},
                                   QueueLimits{.memory = 0, .spill = true, .block = 1},
                                   QueueLimits{.memory = 1 << 20, .spill = true, .block = 4096}}) {
    for (int round = 0; round < 20; ++round) {
      RequestQueue queue(limits);
      std::deque<std::pair<ScanRequest, std::uint64_t>> model;
      std::uint64_t popped = 0;
      std::size_t largest = 0;
      const int count = static_cast<int>(random() % 400);
      for (int n = 0; n < count || !model.empty();) {
        if (n < count && (model.empty() || random() % 3 != 0)) {
          ScanRequest request = RandomRequest(random, n++);
          const std::uint64_t size = random();
          largest = std::max(largest, 2 * (request.path.size() + request.shown_path.size()));
          model.emplace_back(request, size);
          ASSERT_TRUE(queue.Push(std::move(request), size));
        } else {
          QueuedRequest got;
          ASSERT_TRUE(queue.Pop(got));
          ExpectSame(got, model.front().first, model.front().second, popped++);
          model.pop_front();
        }
        // Memory holds what fits, one block being collected and one block read back.
        ASSERT_LE(queue.MemoryHeld(), limits.memory + 2 * (limits.block + largest + 1024) + 4096);
      }
      queue.Finish();
      QueuedRequest rest;
      EXPECT_FALSE(queue.Pop(rest));
      EXPECT_EQ(queue.Pushed().count, popped);
      EXPECT_EQ(queue.Error(), platform::ERROR_SUCCESS);
    }
  }
}

TEST(RequestQueueTest, AWalkAheadOfWorkersOnThreadsLosesNothing) {
  // Without a file, with one, and with one whose bound the walk keeps meeting: then the walk
  // waits for the workers to read the file back, and the file never passes its bound.
  constexpr std::uint64_t kFileBound = 16 * 1024;
  for (const QueueLimits limits :
       {QueueLimits{.memory = 4096, .spill = false, .block = 2048},
        QueueLimits{.memory = 4096, .spill = true, .block = 2048},
        QueueLimits{.memory = 4096, .spill = true, .block = 2048, .file_bound = kFileBound}}) {
    RequestQueue queue(limits);
    std::mt19937 random(5);
    std::vector<ScanRequest> requests;
    for (int n = 0; n < 5000; ++n) requests.push_back(RandomRequest(random, n));
    std::mutex mutex;
    std::vector<QueuedRequest> got;
    {
      std::jthread walk([&] {
        for (std::size_t n = 0; n < requests.size(); ++n) {
          ASSERT_TRUE(queue.Push(requests[n], n));
          ASSERT_LE(queue.FileHeld(), limits.file_bound);
        }
        queue.Finish();
      });
      std::vector<std::jthread> workers;
      for (int n = 0; n < 6; ++n) {
        workers.emplace_back([&] {
          QueuedRequest request;
          while (queue.Pop(request)) {
            // Slower than the walk, so that it runs far ahead.
            std::this_thread::yield();
            const std::lock_guard lock(mutex);
            got.push_back(std::move(request));
          }
        });
      }
    }
    ASSERT_EQ(got.size(), requests.size());
    std::sort(got.begin(), got.end(), [](const QueuedRequest& left, const QueuedRequest& right) {
      return left.sequence < right.sequence;
    });
    for (std::size_t n = 0; n < got.size(); ++n) ExpectSame(got[n], requests[n], n, n);
  }
}

// A worker busy with a long file holds nothing more: while the first worker sits on the first
// request it took, a second worker takes every other one, however the walk's pushes came
// (one by one, in the walk's batches, before or after the workers started, spilled or not).
TEST(RequestQueueTest, AWorkerOnALongFileLeavesEveryOtherRequestToTheOthers) {
  struct Case {
    const char* name;
    std::size_t count;
    std::size_t pushed_together;
    bool push_first;
    QueueLimits limits;
  };
  const Case cases[] = {
      {"two, one by one", 2, 1, true, {}},
      {"five big files of one folder", 5, 32, true, {}},
      {"a batch of the walk", 40, 32, true, {}},
      {"batches while the workers wait", 100, 32, false, {}},
      {"spilled", 300, 32, false, {.memory = 512, .spill = true, .block = 256}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RequestQueue queue(test.limits);
    const auto push_all = [&] {
      std::vector<PendingRequest> pending;
      for (std::size_t n = 0; n < test.count; ++n) {
        const std::u16string path = u"file" + std::u16string(n + 1, u'x');
        pending.push_back({ScanRequest{path, path, false}, n});
        if (pending.size() == test.pushed_together) {
          EXPECT_TRUE(queue.PushSome(pending));
        }
      }
      if (!pending.empty()) {
        EXPECT_TRUE(queue.PushSome(pending));
      }
      queue.Finish();
    };
    if (test.push_first) push_all();
    std::mutex mutex;
    std::condition_variable changed;
    bool long_file_taken = false;
    bool others_done = false;
    std::vector<std::uint64_t> others;
    {
      std::jthread long_file([&] {
        QueuedRequest first;
        EXPECT_TRUE(queue.Pop(first));
        EXPECT_EQ(first.sequence, 0u);
        std::unique_lock lock(mutex);
        long_file_taken = true;
        changed.notify_all();
        // Still on its first file until the other worker has taken all the rest.
        changed.wait(lock, [&] { return others_done; });
      });
      std::jthread other([&] {
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return long_file_taken; });
        }
        QueuedRequest request;
        while (queue.Pop(request)) others.push_back(request.sequence);
        const std::lock_guard lock(mutex);
        others_done = true;
        changed.notify_all();
      });
      if (!test.push_first) push_all();
    }
    ASSERT_EQ(others.size(), test.count - 1);
    for (std::size_t n = 0; n < others.size(); ++n) EXPECT_EQ(others[n], n + 1);
  }
}

TEST(RequestQueueTest, StoppingReleasesAWaitingWalkAndEveryWorker) {
  RequestQueue queue({.memory = 1, .spill = false});
  ASSERT_TRUE(queue.Push(ScanRequest{u"first", u"first", false}, 0));
  std::jthread walk([&] { EXPECT_FALSE(queue.Push(ScanRequest{u"second", u"second", false}, 0)); });
  queue.Stop();
  walk.join();
  QueuedRequest request;
  EXPECT_FALSE(queue.Pop(request));
}

}  // namespace
}  // namespace tarvil::test
