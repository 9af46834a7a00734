// db_bench: the record database engine against SQLite on the same work.
//
//   db_bench [--records N] [--rss-records M] [--tmp DIR]
//
// Runs, for random and for ascending key order, N article records (1331
// bytes, two keys) through SQLite, the engine with the program's 8 buffers
// and the engine with a pool the size of SQLite's default cache (2 MiB), and
// prints operations per second per phase and the engine/SQLite ratio. Each
// store runs in a process of its own (the engine is initialized once per
// process, and the peak RSS is per process); the engine runs are repeated
// with M records so that the peak RSS can be compared at two sizes.
//
// Internal form, one store and one order per process:
//   db_bench --run sqlite|engine8|engine2m --order random|ascending --records N --dir DIR
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runs.h"
#include "workload.h"

// posix_spawn takes the environment as an argument; passing this one gives each child the driver's
// own.
extern char** environ;

namespace bench {

namespace {

constexpr std::int32_t kProgramRequest = 0x40004E20;  // 8 buffers, 20000 bytes kept free
// The pool size asked for in the engine2m run: 2097152 bytes, which at 2461 bytes per buffer makes
// about 852 buffers.
constexpr std::uint64_t kSqliteCacheBytes = 2 * 1024 * 1024;

// Serves both modes. A non-empty run selects the child, which reads order, records and dir; the
// driver reads records, rssRecords and tmp.
struct Options {
  std::uint32_t records = 1000000;
  std::uint32_t rssRecords = 100000;
  std::string tmp = "/tmp";
  std::string run;  // child mode when set
  std::string order = "random";
  std::string dir;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: db_bench [--records N] [--rss-records M] [--tmp DIR]\n"
               "       db_bench --run sqlite|engine8|engine2m --order random|ascending"
               " --records N --dir DIR\n");
  std::exit(1);
}

// Options come in name and value pairs, so each turn of the loop uses up two arguments, and a name
// without a value ends in usage().
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) usage();
    std::string v = argv[++i];
    if (a == "--records") {
      o.records = static_cast<std::uint32_t>(std::stoul(v));
    } else if (a == "--rss-records") {
      o.rssRecords = static_cast<std::uint32_t>(std::stoul(v));
    } else if (a == "--tmp") {
      o.tmp = v;
    } else if (a == "--run") {
      o.run = v;
    } else if (a == "--order") {
      o.order = v;
    } else if (a == "--dir") {
      o.dir = v;
    } else {
      usage();
    }
  }
  // Without records there would be no operations to time. A zero for --rss-records is accepted and
  // means that no second size is measured.
  if (o.records == 0) usage();
  return o;
}

// The high-water mark of the calling process over its whole life, in KiB on Linux. It has to be
// read in the child, after the work.
long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The child's side of the exchange with spawnRun: it runs one store and reports one RESULT line on
// stdout. A failed check ends the process inside failCheck with status 2, so the line is never
// printed and the driver sees a failure.
int runChild(const Options& o) {
  KeyOrder order = o.order == "ascending" ? KeyOrder::ascending : KeyOrder::random;
  PhaseTimes t;
  // Stays 0 for SQLite, so that the RESULT line has the same five fields for every store.
  std::uint32_t buffers = 0;
  if (o.run == "sqlite") {
    t = runSqlite(o.dir, o.records, order);
  } else if (o.run == "engine8") {
    t = runEngine(o.dir, o.records, order, kProgramRequest, 0, buffers);
  } else if (o.run == "engine2m") {
    // A plain request: keep 0x00100000 bytes free of a machine that has
    // exactly 2 MiB more than that.
    t = runEngine(o.dir, o.records, order, 0x00100000, kSqliteCacheBytes, buffers);
  } else {
    usage();
  }
  // The field order must match the sscanf format in spawnRun. The times go through text with six
  // decimals, that is, to the microsecond.
  std::printf("RESULT %u %.6f %.6f %.6f %ld\n", buffers, t.insertSeconds, t.lookupSeconds,
              t.scanSeconds, peakRssKiB());
  return 0;
}

struct RunResult {
  bool ok = false;
  std::uint32_t buffers = 0;
  PhaseTimes times;
  long peakRssKiB = 0;
};

// Runs this program again as a child on one store and collects its RESULT line through a pipe. The
// child works in a new directory that is removed afterwards, whether the run succeeded or not.
// Trouble in setting up ends the driver through failCheck; trouble in the child only leaves ok
// false.
RunResult spawnRun(const Options& o, const std::string& self, const std::string& store,
                   KeyOrder order, std::uint32_t records) {
  std::string templ = o.tmp + "/db_bench.XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer with its
  // own terminating zero.
  std::vector<char> dirName(templ.begin(), templ.end());
  dirName.push_back('\0');
  if (!mkdtemp(dirName.data())) failCheck("cannot create a directory under " + o.tmp);
  std::string dir = dirName.data();

  std::vector<std::string> args = {self,     "--run",   store, "--order", orderName(order),
                                   "--records", std::to_string(records), "--dir", dir};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged and alive until posix_spawn
  // has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) failCheck("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout goes into the pipe. The child's stderr remains the driver's, so messages from
  // failCheck show up directly.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The driver must give up its own write end, or the read loop below would never see the end of
  // the data.
  close(out[1]);
  if (rc != 0) failCheck("cannot start " + self);

  std::string text;
  char chunk[256];
  ssize_t got;
  while ((got = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  close(out[0]);
  int status = 0;
  // Waiting comes after the pipe is drained; a child blocked on a full pipe could not exit.
  waitpid(pid, &status, 0);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  RunResult r;
  // Searching for the word lets other output come before the result. The run counts only if the
  // exit status is 0 and all five fields are read.
  std::size_t at = text.find("RESULT ");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && at != std::string::npos) {
    r.ok = std::sscanf(text.c_str() + at, "RESULT %u %lf %lf %lf %ld", &r.buffers,
                       &r.times.insertSeconds, &r.times.lookupSeconds, &r.times.scanSeconds,
                       &r.peakRssKiB) == 5;
  }
  return r;
}

// For example, 1000000 records in 12.5 seconds give "80000".
std::string opsText(std::uint32_t n, double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", n / seconds);
  return text;
}

// Both stores do the same number of operations, so the ratio of their rates is the inverse ratio
// of their times: SQLite 10 s and engine 4 s give "2.50".
std::string ratioText(double engineSeconds, double sqliteSeconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", sqliteSeconds / engineSeconds);
  return text;
}

// Does all timed runs first and keeps them under "store/order", then prints the tables from that
// map. A failed run does not stop the others; it shows as "failed" and makes the exit status 1.
int runDriver(const Options& o, const std::string& self) {
  const char* stores[] = {"sqlite", "engine8", "engine2m"};
  std::map<std::string, RunResult> results;  // "store/order"
  bool allOk = true;
  for (KeyOrder order : {KeyOrder::random, KeyOrder::ascending}) {
    for (const char* store : stores) {
      std::fprintf(stderr, "running %s, %s order, %u records ...\n", store, orderName(order),
                   o.records);
      RunResult r = spawnRun(o, self, store, order, o.records);
      if (!r.ok) {
        std::fprintf(stderr, "  %s failed\n", store);
        allOk = false;
      }
      results[std::string(store) + "/" + orderName(order)] = r;
    }
  }

  std::printf("\n%u records of %zu bytes, two keys (index 1 unique, index 2 with duplicates)\n",
              o.records, kRecordLength);
  // Both engine2m runs make the same request with the same free memory presented, so the count
  // from the random run heads the column for both orders.
  std::uint32_t poolBuffers = results["engine2m/random"].buffers;
  std::printf("operations per second; ratio = engine / SQLite (above 1: the engine is faster)\n\n");
  std::printf("| phase  | key order | SQLite | engine, 8 buffers | ratio | engine, %u buffers | ratio |\n",
              poolBuffers);
  std::printf("|--------|-----------|-------:|------------------:|------:|-------------------:|------:|\n");
  for (KeyOrder order : {KeyOrder::random, KeyOrder::ascending}) {
    std::string suffix = std::string("/") + orderName(order);
    const RunResult& s = results["sqlite" + suffix];
    const RunResult& e8 = results["engine8" + suffix];
    const RunResult& e2 = results["engine2m" + suffix];
    // The member pointer picks the phase, so one lambda prints all three rows. A ratio needs both
    // runs to have succeeded; otherwise a dash stands in its place.
    auto row = [&](const char* phase, double PhaseTimes::*field) {
      std::printf("| %-6s | %-9s | %s | %s | %s | %s | %s |\n", phase, orderName(order),
                  s.ok ? opsText(o.records, s.times.*field).c_str() : "failed",
                  e8.ok ? opsText(o.records, e8.times.*field).c_str() : "failed",
                  s.ok && e8.ok ? ratioText(e8.times.*field, s.times.*field).c_str() : "-",
                  e2.ok ? opsText(o.records, e2.times.*field).c_str() : "failed",
                  s.ok && e2.ok ? ratioText(e2.times.*field, s.times.*field).c_str() : "-");
    };
    row("insert", &PhaseTimes::insertSeconds);
    row("lookup", &PhaseTimes::lookupSeconds);
    row("scan", &PhaseTimes::scanSeconds);
  }

  std::printf("\npeak RSS (getrusage ru_maxrss of the process), random order, MiB\n\n");
  std::printf("| store | records | peak RSS |\n|-------|--------:|---------:|\n");
  std::vector<std::uint32_t> sizes;
  // The second size is skipped when it is 0 or equals the main one, which is already measured.
  if (o.rssRecords != 0 && o.rssRecords != o.records) sizes.push_back(o.rssRecords);
  sizes.push_back(o.records);
  for (const char* store : stores) {
    for (std::uint32_t n : sizes) {
      RunResult r;
      // The main size reuses the random-order run from above, whose failure is already in allOk.
      // Only the other size starts new processes.
      if (n == o.records) {
        r = results[std::string(store) + "/random"];
      } else {
        std::fprintf(stderr, "running %s, random order, %u records (peak RSS) ...\n", store, n);
        r = spawnRun(o, self, store, KeyOrder::random, n);
        allOk = allOk && r.ok;
      }
      if (r.ok) {
        std::printf("| %s | %u | %.1f |\n", store, n, r.peakRssKiB / 1024.0);
      } else {
        std::printf("| %s | %u | failed |\n", store, n);
      }
    }
  }
  if (!allOk) std::printf("\nAt least one run failed its checks (see the messages above).\n");
  return allOk ? 0 : 1;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
  bench::Options o = bench::parse(argc, argv);
  if (!o.run.empty()) return bench::runChild(o);
  // The link gives the path of the running program, so the child starts correctly whatever argv[0]
  // or the working directory is.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return bench::runDriver(o, self);
}
