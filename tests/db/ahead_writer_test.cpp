// The writer of records written ahead: pieces reach the file in the order
// handed over, the first failure stops the writing and waits for the drain.
#include "db/journal/ahead_writer.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace wolbrin {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// A file in memory; write number failAt (1 based) fails with error, or
// accepts only `accept` bytes when error is 0.
struct FakeFile {
  std::mutex mutex;
  std::string bytes;
  int writes = 0;
  int failAt = 0;
  int error = 0;
  std::size_t accept = 0;
  int write(std::uint64_t offset, const std::uint8_t* in, std::size_t count, std::size_t& put) {
    std::lock_guard<std::mutex> hold(mutex);
    ++writes;
    put = count;
    if (writes == failAt) {
      if (error != 0) {
        put = 0;
        return error;
      }
      put = accept;
    }
    if (bytes.size() < offset + put) bytes.resize(offset + put, '.');
    bytes.replace(offset, put, reinterpret_cast<const char*>(in), put);
    return 0;
  }
};

TEST(AheadWriterTest, PiecesLandInOrderAndAFailureWaitsForTheDrain) {
  struct Case {
    const char* name;
    int failAt, error;
    std::size_t accept;
    const char* file;  // after the drain
    AheadWriter::Outcome told;
  } cases[] = {
      {"all written", 0, 0, 0, "aaaabbbbcccc", {0, 0, 0}},
      {"second fails", 2, 162, 0, "aaaa", {162, 0, 4}},
      {"second cut short", 2, 0, 1, "aaaab", {0, 1, 4}},
  };
  for (const Case& c : cases) {
    FakeFile file;
    file.failAt = c.failAt;
    file.error = c.error;
    file.accept = c.accept;
    {
      // One waiting piece at most: add() waits for the thread, so the
      // pieces after a failure meet it whatever the timing.
      AheadWriter writer(
          [&](std::uint64_t at, const std::uint8_t* in, std::size_t n, std::size_t& put) {
            return file.write(at, in, n, put);
          },
          1);
      writer.add(0, bytesOf("aaaa"));
      writer.add(4, bytesOf("bbbb"));
      writer.add(8, bytesOf("cccc"));
      const AheadWriter::Outcome told = writer.drain();
      EXPECT_EQ(told.error, c.told.error) << c.name;
      EXPECT_EQ(told.put, c.told.put) << c.name;
      EXPECT_EQ(told.count, c.told.count) << c.name;
      EXPECT_EQ(file.bytes, c.file) << c.name;
      EXPECT_FALSE(writer.failed()) << c.name;  // told once: the drain forgets it
      writer.add(12, bytesOf("dd"));
      EXPECT_TRUE(writer.drain().ok()) << c.name;
    }
    EXPECT_EQ(file.bytes.substr(file.bytes.size() - 2), "dd") << c.name;
    EXPECT_EQ(file.writes, c.failAt == 0 ? 4 : 3) << c.name;  // none after the failure
  }
}

TEST(AheadWriterTest, TheEndWritesWhatWasHandedOver) {
  FakeFile file;
  {
    AheadWriter writer([&](std::uint64_t at, const std::uint8_t* in, std::size_t n,
                           std::size_t& put) { return file.write(at, in, n, put); });
    for (int i = 0; i < 50; ++i) writer.add(static_cast<std::uint64_t>(i) * 2, bytesOf("xy"));
  }
  EXPECT_EQ(file.writes, 50);
  EXPECT_EQ(file.bytes.size(), 100u);
}

}  // namespace
}  // namespace wolbrin
