// Bulk runs: the same file bytes as a write-through run, and after a crash
// or a failed commit the state of the last commit point.
#include <functional>
#include <mutex>
#include <thread>

#include "db/tools/check.h"
#include "db/journal/journal.h"
#include "db/journal/write_back.h"
#include "db_fixture.h"

namespace wolbrin::testing {
namespace {

// text followed by a number (operator+ on a literal trips a false -Wrestrict in g++ 12).
template <typename N>
std::string tagged(const char* text, N n) {
  return std::string(text).append(std::to_string(n));
}

// Records of 48 bytes share their chunks of the image; the wide test's of
// 600 bytes are one chunk each.
std::uint32_t kLength = 48;

// One line of a run: its first key, the second key and a filler byte.
// Withdrawn lines remove both keys of a stored record (the record stays).
struct Line {
  std::string key;
  std::string second;
  char fill;
  bool withdraw;
};

std::vector<Line> makeLines(int count, unsigned seed) {
  std::vector<Line> lines;
  unsigned x = seed;
  auto next = [&] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFF; };
  for (int i = 0; i < count; ++i) {
    const unsigned n = next() % static_cast<unsigned>(count * 2 / 3 + 1);  // repeats: overwrites
    Line l;
    l.key = tagged("A", 100000 + n);
    l.second = tagged("S", next() % 37);
    l.fill = static_cast<char>('a' + i % 26);
    l.withdraw = next() % 9 == 0;
    lines.push_back(l);
  }
  return lines;
}

std::vector<std::uint8_t> recordOf(const Line& l) {
  std::vector<std::uint8_t> r(kLength, static_cast<std::uint8_t>(l.fill));
  std::fill(r.begin() + 4, r.begin() + 28, 0);
  std::memcpy(r.data() + 4, l.key.data(), l.key.size());
  std::memcpy(r.data() + 20, l.second.data(), l.second.size());
  return r;
}

std::string secondOf(const std::vector<std::uint8_t>& r) {
  std::string s(reinterpret_cast<const char*>(r.data() + 20), 8);
  return s.substr(0, s.find('\0'));
}

// Stores one line as the converters do; false when the engine failed.
bool storeLine(DatabaseHandle h, const Line& l) {
  RecordRef ref = 0;
  findKey(h, 1, ref, KeyString(l.key));
  const bool found = dbStatus().ok;
  if (!found && dbStatus().errorNumber != dberr::kKeyNotFound) return false;
  if (l.withdraw) {
    if (!found) return true;
    std::vector<std::uint8_t> old(kLength);
    getRecord(h, ref, old.data());
    if (!dbStatus().ok) return false;
    deleteKey(h, 2, ref, KeyString(secondOf(old)));
    if (!dbStatus().ok) return false;
    deleteKey(h, 1, ref, KeyString(l.key));
    return dbStatus().ok;
  }
  auto rec = recordOf(l);
  if (!found) {
    addRecord(h, rec.data(), ref);
    if (!dbStatus().ok) return false;
    addKey(h, 1, ref, KeyString(l.key));
    if (!dbStatus().ok) return false;
    addKey(h, 2, ref, KeyString(l.second));
    return dbStatus().ok;
  }
  std::vector<std::uint8_t> old(kLength);
  getRecord(h, ref, old.data());
  if (!dbStatus().ok) return false;
  putRecord(h, ref, rec.data());
  if (!dbStatus().ok) return false;
  deleteKey(h, 2, ref, KeyString(secondOf(old)));
  if (!dbStatus().ok) return false;
  addKey(h, 2, ref, KeyString(l.second));
  return dbStatus().ok;
}

// What the database holds for its user: index 1 with each record's bytes,
// index 2 with the first key of each record it names.
using Content = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

Content contentOf(DatabaseHandle h) {
  Content out;
  for (int k = 1; k <= 2; ++k) {
    RecordRef ref = 0;
    KeyString key;
    searchKey(h, k, ref, key);
    while (dbStatus().ok) {
      std::vector<std::uint8_t> r(kLength);
      getRecord(h, ref, r.data());
      if (k == 2) r.resize(20);  // index 2 tells which record, not its contents
      out.emplace_back(std::to_string(k).append(key.str()), r);
      nextKey(h, k, ref, key);
    }
  }
  return out;
}

// The content after the first n lines, each stored by a write-through run.
std::vector<Content> expectedContents(const std::vector<Line>& lines) {
  std::vector<Content> out;
  DatabaseHandle h;
  openDatabase(h, "REF", {});
  out.push_back(contentOf(h));
  for (const Line& l : lines) {
    EXPECT_TRUE(storeLine(h, l)) << dbStatus().errorNumber;
    out.push_back(contentOf(h));
  }
  closeDatabase(h);
  return out;
}

// The disk of a machine that loses power at the nth forcing request: every
// file falls back to what it held when it was last forced (or opened), and
// nothing after that request reaches any file.
class PowerLossFileSystem : public FaultHostFileSystem {
 public:
  explicit PowerLossFileSystem(MemoryHostFileSystem& mem) : FaultHostFileSystem(mem), mem_(mem) {}
  void failAtCommit(long nth) { at_ = nth; }
  long commits() const { return commits_; }

  int open(const std::string& name, HostOpen mode, int& handle) override {
    if (off_ && mode != HostOpen::read && mode != HostOpen::update) return 0;
    int e = FaultHostFileSystem::open(name, mode, handle);
    if (!e) note(name, handle);
    return e;
  }
  int remove(const std::string& name) override {
    return off_ ? 0 : FaultHostFileSystem::remove(name);
  }
  int write(int handle, std::uint64_t offset, const void* buffer, std::size_t count,
            std::size_t& put) override {
    if (off_) {
      put = count;
      return 0;
    }
    return FaultHostFileSystem::write(handle, offset, buffer, count, put);
  }
  int truncate(int handle, std::uint64_t size) override {
    return off_ ? 0 : FaultHostFileSystem::truncate(handle, size);
  }
  int rename(const std::string& from, const std::string& to) override {
    return off_ ? 0 : FaultHostFileSystem::rename(from, to);
  }
  int sync(int handle) override {
    if (off_) return 0;
    if (++commits_ == at_) {
      off_ = true;
      for (const auto& [name, bytes] : forced_) mem_.contents(name) = bytes;
      return 0;
    }
    const std::string& name = names_[handle];
    forced_[name] = mem_.view(name);
    return FaultHostFileSystem::sync(handle);
  }

 private:
  MemoryHostFileSystem& mem_;
  long at_ = 0, commits_ = 0;
  bool off_ = false;
  std::map<int, std::string> names_;
  std::map<std::string, std::vector<std::uint8_t>> forced_;
  void note(const std::string& name, int handle) {
    names_[handle] = name;
    if (!forced_.count(name)) forced_[name] = mem_.view(name);
  }
};

// The host as the real one is to the engine: requests may come from any
// thread (the records written ahead come from a thread of their own). Each
// request of the double it wraps is taken in turn.
class ThreadedHost : public HostFileSystem {
 public:
  explicit ThreadedHost(HostFileSystem& inner) : inner_(inner) {}
  bool takesRequestsFromAnyThread() const override { return true; }
  int open(const std::string& path, HostOpen mode, int& handle) override {
    return locked([&] { return inner_.open(path, mode, handle); });
  }
  int close(int handle) override { return locked([&] { return inner_.close(handle); }); }
  int read(int handle, std::uint64_t offset, void* buffer, std::size_t count,
           std::size_t& got) override {
    return locked([&] { return inner_.read(handle, offset, buffer, count, got); });
  }
  int write(int handle, std::uint64_t offset, const void* buffer, std::size_t count,
            std::size_t& put) override {
    return locked([&] {
      if (std::this_thread::get_id() != made_) ++others_;
      return inner_.write(handle, offset, buffer, count, put);
    });
  }
  long writesFromOtherThreads() const { return others_; }
  int size(int handle, std::uint64_t& size) override {
    return locked([&] { return inner_.size(handle, size); });
  }
  int truncate(int handle, std::uint64_t size) override {
    return locked([&] { return inner_.truncate(handle, size); });
  }
  int sync(int handle) override { return locked([&] { return inner_.sync(handle); }); }
  int remove(const std::string& path) override { return locked([&] { return inner_.remove(path); }); }
  int rename(const std::string& from, const std::string& to) override {
    return locked([&] { return inner_.rename(from, to); });
  }
  int syncDirectory(const std::string& path) override {
    return locked([&] { return inner_.syncDirectory(path); });
  }
  int status(const std::string& path, HostFileStatus& status) override {
    return locked([&] { return inner_.status(path, status); });
  }
  int setPermissions(int handle, unsigned permissions) override {
    return locked([&] { return inner_.setPermissions(handle, permissions); });
  }
  int handleStatus(int handle, HostFileStatus& status) override {
    return locked([&] { return inner_.handleStatus(handle, status); });
  }
  int lock(int handle, bool exclusive, std::int64_t& holder) override {
    return locked([&] { return inner_.lock(handle, exclusive, holder); });
  }

 private:
  template <typename F>
  int locked(F f) {
    std::lock_guard<std::mutex> hold(mutex_);
    return f();
  }
  HostFileSystem& inner_;
  std::mutex mutex_;
  const std::thread::id made_ = std::this_thread::get_id();
  long others_ = 0;
};

class WriteBackTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    init();
    for (const char* base : {"DB", "REF"}) makeDatabase(base, kLength, {{12, false}, {6, true}});
  }

  // A write-through or bulk run of all lines with a commit point after each;
  // for each commit the lines it holds and the writes done when it ended.
  struct Commit {
    int lines;
    long writes;
  };
  std::vector<Commit> run(const std::vector<Line>& lines, const OpenOptions& options) {
    std::vector<Commit> commits{{0, 0}};
    DatabaseHandle h;
    openDatabase(h, "DB", options);
    if (!dbStatus().ok) return commits;
    commits[0].writes = faults.changeCount();
    int done = 0;
    for (const Line& l : lines) {
      if (!storeLine(h, l)) break;
      ++done;
      if (commitPoint(h)) commits.push_back({done, faults.changeCount()});
      if (!dbStatus().ok) break;
    }
    closeDatabase(h);
    if (dbStatus().ok) commits.push_back({done, faults.changeCount()});
    return commits;
  }

  // Reopens as the next program run would and reads what the database holds.
  Content reopened() {
    abandonEngineState();
    mem.dropHandles();
    faults.reset();
    init();
    EXPECT_EQ(dat()[data_header::kInUseMark], 0);
    DatabaseHandle h;
    openDatabase(h, "DB", {});
    EXPECT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
    Content c = contentOf(h);
    closeDatabase(h);
    EXPECT_TRUE(dbStatus().ok);
    EXPECT_FALSE(mem.exists("DB.DIA"));
    CheckReport report = checkDatabase("DB");
    // Withdrawn lines leave records that no index reaches: not a damage.
    EXPECT_TRUE(report.structureSound()) << (report.problems.empty() ? "" : report.problems[0]);
    return c;
  }

  void failEachRequest(const std::vector<Line>& lines, const std::vector<Content>& expected,
                       const OpenOptions& bulk, HostOp op, HostFileSystem& host);

  // After a failed commit: reads answer from the files and each write
  // operation is refused and changes no byte. Gives back the files' bytes.
  Files expectEndedRun(DatabaseHandle h, const Content& committed) {
    const Files after = mem.snapshot();
    // An undo that completed leaves the last commit point in the files.
    if (mem.view("DB.DIA").size() <= 1) {
      EXPECT_EQ(contentOf(h), committed);
    }
    const auto rec = recordOf(makeLines(1, 31)[0]);
    RecordRef ref = 0;
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"addRecord", [&] { addRecord(h, rec.data(), ref); }},
        {"putRecord", [&] { putRecord(h, 1, rec.data()); }},
        {"deleteRecord", [&] { deleteRecord(h, 1); }},
        {"addKey", [&] { addKey(h, 1, 1, KeyString("A999999")); }},
        {"deleteKey", [&] { deleteKey(h, 2, 1, KeyString("S1")); }},
        {"commitPoint", [&] { EXPECT_FALSE(commitPoint(h, true)); }},
    };
    for (const auto& [name, write] : writes) {
      write();
      EXPECT_EQ(dbStatus().errorNumber, dberr::kBulkRunFailed) << name;
      EXPECT_EQ(mem.snapshot(), after) << name;
    }
    return after;
  }
};

TEST_F(WriteBackTest, BulkRunsLeaveTheBytesOfAWriteThroughRunAtEveryBudget) {
  const auto lines = makeLines(700, 7);
  const Files start = mem.snapshot();
  run(lines, {});
  const Files plain = mem.snapshot();
  ThreadedHost threaded(faults);
  for (std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{20000}, std::uint64_t{64} << 20}) {
    for (bool aheadOnItsThread : {false, true}) {
      mem.restore(start);
      setHostFileSystem(aheadOnItsThread ? static_cast<HostFileSystem*>(&threaded) : &faults);
      auto commits = run(lines, {.mode = OpenMode::bulk, .bulkBudget = budget});
      setHostFileSystem(&faults);
      ASSERT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
      EXPECT_EQ(mem.view("DB.DAT"), plain.at("DB.DAT")) << budget << " " << aheadOnItsThread;
      EXPECT_EQ(mem.view("DB.IX"), plain.at("DB.IX")) << budget << " " << aheadOnItsThread;
      EXPECT_FALSE(mem.exists("DB.DIA"));
      if (budget == 1) {
        EXPECT_GT(commits.size(), lines.size() / 2);  // nearly every line
      } else if (budget > 1000000) {
        EXPECT_EQ(commits.size(), 2u);  // the close only
      }
    }
  }
}

TEST_F(WriteBackTest, NothingReachesTheFilesBetweenCommitPoints) {
  const auto lines = makeLines(60, 3);
  const Files start = mem.snapshot();
  DatabaseHandle h;
  openDatabase(h, "DB", {.mode = OpenMode::bulk, .bulkBudget = std::uint64_t{64} << 20});
  for (const Line& l : lines) ASSERT_TRUE(storeLine(h, l));
  EXPECT_EQ(mem.view("DB.DAT"), start.at("DB.DAT"));
  EXPECT_EQ(mem.view("DB.IX"), start.at("DB.IX"));
  EXPECT_EQ(mem.view("DB.DIA").size(), 1u);
  EXPECT_TRUE(commitPoint(h, true));
  EXPECT_EQ(mem.view("DB.DIA").size(), 1u);
  EXPECT_EQ(mem.view("DB.DAT")[data_header::kInUseMark], 0);
  EXPECT_EQ(getU32(mem.view("DB.DAT").data(), data_header::kRecordCount), usedRecordCount(h));
  closeDatabase(h);
}

TEST_F(WriteBackTest, ACommitPointCommitsOnceTheLastCommitIsOldEnough) {
  const auto lines = makeLines(5, 3);
  DatabaseHandle h;
  openDatabase(h, "DB", {.mode = OpenMode::bulk, .bulkBudget = std::uint64_t{64} << 20, .commitSeconds = 0});
  for (const Line& l : lines) {
    ASSERT_TRUE(storeLine(h, l));
    EXPECT_TRUE(commitPoint(h));
    EXPECT_EQ(getU32(mem.view("DB.DAT").data(), data_header::kRecordCount), usedRecordCount(h));
  }
  closeDatabase(h);
  openDatabase(h, "DB", {.mode = OpenMode::bulk, .bulkBudget = std::uint64_t{64} << 20, .commitSeconds = 3600});
  ASSERT_TRUE(storeLine(h, makeLines(1, 9)[0]));
  EXPECT_FALSE(commitPoint(h));  // neither the budget nor the hour reached
  closeDatabase(h);
}

TEST(CommitRuleTest, TheTimeRuleStretchesToFourTimesTheLastCommit) {
  using std::chrono::seconds;
  struct Case {
    int age, commitSeconds, lastTook;
    bool due;
  } cases[] = {
      {0, 0, 30, true},    // 0: every commit point commits
      {9, 10, 1, false},   // a short commit: the seconds rule alone
      {10, 10, 1, true},
      {39, 10, 10, false},  // a commit of 10 s waits 40 s for the next
      {40, 10, 10, true},
      {3599, 3600, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commitDueByAge(seconds(c.age), static_cast<std::uint32_t>(c.commitSeconds),
                             seconds(c.lastTook)),
              c.due)
        << c.age << " s, " << c.commitSeconds << " s, last commit " << c.lastTook << " s";
  }
}

TEST_F(WriteBackTest, DryRunChangesNoByte) {
  const auto lines = makeLines(200, 5);
  run(lines, {});  // a database with records, overwritten and withdrawn below
  const Files before = mem.snapshot();
  DatabaseHandle h;
  openDatabase(h, "DB", {.mode = OpenMode::dryRun, .bulkBudget = 1});
  ASSERT_TRUE(dbStatus().ok);
  for (const Line& l : makeLines(200, 11)) ASSERT_TRUE(storeLine(h, l));
  EXPECT_FALSE(commitPoint(h, true));
  EXPECT_FALSE(mem.exists("DB.DIA"));
  closeDatabase(h);
  EXPECT_TRUE(dbStatus().ok);
  EXPECT_EQ(mem.snapshot(), before);
}

// Bulk runs crashed at each of their changes: the reopened database holds
// what the last commit point before the crash held. A run may follow a run
// that was not crashed (first), on records of any length.
struct CrashScenario {
  const char* name;
  std::uint32_t recordLength;
  std::uint32_t budget;
  std::vector<Line> (*first)();    // stored before, not crashed
  std::vector<Line> (*crashed)();  // the run crashed at every change
  std::size_t moreCommitsThan;     // of the crashed run's clean play
  bool leavesTheDataFile;          // the clean play writes no byte of the data file
};

// Each key once, never withdrawn: a run that stores them again ends where it began.
std::vector<Line> keysOnce(int count, unsigned seed) {
  auto lines = makeLines(count, seed);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].key = tagged("A", 100000 + i);
    lines[i].withdraw = false;
  }
  return lines;
}

// Every other record of keysOnce(120, 29) changed twice in a row in its
// second key: by few bytes then more, by more then fewer (from a later
// byte), by few and then back to what is stored; so the second write of a
// record redoes its span, larger, smaller or not at all.
std::vector<Line> changedTwice() {
  const auto stored = keysOnce(120, 29);
  std::vector<Line> lines;
  for (std::size_t i = 0; i < stored.size(); i += 2) {
    std::string few = stored[i].second;
    few.back() = 'x';
    const std::string more = tagged("TUVWX", i % 10);
    Line once = stored[i], twice = stored[i];
    once.second = i % 3 == 1 ? more : few;
    twice.second = i % 3 == 0 ? more : i % 3 == 1 ? few : stored[i].second;
    lines.push_back(once);
    lines.push_back(twice);
  }
  return lines;
}

const CrashScenario kCrashScenarios[] = {
    {"a run of adds, changes and withdrawals", 48, 12000, [] { return std::vector<Line>{}; },
     [] { return makeLines(150, 13); }, 4, false},
    // The second run stores every record as it is: such records get no
    // image and are not written.
    {"a run that restores what is stored", 600, 30000, [] { return keysOnce(120, 23); },
     [] { return keysOnce(120, 23); }, 0, true},
    // The second run changes the second key of every other record: the
    // images of such records hold the changed bytes only.
    {"a run that changes a few bytes of each record", 600, 30000, [] { return keysOnce(120, 29); },
     [] {
       auto second = keysOnce(120, 29);
       for (std::size_t i = 0; i < second.size(); i += 2) second[i].second = tagged("T", i % 13);
       return second;
     },
     3, false},
    {"a run that changes records twice", 600, 30000, [] { return keysOnce(120, 29); },
     changedTwice, 2, false},
};

TEST_F(WriteBackTest, RecordsChangedInFewBytesLeaveTheBytesOfAWriteThroughRun) {
  struct LengthBack {
    ~LengthBack() { kLength = 48; }
  } lengthBack;
  kLength = 600;  // one record a chunk: changes of few bytes are held as such
  mem.restore({});
  for (const char* base : {"DB", "REF"}) makeDatabase(base, kLength, {{12, false}, {6, true}});
  run(keysOnce(120, 29), {});
  const Files start = mem.snapshot();
  const auto lines = changedTwice();
  run(lines, {});
  const Files plain = mem.snapshot();
  for (std::uint64_t budget : {std::uint64_t{20000}, std::uint64_t{64} << 20}) {
    mem.restore(start);
    run(lines, {.mode = OpenMode::bulk, .bulkBudget = budget});
    ASSERT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
    EXPECT_EQ(mem.view("DB.DAT"), plain.at("DB.DAT")) << budget;
    EXPECT_EQ(mem.view("DB.IX"), plain.at("DB.IX")) << budget;
  }
}

TEST_F(WriteBackTest, CrashAtEveryChangeLeavesTheLastCommitPoint) {
  struct LengthBack {
    ~LengthBack() { kLength = 48; }
  } lengthBack;
  for (const CrashScenario& sc : kCrashScenarios) {
    SCOPED_TRACE(sc.name);
    kLength = sc.recordLength;
    abandonEngineState();
    mem.dropHandles();
    mem.restore({});
    faults.reset();
    init();
    for (const char* base : {"DB", "REF"}) makeDatabase(base, kLength, {{12, false}, {6, true}});
    const auto first = sc.first();
    const auto crashed = sc.crashed();
    auto both = first;
    both.insert(both.end(), crashed.begin(), crashed.end());
    const auto expected = expectedContents(both);
    const OpenOptions bulk{.mode = OpenMode::bulk, .bulkBudget = sc.budget};
    if (!first.empty()) run(first, bulk);
    const Files start = mem.snapshot();
    faults.reset();
    const auto commits = run(crashed, bulk);
    ASSERT_GT(commits.size(), sc.moreCommitsThan);
    if (sc.leavesTheDataFile) {
      EXPECT_EQ(mem.view("DB.DAT"), start.at("DB.DAT"));
    }
    const long total = faults.changeCount();
    for (long w = commits[0].writes + 1; w <= total; ++w) {
      mem.restore(start);
      faults.reset();
      faults.crashAtChange(w);
      run(crashed, bulk);
      std::size_t j = 0;
      while (j + 1 < commits.size() && commits[j + 1].writes < w) ++j;
      EXPECT_EQ(reopened(), expected[first.size() + commits[j].lines]) << "crash at change " << w;
    }
  }
}

TEST_F(WriteBackTest, PowerLossAtEveryForcingLeavesTheLastCommitPoint) {
  const auto lines = makeLines(150, 19);
  const auto expected = expectedContents(lines);
  const Files start = mem.snapshot();
  const OpenOptions bulk{.mode = OpenMode::bulk, .bulkBudget = 12000};
  long total = 0;
  std::vector<std::pair<long, int>> commitEnds;  // forcings done, lines held
  {
    PowerLossFileSystem counting(mem);
    setHostFileSystem(&counting);
    DatabaseHandle h;
    openDatabase(h, "DB", bulk);
    int done = 0;
    commitEnds.emplace_back(counting.commits(), 0);
    for (const Line& l : lines) {
      ASSERT_TRUE(storeLine(h, l));
      ++done;
      if (commitPoint(h)) commitEnds.emplace_back(counting.commits(), done);
    }
    closeDatabase(h);
    commitEnds.emplace_back(counting.commits(), done);
    total = counting.commits();
  }
  ASSERT_GT(commitEnds.size(), 4u);
  for (long c = commitEnds[0].first + 1; c <= total; ++c) {
    mem.restore(start);
    PowerLossFileSystem lossy(mem);
    lossy.failAtCommit(c);
    setHostFileSystem(&lossy);
    DatabaseHandle h;
    openDatabase(h, "DB", bulk);
    for (const Line& l : lines) {
      storeLine(h, l);
      commitPoint(h);
    }
    closeDatabase(h);
    setHostFileSystem(&faults);
    // A commit's last forcing is its cut; lost, the commit is undone.
    std::size_t j = 0;
    while (j + 1 < commitEnds.size() && commitEnds[j + 1].first < c) ++j;
    EXPECT_EQ(reopened(), expected[commitEnds[j].second]) << "power lost at forcing " << c;
  }
}

// From every request of kind op of the run on, each fails (on `host`, over
// the fault double): the run ends at its last commit point.
void WriteBackTest::failEachRequest(const std::vector<Line>& lines,
                                    const std::vector<Content>& expected, const OpenOptions& bulk,
                                    HostOp op, HostFileSystem& host) {
  const Files start = mem.snapshot();
  setHostFileSystem(&host);
  faults.reset();
  ASSERT_GT(run(lines, bulk).size(), 3u);
  const long perRun = faults.count(op);
  for (long n = 1; n <= perRun; ++n) {
    mem.restore(start);
    faults.reset();
    faults.failNth(op, n, kHostHardwareFailure, true);
    setHostFileSystem(&host);
    DatabaseHandle h;
    openDatabase(h, "DB", bulk);
    if (!dbStatus().ok) continue;  // the journal could not be made
    std::size_t done = 0, held = 0;
    bool failed = false;
    for (const Line& l : lines) {
      if (!storeLine(h, l)) break;
      ++done;
      const bool committed = commitPoint(h);
      if (!dbStatus().ok) {
        EXPECT_EQ(dbStatus().errorNumber, dberr::kPlatformOther);
        failed = true;
        break;
      }
      if (committed) held = done;
    }
    const Files ended = failed ? expectEndedRun(h, expected[held]) : Files{};
    EXPECT_FALSE(failed && commitPoint(h, true));  // a failed run commits nothing more
    closeDatabase(h);
    if (failed) {  // closing writes nothing
      EXPECT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
      EXPECT_EQ(mem.view("DB.DAT"), ended.at("DB.DAT"));
      EXPECT_EQ(mem.view("DB.IX"), ended.at("DB.IX"));
    }
    if (!failed && dbStatus().ok) held = done;
    setHostFileSystem(&faults);
    EXPECT_EQ(reopened(), expected[held]) << "failure " << n << " of " << perRun;
  }
  mem.restore(start);
}

TEST_F(WriteBackTest, FailedCommitIsUndoneAndEndsTheRun) {
  const auto lines = makeLines(150, 17);
  const auto expected = expectedContents(lines);
  const OpenOptions bulk{.mode = OpenMode::bulk, .bulkBudget = 12000};
  for (HostOp op : {HostOp::write, HostOp::truncate, HostOp::rename, HostOp::sync}) {
    SCOPED_TRACE(static_cast<int>(op));
    failEachRequest(lines, expected, bulk, op, faults);
  }
}

TEST_F(WriteBackTest, AFailedWriteOfRecordsWrittenAheadEndsTheRunAtItsLastCommit) {
  // Records of 600 bytes are a chunk each, so every commit point writes the
  // new ones ahead, on the writer's thread of a host that allows it.
  struct LengthBack {
    ~LengthBack() { kLength = 48; }
  } lengthBack;
  kLength = 600;
  abandonEngineState();
  mem.restore({});
  init();
  for (const char* base : {"DB", "REF"}) makeDatabase(base, kLength, {{12, false}, {6, true}});
  ThreadedHost threaded(faults);
  const auto lines = keysOnce(120, 31);
  const auto expected = expectedContents(lines);
  const OpenOptions bulk{.mode = OpenMode::bulk, .bulkBudget = 8000};
  setHostFileSystem(&threaded);
  const Files start = mem.snapshot();
  run(lines, bulk);
  ASSERT_GT(threaded.writesFromOtherThreads(), 5);
  mem.restore(start);
  failEachRequest(lines, expected, bulk, HostOp::write, threaded);
}

}  // namespace
}  // namespace wolbrin::testing
