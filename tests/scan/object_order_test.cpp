// ObjectOrder against a brute-force model: random objects, sizes and interleavings of their
// writes and ends, in order and unordered, with limits small enough that objects spill and
// spill files so small that objects wait for them.
#include "scan/object_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tarvil::test {
namespace {

class StringDestination final : public ByteDestination {
 public:
  // Fails every write from the one that would pass `fail_after` bytes on.
  explicit StringDestination(std::size_t fail_after = SIZE_MAX) : fail_after_(fail_after) {}
  platform::DWORD Write(std::string_view bytes) override {
    if (failed_) {
      ++writes_after_failure_;
      return platform::ERROR_DISK_FULL;
    }
    if (text.size() + bytes.size() > fail_after_) {
      failed_ = true;
      return platform::ERROR_DISK_FULL;
    }
    text.append(bytes);
    return platform::ERROR_SUCCESS;
  }
  std::string text;
  int writes_after_failure_ = 0;

 private:
  std::size_t fail_after_;
  bool failed_ = false;
};

// One object of the model: its bytes, cut into the pieces it is written in.
struct ModelObject {
  std::string bytes;
  std::vector<std::size_t> pieces;
  bool written = true;
};

std::vector<ModelObject> RandomObjects(std::mt19937& random, std::size_t count,
                                       std::size_t largest) {
  std::vector<ModelObject> objects(count);
  for (std::size_t n = 0; n < count; ++n) {
    ModelObject& object = objects[n];
    object.written = random() % 8 != 0;
    if (!object.written) continue;  // an object left out writes nothing
    const std::size_t size = random() % 4 == 0 ? 0 : random() % (largest + 1);
    std::string tag = "<";
    tag.append(std::to_string(n)).push_back('>');
    while (object.bytes.size() < size) object.bytes += tag;
    object.bytes.resize(size);
    for (std::size_t left = size; left > 0;) {
      const std::size_t piece = std::min<std::size_t>(left, 1 + random() % 97);
      object.pieces.push_back(piece);
      left -= piece;
    }
  }
  return objects;
}

struct Case {
  bool keep_order;
  std::size_t jobs;
  OrderLimits limits;
  std::size_t largest;
};

// Runs `objects` through an ObjectOrder from one thread, `jobs` of them under way at a time,
// each step a random write or end of one of them; returns the expected output.
std::string RunModel(std::mt19937& random, const Case& c, const std::vector<ModelObject>& objects,
                     ObjectOrder& order, SpillFile& spill) {
  struct Active {
    std::size_t index;
    std::size_t piece = 0;
    std::size_t offset = 0;
    std::unique_ptr<ObjectOrder::Object> object;
  };
  std::vector<Active> active;
  std::string unordered_expected;
  std::size_t next = 0;
  const std::size_t bound = c.jobs * c.limits.object_memory + c.limits.waiting_memory;
  while (next < objects.size() || !active.empty()) {
    const bool may_start = next < objects.size() && active.size() < c.jobs;
    if (may_start && (active.empty() || random() % 3 == 0)) {
      // The window never keeps the next object out while nothing is under way.
      EXPECT_TRUE(!active.empty() || order.HasRoomFor(next));
      if (order.HasRoomFor(next)) {
        active.push_back({next, 0, 0, std::make_unique<ObjectOrder::Object>(order, next)});
        ++next;
        continue;
      }
    }
    if (active.empty()) break;
    // The oldest object is picked least, so that many finished ones pile up behind it.
    const std::size_t pick = active.size() > 1 && random() % 4 != 0
                                 ? 1 + random() % (active.size() - 1)
                                 : random() % active.size();
    Active& chosen = active[pick];
    const ModelObject& model = objects[chosen.index];
    if (chosen.piece < model.pieces.size()) {
      const std::size_t length = model.pieces[chosen.piece++];
      chosen.object->Write(std::string_view(model.bytes).substr(chosen.offset, length));
      chosen.offset += length;
    } else {
      order.End(*chosen.object, model.written);
      if (model.written) unordered_expected += model.bytes + "\n";
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    EXPECT_LE(order.MemoryHeld(), bound);
  }
  EXPECT_EQ(spill.BytesHeld(), 0u) << "a chunk of the spill file was never given back";
  if (!c.keep_order) return unordered_expected;
  std::string expected;
  for (const ModelObject& object : objects) {
    if (object.written) expected += object.bytes + "\n";
  }
  return expected;
}

TEST(ObjectOrderTest, WritesWhatTheModelWritesInEveryInterleaving) {
  const Case cases[] = {
      // Nothing ever waits in memory: every waiting object goes to the spill file.
      {true, 4, {.object_memory = 16, .waiting_memory = 0, .window = 64}, 300},
      {true, 3, {.object_memory = 64, .waiting_memory = 200, .window = 8}, 500},
      // A window of one: every object waits for the one before it to end.
      {true, 5, {.object_memory = 32, .waiting_memory = 100, .window = 1}, 200},
      {true, 1, {.object_memory = 8, .waiting_memory = 8, .window = 4}, 100},
      // Large limits: everything stays in memory.
      {true, 6, {.object_memory = 1 << 20, .waiting_memory = 1 << 20, .window = 4096}, 400},
      {false, 4, {.object_memory = 16, .waiting_memory = 0, .window = 64}, 300},
      {false, 2, {.object_memory = 1 << 20, .waiting_memory = 1 << 20, .window = 4096}, 300},
  };
  std::mt19937 random(20261221);
  for (const Case& c : cases) {
    for (int round = 0; round < 40; ++round) {
      const std::vector<ModelObject> objects = RandomObjects(random, 1 + random() % 60, c.largest);
      StringDestination destination;
      SpillFile spill;
      ObjectOrder order(destination, c.keep_order, spill, c.limits);
      const std::string expected = RunModel(random, c, objects, order, spill);
      ASSERT_EQ(order.Error(), platform::ERROR_SUCCESS);
      ASSERT_EQ(destination.text, expected)
          << "keep_order " << c.keep_order << ", jobs " << c.jobs << ", object memory "
          << c.limits.object_memory << ", window " << c.limits.window << ", round " << round;
    }
  }
}

TEST(ObjectOrderTest, StopsWritingAtTheFirstFailureAndSaysWhy) {
  std::mt19937 random(7);
  for (const bool keep_order : {true, false}) {
    for (int round = 0; round < 30; ++round) {
      const Case c{keep_order, 3, {.object_memory = 32, .waiting_memory = 64, .window = 16}, 200};
      const std::vector<ModelObject> objects = RandomObjects(random, 40, c.largest);
      StringDestination destination(random() % 1500);
      SpillFile spill;
      ObjectOrder order(destination, keep_order, spill, c.limits);
      const std::string expected = RunModel(random, c, objects, order, spill);
      if (destination.text.size() == expected.size()) continue;  // it never reached the limit
      EXPECT_EQ(order.Error(), platform::ERROR_DISK_FULL);
      EXPECT_EQ(destination.writes_after_failure_, 0);
      EXPECT_FALSE(order.WaitForRoom(objects.size()));
      if (keep_order) {
        EXPECT_EQ(destination.text, expected.substr(0, destination.text.size()));
      }
    }
  }
}

// Real threads, as the workers run: each takes the next object, waits for room, writes it in
// pieces with pauses, and ends it.
TEST(ObjectOrderTest, WorkersOnThreadsWriteTheObjectsInInputOrder) {
  std::mt19937 random(99);
  const std::vector<ModelObject> objects = RandomObjects(random, 3000, 2000);
  for (const bool keep_order : {true, false}) {
    StringDestination destination;
    SpillFile spill;
    ObjectOrder order(destination, keep_order, spill,
                      {.object_memory = 256, .waiting_memory = 4096, .window = 32});
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> workers;
    for (int n = 0; n < 8; ++n) {
      workers.emplace_back([&, n] {
        std::mt19937 pauses(static_cast<unsigned>(n));
        for (std::size_t index = next++; index < objects.size(); index = next++) {
          ASSERT_TRUE(order.WaitForRoom(index));
          ObjectOrder::Object object(order, index);
          std::size_t offset = 0;
          for (const std::size_t piece : objects[index].pieces) {
            object.Write(std::string_view(objects[index].bytes).substr(offset, piece));
            offset += piece;
            if (pauses() % 16 == 0) std::this_thread::yield();
          }
          order.End(object, objects[index].written);
        }
      });
    }
    workers.clear();
    std::string expected;
    std::vector<std::string> lines;
    for (const ModelObject& object : objects) {
      if (object.written) {
        expected += object.bytes + "\n";
        lines.push_back(object.bytes);
      }
    }
    if (keep_order) {
      EXPECT_EQ(destination.text, expected);
    } else {
      // Each object whole on its own line, in some order.
      std::vector<std::string> got;
      std::size_t start = 0;
      for (std::size_t end; (end = destination.text.find('\n', start)) != std::string::npos;
           start = end + 1) {
        got.push_back(destination.text.substr(start, end - start));
      }
      std::sort(got.begin(), got.end());
      std::sort(lines.begin(), lines.end());
      EXPECT_EQ(got, lines);
    }
    EXPECT_EQ(spill.BytesHeld(), 0u);
  }
}

// Workers on threads against a spill file of a few blocks, or none: objects that find it full
// wait until a block comes back or they may take the output. Every run must end (a wait that
// never ends hangs the test), with the model's output, the file within its bound all along,
// and every block given back.
TEST(ObjectOrderTest, WorkersWaitForTheBoundedSpillFileAndAllEnd) {
  struct BoundCase {
    bool keep_order;
    unsigned jobs;
    OrderLimits limits;
    SpillLimits spill;
    std::size_t largest;
  };
  const BoundCase cases[] = {
      {true, 8, {.object_memory = 16, .waiting_memory = 0, .window = 64}, {16, 64}, 600},
      {true, 4, {.object_memory = 32, .waiting_memory = 100, .window = 16}, {7, 7 * 3}, 400},
      // One block, or none at all: in order, each object waits for its turn.
      {true, 6, {.object_memory = 8, .waiting_memory = 0, .window = 32}, {32, 32}, 300},
      {true, 5, {.object_memory = 8, .waiting_memory = 0, .window = 8}, {16, 0}, 300},
      {true, 3, {.object_memory = 8, .waiting_memory = 0, .window = 1}, {16, 48}, 300},
      // Unordered, an object takes the output when it finds the file full.
      {false, 8, {.object_memory = 16, .waiting_memory = 0, .window = 64}, {16, 64}, 600},
      {false, 4, {.object_memory = 8, .waiting_memory = 0, .window = 64}, {16, 0}, 300},
      {false, 6, {.object_memory = 32, .waiting_memory = 0, .window = 64}, {5, 5 * 40}, 500},
  };
  std::mt19937 random(31337);
  for (const BoundCase& c : cases) {
    for (int round = 0; round < 8; ++round) {
      const std::vector<ModelObject> objects = RandomObjects(random, 400, c.largest);
      StringDestination destination;
      SpillFile spill(c.spill);
      ObjectOrder order(destination, c.keep_order, spill, c.limits);
      // A waiting object holds its memory and the piece that found the file full.
      const std::size_t memory_bound =
          c.jobs * (c.limits.object_memory + 97) + c.limits.waiting_memory;
      std::atomic<std::size_t> next{0};
      std::atomic<std::uint64_t> largest_file{0};
      std::atomic<std::size_t> largest_memory{0};
      std::atomic<unsigned> ended{0};
      {
        // A wait that never ends fails the test instead of hanging it: the failure wakes
        // every wait.
        std::jthread watchdog([&](const std::stop_token& stop) {
          for (int tenth = 0; tenth < 600 && ended < c.jobs && !stop.stop_requested(); ++tenth) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          if (ended < c.jobs) {
            ADD_FAILURE() << "the workers are still waiting after a minute";
            order.Fail(platform::ERROR_INVALID_FUNCTION);
          }
        });
        std::vector<std::jthread> workers;
        for (unsigned n = 0; n < c.jobs; ++n) {
          workers.emplace_back([&, n] {
            std::mt19937 pauses(n + static_cast<unsigned>(round) * 100);
            for (std::size_t index = next++; index < objects.size(); index = next++) {
              if (!order.WaitForRoom(index)) return;
              ObjectOrder::Object object(order, index);
              std::size_t offset = 0;
              for (const std::size_t piece : objects[index].pieces) {
                object.Write(std::string_view(objects[index].bytes).substr(offset, piece));
                offset += piece;
                if (pauses() % 8 == 0) std::this_thread::yield();
                const std::uint64_t file = spill.FileSize();
                if (file > largest_file) largest_file = file;
                const std::size_t memory = order.MemoryHeld();
                if (memory > largest_memory) largest_memory = memory;
              }
              order.End(object, objects[index].written);
            }
            ++ended;
          });
        }
        workers.clear();
      }
      ASSERT_EQ(order.Error(), platform::ERROR_SUCCESS);
      EXPECT_LE(largest_file.load(), c.spill.most);
      EXPECT_LE(spill.BytesMade(), c.spill.most);
      EXPECT_LE(largest_memory.load(), memory_bound);
      EXPECT_EQ(spill.BytesHeld(), 0u);
      EXPECT_EQ(order.MemoryHeld(), 0u);
      std::vector<std::string> lines;
      std::string expected;
      for (const ModelObject& object : objects) {
        if (!object.written) continue;
        expected += object.bytes + "\n";
        lines.push_back(object.bytes);
      }
      if (c.keep_order) {
        ASSERT_EQ(destination.text, expected) << "jobs " << c.jobs << ", round " << round;
      } else {
        std::vector<std::string> got;
        std::size_t start = 0;
        for (std::size_t end; (end = destination.text.find('\n', start)) != std::string::npos;
             start = end + 1) {
          got.push_back(destination.text.substr(start, end - start));
        }
        std::sort(got.begin(), got.end());
        std::sort(lines.begin(), lines.end());
        ASSERT_EQ(got, lines) << "jobs " << c.jobs << ", round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace tarvil::test
