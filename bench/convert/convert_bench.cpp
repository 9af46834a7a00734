// Throughput of the imports, four ways in one run:
//   write-through  the converter as it ran before bulk runs (--no-journal)
//   bulk           the converter's default run: held changes, atomic commits
//   sqlite         the same lines parsed by the same field rules, stored into
//                  an SQLite table with the same two indexes, set up as fast
//                  as it goes (see sqlite_articles.h)
//   floor          the same reading and parsing, each record written with one
//                  write(2) into a flat file: no index, no lookup
// Each run happens in a child process so that its peak RSS is its own.
//
//   convert_bench [--lines N] [--ascending] [--memory MIB] [--only datanorm]
//                 [--dir DIR] [--keep]
//     --lines N    lines per input (default 200000)
//     --ascending  article numbers in ascending order (default: random)
//     --memory M   the bulk run's budget and SQLite's cache in MiB (default 64)
//     --only datanorm  only the DATANORM input and its row
//     --only imports   the four import rows, without the rows of other sources
//     --only supplier  only the rows of the other sources (supplier_rows.cpp;
//                      1,000,000 lines per file unless --lines is given)
//
//   convert_bench --workloads [--rounds R] [--small N] [--large N]
//                 [--supplier N] [--prices N] [--flat N] [--dir DIR]
//     The table of the engine's goals: new and overwritten articles (small,
//     default 200,000, and large, 1,000,000), DATANORM 4 with N articles
//     (A and B records, default 500,000), DATPREIS 4 with N price changes
//     (default 500,000) in the large database, each as the bulk run (64 MiB),
//     the bulk run with --memory 512M, SQLite (64 MiB cache) and the floor;
//     every run ends with sync inside its time; R rounds (default 3), medians
//     of the per-round ratios. Then new lines per second at 100,000 and at
//     --flat lines (default 5,000,000; 0 leaves it out), one round.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "convert/conversions.h"
#include "convert_bench.h"
#include "sqlite_articles.h"
#include "convert/frame.h"
#include "convert/line_format.h"
#include "convert/records.h"
#include "db/tools/create_tool.h"
#include "encoding/numbers.h"
#include "encoding/text_file.h"

namespace fs = std::filesystem;
using namespace wolbrin;

namespace {

// Joins texts; spares the string operator+ chains that g++ 12 warns about.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

// In the parent this ends the benchmark. In a measured child the exit status 1 makes measure() in
// the parent fail in turn, so a broken run never yields a row.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "convert_bench: %s\n", why.c_str());
  std::exit(1);
}

// --- inputs -----------------------------------------------------------------

// Supplier files usually come sorted; a file merged from several does not.
bool gAscending = false;

// The number depends on i and gAscending alone, so makeDatapreisFile can name articles of the
// DATANORM file by their index. In random order the 32-bit product wraps and is then reduced: i =
// 1 gives 2654435761 - 2 * 1000000007 = 654435747, thus ART654435747. Distinct i may meet in one
// number, since the 32-bit range is about four times the modulus.
std::string articleNumber(std::uint32_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "ART%09u", gAscending ? i : i * 2654435761u % 1000000007u);
  return buf;
}

// Pads on the left only; a text already wider than w comes back uncut, so a caller that needs an
// exact width has to cut it.
std::string right(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : cat({std::string(w - s.size(), ' '), s});
}

// write(2) may take less than it was given, so the loop goes on from the first byte not yet taken.
// An empty s writes nothing.
void writeAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) fail("write failed");
    done += static_cast<std::size_t>(n);
  }
}

// Collects text and writes it out whenever more than 1 MiB has gathered. The tail goes out in the
// destructor, so a file is complete only once its Output is gone; the generators keep it as a
// local and so return with the file finished.
class Output {
 public:
  explicit Output(const std::string& name)
      : fd_(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (fd_ < 0) fail(cat({"cannot create ", name}));
  }
  ~Output() {
    writeAll(fd_, buf_);
    ::close(fd_);
  }
  void add(const std::string& s) {
    buf_ += s;
    if (buf_.size() > (1 << 20)) {
      writeAll(fd_, buf_);
      buf_.clear();
    }
  }

 private:
  int fd_;
  std::string buf_;
};

// Full ASCII article lines: every text field filled, numbers right-aligned.
void makeArticleFile(const std::string& name, std::uint32_t lines) {
  // The fixed seed repeats the same draws in each run of the program, so results of separate runs
  // with the same options can be compared.
  std::mt19937 rng(4711);
  Output out(name);
  std::string line;
  for (std::uint32_t i = 0; i < lines; ++i) {
    line.clear();
    // The line is built by appending, not by placing at offsets: a field that came out narrower or
    // wider than its width would shift those behind it.
    for (const LineField& f : articleLine()) {
      std::string v;
      switch (f.kind) {
        case FieldKind::text:
          // The offset tells which field this is. Article number and match code get key values, as
          // both are indexed; other texts get 0 to f.width equal letters. Match codes come from
          // 50000 values, so a large input brings many duplicates into that index.
          if (f.offset == article::articleNumber.offset) v = articleNumber(i);
          else if (f.offset == article::matchcode.offset) v = cat({"MC", std::to_string(rng() % 50000)});
          else v = std::string(rng() % (f.width + 1u), static_cast<char>('a' + rng() % 26));
          v.resize(f.width, ' ');
          break;
        case FieldKind::flag:
          v.push_back(rng() % 2 ? 'T' : 'F');
          break;
        default: {
          char buf[32];
          // A draw of 1234567 becomes "12345.67", which right() then moves to the end of the
          // field.
          std::snprintf(buf, sizeof buf, "%.2f", (rng() % 10000000) / 100.0);
          v = right(buf, f.width);
        }
      }
      line += v;
    }
    line += "\r\n";
    out.add(line);
  }
}

// DATANORM: four A lines (new articles), then a B line for one of them.
void makeDatanormFile(const std::string& name, std::uint32_t lines) {
  std::mt19937 rng(815);
  Output out(name);
  std::uint32_t made = 0;
  for (std::uint32_t i = 0; i < lines; ++i) {
    std::string l(128, ' ');
    if (i % 5 == 4) {
      l[0] = 'B';
      l.replace(2, 15, right(articleNumber(made ? rng() % made : 0), 15).substr(0, 15));
      std::string mc = cat({"MC", std::to_string(rng() % 50000)});
      l.replace(17, mc.size(), mc);
    } else {
      std::string n = articleNumber(made++);
      // The positions must agree with those applyDatanorm reads: number at 2, texts at 19 and 59,
      // unit at 101, price at 105. Each replace puts in as many characters as it takes out, which
      // keeps the line at 128.
      l[0] = 'A';
      l[1] = 'N';
      l.replace(2, n.size(), n);
      l.replace(19, 25, std::string(25, static_cast<char>('A' + rng() % 26)));
      l.replace(59, 25, std::string(25, static_cast<char>('a' + rng() % 26)));
      l[99] = static_cast<char>('1' + rng() % 3);
      l[101] = 'S';
      l[102] = 't';
      char price[16];
      std::snprintf(price, sizeof price, "%08u", static_cast<unsigned>(rng() % 100000000));
      l.replace(105, 8, price);
    }
    out.add(cat({l, "\r\n"}));
  }
}

// DATAPREIS: three price changes per line for articles of the DATANORM file.
void makeDatapreisFile(const std::string& name, std::uint32_t lines, std::uint32_t articles) {
  std::mt19937 rng(1234);
  Output out(name);
  for (std::uint32_t i = 0; i < lines; ++i) {
    std::string l(128, ' ');
    l[0] = 'P';
    for (int k = 0; k < 3; ++k) {
      // The three changes start at 0, 39 and 78; the last price ends at position 103, inside the
      // 128 characters.
      std::size_t o = 39 * static_cast<std::size_t>(k);
      // articles is a divisor here and must not be 0; main passes at least 1.
      std::string n = articleNumber(rng() % articles);
      l.replace(2 + o, n.size(), n);
      l[17 + o] = static_cast<char>('1' + rng() % 3);
      char price[16];
      std::snprintf(price, sizeof price, "%08u", static_cast<unsigned>(rng() % 100000000));
      l.replace(18 + o, 8, price);
    }
    out.add(cat({l, "\r\n"}));
  }
}

// --- measured runs ------------------------------------------------------------

double now() {
  // steady_clock does not jump when the system time is set. Its zero point is arbitrary, so only
  // the difference of two calls means something.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class QuietUi : public ConversionUi {
 public:
  explicit QuietUi(std::int16_t answer) : answer_(answer) {}
  void showConversionMessage(ConversionMessageCode code) override {
    // A message would need a user to read it, so during a measured run it counts as a failure.
    fail(cat({"conversion message ", std::to_string(code)}));
  }
  std::int16_t askExistingTarget(int) override { return answer_; }
  void showProgress(std::int16_t, std::uint32_t) override {}

 private:
  std::int16_t answer_;
};

std::uint64_t sizeOf(const std::string& name) { return fs::file_size(name); }

std::uint64_t gBudget = std::uint64_t{64} << 20;
bool gSyncInside = false;

std::vector<bench::Rows>& extraRows() {
  // A static inside the function, because addRows is called from initializers of other sources,
  // before main; a vector at namespace scope might not be constructed by then.
  static std::vector<bench::Rows> rows;
  return rows;
}

}  // namespace

namespace wolbrin::bench {

namespace {

long rssAnonKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "RssAnon: %ld kB", &kib) == 1) break;
  }
  std::fclose(f);
  return kib;
}

class AnonPeak {
 public:
  AnonPeak()
      : thread_([this] {
          while (!stop_.load()) {
            note();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  long end() {
    stop_ = true;
    thread_.join();
    note();
    return peak_;
  }

 private:
  void note() { peak_ = std::max(peak_, rssAnonKiB()); }
  std::atomic<bool> stop_{false};
  long peak_ = 0;
  std::thread thread_;
};

}  // namespace

Result measure(const std::function<void(Result&)>& work) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) fail("pipe");
  std::fflush(nullptr);
  ::sync();  // no run pays for the write-back of the one before
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    ::close(pipeFd[0]);
    Result r;
    AnonPeak anon;
    double t0 = now();
    work(r);
    if (gSyncInside) ::sync();
    r.seconds = now() - t0;
    r.peakAnonKiB = anon.end();
    if (::write(pipeFd[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(2);
    _exit(0);
  }
  ::close(pipeFd[1]);
  Result r;
  ssize_t got = ::read(pipeFd[0], &r, sizeof r);
  ::close(pipeFd[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (got != static_cast<ssize_t>(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("a measured run failed");
  r.peakKiB = usage.ru_maxrss;
  return r;
}

void syncInsideRuns(bool on) { gSyncInside = on; }

Result converterRun(Converter conv, const std::string& from, const std::string& to, bool bulk,
                    std::int16_t answer, std::uint64_t budget) {
  return measure([&](Result& r) {
    startConversions();
    QuietUi ui(answer);
    ConversionContext c(ui, NameForm::host);
    c.options.mode = bulk ? RunMode::bulk : RunMode::writeThrough;
    c.options.memoryBudget = budget ? budget : gBudget;
    ConversionOutcome out = conv(c, from, to);
    stopConversions();
    if (out.ioError != 0 || out.message != 0 || out.storeFailures != 0)
      fail("wolbrin run failed");
    r.lines = out.linesRead;
    r.bytes = sizeOf(from);
  });
}

// Deletes dir with all it holds first, so dir must not be shared with inputs or other databases.
// This runs in the parent, outside the measured time.
void freshArticleDatabase(const std::string& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string message;
  const DatabaseLayout& l = articleLayout();
  if (!createEmptyDatabase(cat({dir, "/Artik_4"}), l.recordLength, l.indexes, message))
    fail(message);
}

void printRow(const char* name, const Result& plain, const Result& bulk, const Result& sqlite,
              const Result& floor) {
  // A Result left empty has seconds 0; the helpers return 0.0 for it instead of dividing by zero.
  auto lps = [](const Result& r) { return r.seconds > 0 ? r.lines / r.seconds : 0.0; };
  auto mib = [](const Result& r) { return r.peakKiB / 1024.0; };
  // The bulk run is passed as a each time: 2 s of bulk against 8 s of write-through prints 0.25,
  // so a value below 1 means that bulk was faster.
  auto ratio = [](const Result& a, const Result& b) {
    return a.seconds > 0 && b.seconds > 0 ? a.seconds / b.seconds : 0.0;
  };
  std::printf("%-30s %8.0f %5.1f | %8.0f %5.1f | %8.0f %5.1f | %8.0f | %5.2f %5.2f %5.2f\n", name,
              lps(plain), mib(plain), lps(bulk), mib(bulk), lps(sqlite), mib(sqlite), lps(floor),
              ratio(bulk, plain), ratio(bulk, sqlite), ratio(bulk, floor));
  std::fflush(stdout);
}

// Returns a value only so that it can initialize a static, which makes the call happen before
// main. Across several sources the order of those calls, and so of their rows, is not fixed.
bool addRows(Rows rows) {
  extraRows().push_back(rows);
  return true;
}

}  // namespace wolbrin::bench

namespace {

using bench::Result;

// Reads a text file line by line through the program's text-file rules.
template <typename PerLine>
void eachLine(const std::string& name, Result& r, PerLine&& perLine) {
  // perLine has to take the whole line including its end, or the loop meets the rest as a further
  // line. A line counts even when perLine returns early.
  TextFile text;
  text.openForReading(name);
  if (text.ioResult() != 0) fail(cat({"cannot read ", name}));
  while (!text.atEndOfFile()) {
    perLine(text);
    ++r.lines;
  }
  r.bytes = text.bytesRead();
}

void parseArticle(TextFile& text, ArticleRecord& r) {
  r.setFreeLink(0);
  readLine(text, r.data(), articleLine());
  text.skipLine();
}

std::string datanormLine(TextFile& text) {
  std::string line = text.readField(255);
  text.skipLine();
  return line;
}

// The DATANORM and DATAPREIS field work, for the references.
void applyDatanorm(const std::string& line, ArticleRecord& r) {
  // Callers reuse one record for all lines; without clearing, whatever a line does not set would
  // keep the previous article's value.
  r.bytes.fill(0);
  r.setText(article::articleNumber, trimRight(std::string_view(line).substr(2, 15)));
  r.setText(article::textBlock(1, 1), std::string_view(line).substr(19, 25));
  r.setText(article::textBlock(1, 2), std::string_view(line).substr(59, 25));
  r.setText(article::unit, trimRight(std::string_view(line).substr(101, 4)));
  std::string_view lv(line);
  // The price has eight digits and no point, the last two being hundredths: "00012345" becomes
  // "000123.45", thus 123.45. substr throws when its start lies beyond the end, so the line must
  // have its full length.
  std::string p = cat({lv.substr(105, 6), ".", lv.substr(111, 2)});
  r.setReal(article::price, textToReal(p).value);
}

// The floor: the same reading and field work, each record one write(2)
// into a flat file, no index and no lookup.
template <typename PerLine>
Result floorRun(const std::string& input, const std::string& flat, PerLine&& perLine) {
  return bench::measure([&](Result& r) {
    int fd = ::open(flat.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ArticleRecord rec;
    eachLine(input, r, [&](TextFile& t) {
      // False means that this line has no record to write; it still counts in r.lines.
      if (!perLine(t, rec)) return;
      if (::write(fd, rec.data(), rec.size) != static_cast<ssize_t>(rec.size)) fail("floor write");
    });
    ::close(fd);
  });
}

Result sqliteArticles(const std::string& input, const std::string& sq, bool create) {
  return bench::measure([&](Result& r) {
    // With create false the run goes on with the table an earlier one left in sq, where numbers
    // are found and rows updated. The store lives inside work, so opening, commit and closing are
    // timed too.
    bench::SqliteArticles s(sq, create, gBudget);
    ArticleRecord rec, old;
    eachLine(input, r, [&](TextFile& t) {
      parseArticle(t, rec);
      // The id from lookUp decides between insert and update. old receives the stored record but
      // is not read afterwards, since rec replaces the row whole; the fetch is simply part of the
      // measured work.
      s.store(rec, s.lookUp(rec.text(article::articleNumber), &old));
    });
  });
}

Result sqliteDatanorm(const std::string& input, const std::string& sq) {
  return bench::measure([&](Result& r) {
    bench::SqliteArticles s(sq, true, gBudget);
    ArticleRecord rec;
    eachLine(input, r, [&](TextFile& t) {
      std::string line = datanormLine(t);
      if (line[0] == 'A') {
        applyDatanorm(line, rec);
        // Only the id is needed, as the A line replaces the whole record; nullptr spares the copy
        // of the stored one.
        s.store(rec, s.lookUp(rec.text(article::articleNumber), nullptr));
      } else if (line[0] == 'B') {
        sqlite3_int64 id = s.lookUp(trimRight(std::string_view(line).substr(2, 15)), &rec);
        // Leaves the lambda, not the loop: eachLine still counts the line and reads the next.
        if (id == 0) return;
        rec.setText(article::matchcode, trimRight(std::string_view(line).substr(17, 15)));
        s.store(rec, id);
      }
    });
  });
}

Result sqliteDatapreis(const std::string& input, const std::string& sq) {
  return bench::measure([&](Result& r) {
    // Works on the table that sqliteDatanorm left in sq, so that run has to come first.
    bench::SqliteArticles s(sq, false, gBudget);
    ArticleRecord rec;
    eachLine(input, r, [&](TextFile& t) {
      std::string line = datanormLine(t);
      // For o = 39 the number starts at 41 and the price takes 57 to 62 and 63 to 64. lookUp fills
      // rec with the stored record, so that just the price changes before it goes back under the
      // same id.
      for (std::size_t o = 0; o <= 78; o += 39) {
        sqlite3_int64 id = s.lookUp(trimRight(std::string_view(line).substr(2 + o, 15)), &rec);
        if (id == 0) continue;
        std::string_view lv(line);
        std::string p = cat({lv.substr(18 + o, 6), ".", lv.substr(24 + o, 2)});
        rec.setReal(article::price, textToReal(p).value);
        s.store(rec, id);
      }
    });
  });
}

// Both ways into copies of one starting database, so that each starts alike.
struct Pair {
  Result plain, bulk;
};
Pair bothWays(bench::Converter conv, const std::string& input, const std::string& wdb,
              const std::string& start) {
  Pair p;
  // The bulk run goes last, so on return wdb holds its database, which main copies as the start of
  // a later pair. Removing and copying happen in the parent and are not timed.
  for (bool bulk : {false, true}) {
    fs::remove_all(wdb);
    fs::copy(start, wdb, fs::copy_options::recursive);
    Result r = bench::converterRun(conv, input, cat({wdb, "/Artik_4"}), bulk);
    (bulk ? p.bulk : p.plain) = r;
  }
  return p;
}

// --- the workloads: bulk run, bulk run with --memory 512M, SQLite and the
// floor side by side, each run ending with sync inside its time; several
// rounds, and the medians of the per-round ratios.

struct Four {
  Result bulk, big, sqlite, floor;
};

struct Workload {
  std::string name;
  std::vector<Four> rounds;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void printWorkloads(const std::vector<Workload>& all) {
  std::printf("\n| workload | bulk s | `--memory 512M` s | SQLite best s | floor s | bulk / SQLite |"
              " 512M / SQLite | bulk / floor | bulk lines/s | peak RSS bulk, 512M, SQLite MiB |"
              " of it anonymous MiB |\n"
              "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  for (const Workload& w : all) {
    std::vector<double> b, g, q, f, bq, gq, bf, rb, rg, rq, ab, ag, aq;
    for (const Four& r : w.rounds) {
      b.push_back(r.bulk.seconds);
      g.push_back(r.big.seconds);
      q.push_back(r.sqlite.seconds);
      f.push_back(r.floor.seconds);
      if (r.sqlite.seconds > 0) bq.push_back(r.bulk.seconds / r.sqlite.seconds);
      if (r.sqlite.seconds > 0) gq.push_back(r.big.seconds / r.sqlite.seconds);
      if (r.floor.seconds > 0) bf.push_back(r.bulk.seconds / r.floor.seconds);
      rb.push_back(r.bulk.peakKiB / 1024.0);
      rg.push_back(r.big.peakKiB / 1024.0);
      rq.push_back(r.sqlite.peakKiB / 1024.0);
      ab.push_back(r.bulk.peakAnonKiB / 1024.0);
      ag.push_back(r.big.peakAnonKiB / 1024.0);
      aq.push_back(r.sqlite.peakAnonKiB / 1024.0);
    }
    const double lines = static_cast<double>(w.rounds.front().bulk.lines);
    std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f, %.0f, %.0f |"
                " %.0f, %.0f, %.0f |\n",
                w.name.c_str(), median(b), median(g), median(q), median(f), median(bq), median(gq),
                median(bf), lines / median(b), median(rb), median(rg), median(rq), median(ab),
                median(ag), median(aq));
  }
  std::printf("\nmedians over %zu round(s); ratios are medians of the per-round ratios.\n",
              all.empty() ? std::size_t{0} : all.front().rounds.size());
  std::fflush(stdout);
}

void progress(const char* name, const Four& r) {
  std::printf("  %-34s bulk %7.2f s  512M %7.2f s  sqlite %7.2f s  floor %7.2f s\n", name,
              r.bulk.seconds, r.big.seconds, r.sqlite.seconds, r.floor.seconds);
  std::fflush(stdout);
}

struct WorkloadSizes {
  int rounds = 3;
  std::uint32_t small = 200000;
  std::uint32_t large = 1000000;
  std::uint32_t supplier = 500000;  // DATANORM 4 articles
  std::uint32_t prices = 500000;    // DATPREIS price changes in the large database
  std::uint32_t flat = 5000000;     // 0: the flatness rows are left out
  std::uint32_t flatBase = 100000;
};

constexpr std::uint64_t kBig = std::uint64_t{512} << 20;

// Bulk run, bulk run with 512M, each into a copy of start (empty: a new
// database); the bulk run's database is kept in keepAs when given.
void twoBulkRuns(bench::Converter conv, const std::string& input, const std::string& dir,
                 const std::string& start, Four& out, const std::string& keepAs = "") {
  const std::string wdb = cat({dir, "/w"});
  for (bool big : {false, true}) {
    fs::remove_all(wdb);
    fs::copy(start, wdb, fs::copy_options::recursive);
    Result r = bench::converterRun(conv, input, cat({wdb, "/Artik_4"}), true, 1, big ? kBig : 0);
    (big ? out.big : out.bulk) = r;
    if (!big && !keepAs.empty()) {
      fs::remove_all(keepAs);
      fs::copy(wdb, keepAs, fs::copy_options::recursive);
    }
  }
  fs::remove_all(wdb);
}

Result articleFloor(const std::string& input, const std::string& flat) {
  return floorRun(input, flat, [](TextFile& t, ArticleRecord& r) {
    parseArticle(t, r);
    return true;
  });
}

Result datapreisFloor(const std::string& dp, const std::string& flat) {
  return bench::measure([&](Result& r) {
    int fd = ::open(flat.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ArticleRecord rec;
    eachLine(dp, r, [&](TextFile& t) {
      std::string line = datanormLine(t);
      for (std::size_t o = 0; o <= 78; o += 39) {
        std::string_view lv(line);
        std::string p = cat({lv.substr(18 + o, 6), ".", lv.substr(24 + o, 2)});
        rec.setReal(article::price, textToReal(p).value);
        if (::write(fd, rec.data(), rec.size) != static_cast<ssize_t>(rec.size)) fail("floor");
      }
    });
    ::close(fd);
  });
}

// New and overwrite rows for one article count; the bulk run's database of
// the new row stays in keepAs, SQLite's in sq.
void articleRows(std::uint32_t lines, const std::string& dir, Workload& fresh, Workload& again,
                 const std::string& keepAs, const std::string& sq) {
  const std::string art = cat({dir, "/articles.txt"}), flat = cat({dir, "/floor.bin"}),
                    empty = cat({dir, "/empty"});
  if (!fs::exists(art)) makeArticleFile(art, lines);
  bench::freshArticleDatabase(empty);
  Four n, o;
  twoBulkRuns(importArticles, art, dir, empty, n, keepAs);
  fs::remove(sq);
  n.sqlite = sqliteArticles(art, sq, true);
  n.floor = articleFloor(art, flat);
  progress(fresh.name.c_str(), n);
  fresh.rounds.push_back(n);
  twoBulkRuns(importArticles, art, dir, keepAs, o);
  o.sqlite = sqliteArticles(art, sq, false);
  o.floor = n.floor;
  progress(again.name.c_str(), o);
  again.rounds.push_back(o);
  fs::remove(flat);
}

std::string thousands(std::uint32_t n) {
  const std::string digits = std::to_string(n);
  std::string s;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s.push_back(',');
    s.push_back(digits[i]);
  }
  return s;
}

void workloads(const std::string& root, const WorkloadSizes& z, bool keep) {
  bench::syncInsideRuns(true);
  gBudget = std::uint64_t{64} << 20;  // the bulk run's default and SQLite's cache
  fs::remove_all(root);
  fs::create_directories(root);
  std::vector<Workload> all = {
      {cat({"new ", thousands(z.small), " articles"}), {}},
      {cat({"overwrite ", thousands(z.small)}), {}},
      {cat({"new ", thousands(z.large), " articles"}), {}},
      {cat({"overwrite ", thousands(z.large)}), {}},
      {cat({"DATANORM 4, ", thousands(z.supplier), " A+B"}), {}},
      {cat({"DATPREIS 4, ", thousands(z.prices), " of ", thousands(z.large)}), {}},
  };
  const std::string smallDir = cat({root, "/small"}), largeDir = cat({root, "/large"}),
                    supDir = cat({root, "/supplier"});
  for (const std::string& d : {smallDir, largeDir, supDir}) fs::create_directories(d);
  std::printf("generating inputs in %s ...\n", root.c_str());
  bench::makeSupplierFiles(supDir, z.supplier);
  const std::string dp = cat({largeDir, "/datapreis.txt"});
  makeDatapreisFile(dp, (z.prices + 2) / 3, z.large);
  for (int round = 1; round <= z.rounds; ++round) {
    std::printf("round %d\n", round);
    articleRows(z.small, smallDir, all[0], all[1], cat({smallDir, "/filled"}),
                cat({smallDir, "/sqlite.db"}));
    const std::string filled = cat({largeDir, "/filled"}), sq = cat({largeDir, "/sqlite.db"});
    articleRows(z.large, largeDir, all[2], all[3], filled, sq);
    Four dn;
    const std::string empty = cat({supDir, "/empty"});
    bench::freshArticleDatabase(empty);
    twoBulkRuns(importDatanorm, cat({supDir, "/dn4.001"}), supDir, empty, dn);
    fs::remove(cat({supDir, "/sqlite.db"}));
    dn.sqlite = bench::sqliteSupplier(cat({supDir, "/sqlite.db"}), cat({supDir, "/dn4.001"}), gBudget);
    dn.floor = bench::floorSupplier(cat({supDir, "/dn4.001"}), cat({supDir, "/floor.bin"}));
    progress(all[4].name.c_str(), dn);
    all[4].rounds.push_back(dn);
    Four pr;
    twoBulkRuns(importDatapreis, dp, largeDir, filled, pr);
    pr.sqlite = sqliteDatapreis(dp, sq);
    pr.floor = datapreisFloor(dp, cat({largeDir, "/floor.bin"}));
    progress(all[5].name.c_str(), pr);
    all[5].rounds.push_back(pr);
    printWorkloads(all);
  }
  if (keep) return;  // the inputs and filled databases stay for a profiler
  fs::remove_all(smallDir);
  fs::remove_all(largeDir);
  fs::remove_all(supDir);
  if (z.flat == 0) return;
  // Flatness: new lines per second at flatBase and at flat lines, one round.
  std::vector<Workload> flatRows;
  for (std::uint32_t n : {z.flatBase, z.flat}) {
    const std::string d = cat({root, "/flat"});
    fs::remove_all(d);
    fs::create_directories(d);
    Workload fresh{cat({"new ", thousands(n), " articles"}), {}}, again{"-", {}};
    const std::string art = cat({d, "/articles.txt"}), flat = cat({d, "/floor.bin"}),
                      empty = cat({d, "/empty"}), sq = cat({d, "/sqlite.db"});
    makeArticleFile(art, n);
    bench::freshArticleDatabase(empty);
    Four r;
    twoBulkRuns(importArticles, art, d, empty, r);
    r.sqlite = sqliteArticles(art, sq, true);
    fs::remove(sq);
    r.floor = articleFloor(art, flat);
    progress(fresh.name.c_str(), r);
    fresh.rounds.push_back(r);
    flatRows.push_back(fresh);
    fs::remove_all(d);
  }
  printWorkloads(flatRows);
  // The floor has no index: its own ratio shows how much the host moved
  // between the two rows.
  for (auto [name, of] : {std::pair{"bulk", &Four::bulk}, std::pair{"floor", &Four::floor}}) {
    const Result& base = flatRows[0].rounds[0].*of;
    const Result& at = flatRows[1].rounds[0].*of;
    const double baseRate = base.lines / base.seconds, atRate = at.lines / at.seconds;
    std::printf("%s lines/s at %s: %.0f, at %s: %.0f, ratio %.2f\n", name,
                thousands(z.flat).c_str(), atRate, thousands(z.flatBase).c_str(), baseRate,
                atRate / baseRate);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::Setup setup;
  setup.lines = 200000;
  bool keep = false, onlyDatanorm = false, onlySupplier = false, onlyImports = false,
       linesGiven = false, runWorkloads = false;
  WorkloadSizes sizes;
  setup.dir = (fs::temp_directory_path() / "wolbrin-convert-bench").string();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--lines" && i + 1 < argc) {
      setup.lines = static_cast<std::uint32_t>(std::stoul(argv[++i]));
      linesGiven = true;
    }
    else if (a == "--ascending") setup.ascending = true;
    else if (a == "--memory" && i + 1 < argc) gBudget = std::stoull(argv[++i]) << 20;
    else if (a == "--dir" && i + 1 < argc) setup.dir = argv[++i];
    else if (a == "--keep") keep = true;
    else if (a == "--workloads") runWorkloads = true;
    else if (a == "--rounds" && i + 1 < argc) sizes.rounds = std::stoi(argv[++i]);
    else if (a == "--small" && i + 1 < argc) sizes.small = static_cast<std::uint32_t>(std::stoul(argv[++i]));
    else if (a == "--large" && i + 1 < argc) sizes.large = static_cast<std::uint32_t>(std::stoul(argv[++i]));
    else if (a == "--supplier" && i + 1 < argc) sizes.supplier = static_cast<std::uint32_t>(std::stoul(argv[++i]));
    else if (a == "--prices" && i + 1 < argc) sizes.prices = static_cast<std::uint32_t>(std::stoul(argv[++i]));
    else if (a == "--flat" && i + 1 < argc) sizes.flat = static_cast<std::uint32_t>(std::stoul(argv[++i]));
    else if (a == "--only" && i + 1 < argc && std::string(argv[i + 1]) == "datanorm") {
      onlyDatanorm = true;
      ++i;
    } else if (a == "--only" && i + 1 < argc && std::string(argv[i + 1]) == "supplier") {
      onlySupplier = true;
      ++i;
    } else if (a == "--only" && i + 1 < argc && std::string(argv[i + 1]) == "imports") {
      onlyImports = true;  // the rows above without those of other sources
      ++i;
    } else {
      fail("usage: convert_bench [--lines N] [--ascending] [--memory MIB]"
           " [--only datanorm|supplier|imports] [--dir DIR] [--keep]\n"
           "       convert_bench --workloads [--rounds R] [--small N] [--large N]"
           " [--supplier N] [--prices N] [--flat N] [--dir DIR] [--keep]");
    }
  }
  if (runWorkloads) {
    gAscending = false;
    workloads(setup.dir, sizes, keep);
    if (!keep) fs::remove_all(setup.dir);
    return 0;
  }
  setup.budget = gBudget;
  gAscending = setup.ascending;
  if (onlySupplier) {
    if (!linesGiven) setup.lines = 1000000;
    fs::create_directories(setup.dir);
    for (bench::Rows rows : extraRows()) rows(setup);
    if (!keep) fs::remove_all(setup.dir);
    return 0;
  }
  const std::string dir = setup.dir;
  const std::uint32_t lines = setup.lines;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string art = cat({dir, "/articles.txt"}), dn = cat({dir, "/datanorm.txt"}),
                    dp = cat({dir, "/datapreis.txt"}), flat = cat({dir, "/floor.bin"});
  std::printf("generating inputs in %s ...\n", dir.c_str());
  if (!onlyDatanorm) makeArticleFile(art, lines);
  makeDatanormFile(dn, lines);
  if (!onlyDatanorm) makeDatapreisFile(dp, lines, std::max<std::uint32_t>(1, lines / 5 * 4));
  std::printf("%u lines per input, article numbers %s, budget %llu MiB%s\n\n", lines,
              setup.ascending ? "ascending" : "in random order",
              static_cast<unsigned long long>(gBudget >> 20),
              onlyDatanorm ? ", DATANORM only" : "");
  std::printf("%-30s %14s | %14s | %14s | %8s | %17s\n", "", "write-through", "bulk", "sqlite",
              "floor", "bulk time against");
  std::printf("%-30s %8s %5s | %8s %5s | %8s %5s | %8s | %5s %5s %5s\n", "run", "lines/s", "MiB",
              "lines/s", "MiB", "lines/s", "MiB", "lines/s", "today", "sqlit", "floor");
  const std::string empty = cat({dir, "/empty"}), filled = cat({dir, "/filled"}),
                    wdb = cat({dir, "/w"}), sq = cat({dir, "/sqlite.db"});
  bench::freshArticleDatabase(empty);

  if (!onlyDatanorm) {
    Pair fresh = bothWays(importArticles, art, wdb, empty);
    fs::remove_all(filled);
    fs::copy(wdb, filled, fs::copy_options::recursive);  // the bulk run's database
    Result sqliteNew = sqliteArticles(art, sq, true);
    Result floorArt = floorRun(art, flat, [](TextFile& t, ArticleRecord& r) {
      parseArticle(t, r);
      return true;
    });
    bench::printRow("ASCII articles, new", fresh.plain, fresh.bulk, sqliteNew, floorArt);
    Pair again = bothWays(importArticles, art, wdb, filled);
    Result sqliteAgain = sqliteArticles(art, sq, false);
    bench::printRow("ASCII articles, overwrite", again.plain, again.bulk, sqliteAgain, floorArt);
  }

  Pair norm = bothWays(importDatanorm, dn, wdb, empty);
  fs::remove_all(filled);
  fs::copy(wdb, filled, fs::copy_options::recursive);
  Result sqliteNorm = sqliteDatanorm(dn, sq);
  Result floorNorm = floorRun(dn, flat, [](TextFile& t, ArticleRecord& r) {
    applyDatanorm(datanormLine(t), r);
    return true;
  });
  bench::printRow("DATANORM", norm.plain, norm.bulk, sqliteNorm, floorNorm);

  if (!onlyDatanorm) {
    Pair preis = bothWays(importDatapreis, dp, wdb, filled);
    Result sqlitePreis = sqliteDatapreis(dp, sq);
    Result floorPreis = datapreisFloor(dp, flat);
    bench::printRow("DATAPREIS", preis.plain, preis.bulk, sqlitePreis, floorPreis);
  }

  if (!onlyImports) {
    for (bench::Rows rows : extraRows()) rows(setup);
  }

  std::printf(
      "\nlines/s of the input; MiB: peak RSS of the run's process. write-through: today's run\n"
      "(--no-journal); bulk: the default run (budget above); bulk time against: the bulk run's\n"
      "time divided by today's, SQLite's and the floor's.\n");
  if (!keep) fs::remove_all(dir);
  return 0;
}
