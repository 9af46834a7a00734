// check_bench: the integrity check, the index listing and the repair on an
// article database of N records, each in a process of its own so that its
// peak RSS is its own, next to two references measured in the same run: a
// process that only starts (the floor of every RSS) and one that reads both
// files once from start to end in 1 MiB pieces (the floor of the time).
//
//   check_bench [--records N] [--tmp DIR] [--keep]
//
// The database is Artik_4 as `wolbrin create articles` makes it, filled
// through the engine in random key order (index 1 unique, index 2 with
// four records per key). The repair runs last, on the same files with the
// index file cut to half its length, and rebuilds both files.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "db/tools/check.h"
#include "db/tools/create_tool.h"
#include "db/tools/dump.h"
#include "db/engine.h"
#include "db/tools/repair.h"
#include "encoding/bytes.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Result {
  double seconds = 0;
  double peakMiB = 0;
  bool ok = false;
};

// Runs body in a child; its exit status 0 means ok.
Result inChild(const std::function<bool()>& body) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Result r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

std::string key(const char* prefix, std::uint32_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%09u", prefix, n);
  return buf;
}

bool build(const std::string& base, std::uint32_t n) {
  const wolbrin::DatabaseLayout& layout = wolbrin::articleLayout();
  std::string message;
  if (!wolbrin::createEmptyDatabase(base, layout.recordLength, layout.indexes, message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return false;
  }
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(20261224));
  wolbrin::initEngine(0x40004E20);
  wolbrin::DatabaseHandle db;
  wolbrin::openDatabase(db, base, {});
  std::vector<std::uint8_t> record(layout.recordLength, 0);
  for (std::uint32_t i = 0; i < n && wolbrin::dbStatus().ok; ++i) {
    const std::string number = key("A", order[i]);
    const std::string match = key("M", order[i] / 4);
    wolbrin::putText(record.data(), 4, 25, number);
    wolbrin::putText(record.data(), 35, 25, match);
    wolbrin::RecordRef ref = 0;
    wolbrin::addRecord(db, record.data(), ref);
    wolbrin::addKey(db, 1, ref, wolbrin::KeyString(number));
    wolbrin::addKey(db, 2, ref, wolbrin::KeyString(match));
  }
  const bool ok = wolbrin::dbStatus().ok;
  wolbrin::closeDatabase(db);
  wolbrin::exitEngine();
  return ok && wolbrin::dbStatus().ok;
}

bool readThrough(const std::vector<std::string>& files) {
  std::vector<char> buffer(1 << 20);
  for (const std::string& name : files) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    while (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
    }
    std::fclose(f);
  }
  return true;
}

std::vector<wolbrin::RepairLayout> articleRepair() {
  const wolbrin::DatabaseLayout& l = wolbrin::articleLayout();
  return {{l.recordLength, l.indexes, {{4, 25}, {35, 25}}}};
}

void print(const char* what, const Result& r) {
  std::printf("| %-40s | %8.2f s | %8.1f MiB | %s\n", what, r.seconds, r.peakMiB, r.ok ? "" : "FAILED");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t n = 1000000;
  std::string tmp = "/tmp";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--records" && i + 1 < argc) n = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--tmp" && i + 1 < argc) tmp = argv[++i];
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: check_bench [--records N] [--tmp DIR] [--keep]\n");
      return 1;
    }
  }
  const fs::path dir = fs::path(tmp) / ("wolbrin_check_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string base = (dir / "Artik_4").string();
  const std::string dat = base + ".DAT", ix = base + ".IX";

  std::printf("check_bench: %u article records\n", n);
  std::printf("| %-40s | %10s | %12s |\n", "run", "time", "peak RSS");
  const Result built = inChild([&] { return build(base, n); });
  print("build (engine, random order, 8 buffers)", built);
  if (!built.ok) return 1;
  std::printf("files: %s %.1f MiB, %s %.1f MiB\n", dat.c_str(), fs::file_size(dat) / 1048576.0, ix.c_str(),
              fs::file_size(ix) / 1048576.0);

  print("reference: process start only", inChild([] { return true; }));
  print("reference: both files read once", inChild([&] { return readThrough({dat, ix}); }));
  print("check, structure only (no layout)", inChild([&] { return wolbrin::checkDatabase(base).sound(); }));
  print("check, indexes against the records", inChild([&] {
          const wolbrin::CheckReport r = wolbrin::checkDatabase(base, articleRepair());
          return r.sound() && r.keysCompared;
        }));
  print("opening that may write (tree walk), close", inChild([&] {
          wolbrin::initEngine(0x40004E20);
          wolbrin::DatabaseHandle db;
          wolbrin::openDatabase(db, base, {});
          const bool opened = wolbrin::dbStatus().ok;
          wolbrin::closeDatabase(db);
          wolbrin::exitEngine();
          return opened;
        }));
  print("opening for reading, close", inChild([&] {
          wolbrin::initEngine(0x40004E20);
          wolbrin::DatabaseHandle db;
          wolbrin::openDatabase(db, base, {.mode = wolbrin::OpenMode::readOnly});
          const bool opened = wolbrin::dbStatus().ok;
          wolbrin::closeDatabase(db);
          wolbrin::exitEngine();
          return opened;
        }));
  print("dump --index 1 (entries counted)", inChild([&] {
          std::uint64_t count = 0;
          std::string message;
          const int rc = wolbrin::dumpIndex(base, 1, [&](const wolbrin::DumpEntry&) { ++count; }, message);
          return rc == 0 && count == n;
        }));
  fs::resize_file(ix, fs::file_size(ix) / 2);
  print("repair (index file cut in half)", inChild([&] {
          wolbrin::initEngine(0x40004E20);
          const wolbrin::RepairReport r = wolbrin::repairDatabase(base, articleRepair());
          wolbrin::exitEngine();
          return r.outcome == wolbrin::RepairReport::Outcome::kRebuilt && r.recordsKept == n;
        }));
  print("check after the repair (indexes against the records)",
        inChild([&] { return wolbrin::checkDatabase(base, articleRepair()).sound(); }));
  if (!keep) fs::remove_all(dir);
  return 0;
}
