// The supplier rows of the conversion benchmark: DATANORM 4 (A + B records)
// and DATANORM 5 (merged A records) against the fixed-width DATANORM path on
// the same articles, and SQLite doing the same stores (lookup, then insert or
// update of the record with its two indexed keys). Each run in a child
// process, so that its peak RSS is its own.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>

#include "convert/conversions.h"
#include "convert_bench.h"
#include "sqlite_articles.h"
#include "convert/frame.h"
#include "convert/records.h"
#include "convert/supplier_source.h"
#include "db/tools/create_tool.h"
#include "encoding/numbers.h"
#include "encoding/text_file.h"

namespace fs = std::filesystem;

namespace wolbrin::bench {
namespace {

// Also called inside a measured child, where exit status 1 makes the waiting parent fail in turn.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "convert_bench (supplier): %s\n", why.c_str());
  std::exit(1);
}

// Crosses the pipe from child to parent as raw bytes, so it must stay trivially copyable: a string
// or pointer member would mean nothing in the other process.
struct Run {
  double seconds = 0;
  std::uint64_t articles = 0;
  std::uint64_t lines = 0;
  long peakKiB = 0;
};

// Forks, runs work in the child and gets the filled Run back through a pipe. The child sets
// seconds and whatever work counts; the parent adds the peak RSS, known once the child has ended.
Run measured(const std::function<void(Run&)>& work) {
  int fd[2];
  if (::pipe(fd) != 0) fail("pipe");
  // Text still buffered at the fork would exist in both processes and come out twice if the child
  // leaves through std::exit.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    ::close(fd[0]);
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    work(r);
    // Objects local to work are destroyed by now, so closing a store counts towards its time.
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The few bytes fit into the pipe's buffer, so the child can end without waiting for the
    // reader. _exit skips the exit handlers and stdio buffers inherited from the parent.
    if (::write(fd[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(2);
    _exit(0);
  }
  ::close(fd[1]);
  Run r;
  // Blocks until the child writes or ends. As the parent has closed its own writing end, a child
  // that dies early gives end of file (got is 0) instead of a wait without end.
  const ssize_t got = ::read(fd[0], &r, sizeof r);
  ::close(fd[0]);
  int status = 0;
  // wait4 fills this for the one child waited for, so an earlier, larger run cannot raise the peak
  // of a later one.
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (got != static_cast<ssize_t>(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("a measured run failed");
  r.peakKiB = usage.ru_maxrss;
  return r;
}

// --- the same articles in three layouts

// Joins texts; spares the string operator+ chains that g++ 12 misreports.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

struct Article {
  std::string number, text1, text2, matchcode, price;
  char kind;
};

// The number depends on i alone; the other fields come from rng. The product wraps at 32 bits
// before the remainder is taken: i = 1 gives ART654435747, and i = 2 gives 1013904226 after
// wrapping, hence ART013904219. Neighbouring articles therefore arrive with scattered keys.
Article articleOf(std::uint32_t i, std::mt19937& rng) {
  char number[24];
  std::snprintf(number, sizeof number, "ART%09u", i * 2654435761u % 1000000007u);
  char price[16];
  std::snprintf(price, sizeof price, "%u", static_cast<unsigned>(rng() % 100000000));
  // text1 has 25 to 40 characters, text2 0 to 40, so an empty second text occurs too. With 50000
  // possible match codes, larger inputs must repeat some.
  return {number, std::string(25 + rng() % 16, static_cast<char>('A' + rng() % 26)),
          std::string(rng() % 41, static_cast<char>('a' + rng() % 26)),
          cat({"MC", std::to_string(rng() % 50000)}), price, static_cast<char>('1' + rng() % 3)};
}

class Writer {
 public:
  explicit Writer(const std::string& name) : f_(std::fopen(name.c_str(), "wb")) {
    if (!f_) fail("cannot create " + name);
  }
  ~Writer() { std::fclose(f_); }
  void line(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f_);
    std::fwrite("\r\n", 1, 2, f_);
  }

 private:
  std::FILE* f_;
};

// pos counts columns from 1. The text overwrites as many characters as it has, so the line keeps
// its length while the text ends inside it: ART654435747 at 3 fills columns 3 to 14.
std::string placed(std::string line, std::size_t pos, std::string_view text) {
  line.replace(pos - 1, text.size(), text);
  return line;
}

// The ";" files carry what real deliveries carry beside the articles: a
// discount file beside them for the A records' group R12, and a long text per
// article (T records before their A record, for every tenth article after it).
void makeFiles(const std::string& dir, std::uint32_t articles) {
  // One generator with a fixed seed feeds all three files, and each article is drawn once and
  // written to each of them, so the layouts are compared on equal data.
  std::mt19937 rng(815);
  Writer fixed(dir + "/fixed.001"), dn4(dir + "/dn4.001"), dn5(dir + "/dn5.001");
  // The temporary Writer closes the discount file at the end of this statement.
  Writer(dir + "/DATANORM.RAB").line("R;;R12;1;3500;Kabel;");
  std::string header4(128, ' ');
  header4 = placed(placed(header4, 1, "V"), 124, "04EUR");
  dn4.line(header4);
  dn5.line("V;050;A;20261224;EUR;Lieferant;;;");
  for (std::uint32_t i = 0; i < articles; ++i) {
    const Article a = articleOf(i, rng);
    std::string f(128, ' ');
    // The cut to 40 characters keeps text1 within columns 20 to 59, just before text2 at 60, which
    // in turn ends at 99 before the kind at 100.
    f = placed(placed(placed(f, 1, "AN"), 3, a.number), 20, a.text1.substr(0, 40));
    f = placed(placed(f, 60, a.text2), 100, std::string(1, a.kind));
    // Pads the price with zeros to eight digits: 4711 becomes 00004711. The min keeps the unsigned
    // subtraction from wrapping.
    const std::string p8 = cat({std::string(8 - std::min<std::size_t>(8, a.price.size()), '0'), a.price});
    f = placed(placed(f, 102, "St"), 106, p8);
    fixed.line(f);
    fixed.line(placed(placed(placed(std::string(128, ' '), 1, "BN"), 3, a.number), 18, a.matchcode));
    const std::string_view kind(&a.kind, 1);
    // Ties the long text to its article: the T records carry this key, and the A record repeats
    // it.
    const std::string key = cat({"L", a.number});
    // DATANORM 4 gets both text lines in one T record, DATANORM 5 one T record per line.
    const std::string t4 = cat({"T;N;", key, ";;01;;", a.text1.substr(0, 40), ";02;;",
                                a.text2.substr(0, 40), ";"});
    const std::string t5a = cat({"T;N;", key, ";1;01;", a.text1.substr(0, 40), ";"});
    const std::string t5b = cat({"T;N;", key, ";1;02;", a.text2.substr(0, 40), ";"});
    // True for i = 9, 19, 29 and so on, so both orders of text and article occur in a file.
    const bool textAfter = i % 10 == 9;
    if (!textAfter) {
      dn4.line(t4);
      dn5.line(t5a);
      dn5.line(t5b);
    }
    // eachSupplierLine picks fields by position, counted from 0: here 2 number, 4 text1, 8 unit, 9
    // price. A field added or removed in front of these must be followed there.
    dn4.line(cat({"A;N;", a.number, ";10;", a.text1, ";", a.text2, ";", kind, ";0;St;", a.price,
                  ";R12;03;", key, ";"}));
    dn4.line(cat({"B;N;", a.number, ";", a.matchcode, ";;;0;0;0;4012345000016;;0301;0;100;;;"}));
    // The positions differ from DATANORM 4: 3 text1, 5 unit, 8 price, and 12 the match code, which
    // needs no B record here.
    dn5.line(cat({"A;N;", a.number, ";", a.text1, ";", a.text2, ";St;", kind, ";1;", a.price,
                  ";R12;03;0301;", a.matchcode, ";;;;;;4012345000016;;100;;1;", key, ";;;;;;"}));
    if (textAfter) {
      dn4.line(t4);
      dn5.line(t5a);
      dn5.line(t5b);
    }
  }
}

// --- the runs

class QuietUi : public ConversionUi {
 public:
  void showConversionMessage(ConversionMessageCode code) override {
    // Ends the child with an error, so a run that raised a message never yields a row.
    fail("conversion message " + std::to_string(code));
  }
  std::int16_t askExistingTarget(int) override { return 1; }
  void showProgress(std::int16_t, std::uint32_t) override {}
};

// again: into the database the run before made (every article changed,
// the price-jump guard looking at each price).
Run wolbrinImport(const std::string& dir, const std::string& file, bool again = false) {
  const std::string db = dir + "/w";
  if (!again) {
    // Clearing and creating the database happens before measured, outside the timed part.
    fs::remove_all(db);
    fs::create_directories(db);
    std::string message;
    const DatabaseLayout& l = articleLayout();
    if (!createEmptyDatabase(db + "/Artik_4", l.recordLength, l.indexes, message)) fail(message);
  }
  return measured([&](Run& r) {
    startConversions();
    QuietUi ui;
    ConversionContext c(ui, NameForm::host);
    ConversionOutcome out = importDatanorm(c, file, db + "/Artik_4");
    stopConversions();
    if (out.ioError || out.message || out.storeFailures) fail("wolbrin run failed: " + file);
    r.lines = out.linesRead;
    r.articles = again ? out.recordsOverwritten / 2 : out.recordsAdded;  // again: DATANORM 4, A and B each
  });
}

// The ";" lines split by the importer's own splitting, the fields put where
// the importer puts them: an A record gives a new article (add), a B record
// the match code of one (change). The SQLite run and the floor share it.
template <typename Add, typename Change>
void eachSupplierLine(const std::string& file, bool dn5, std::uint64_t& lines,
                      std::uint64_t& articles, Add&& add, Change&& change) {
  TextFile text;
  text.setLineEnds(LineEnds::crOrLf);
  text.openForReading(file);
  SplitLine f;
  ArticleRecord rec;
  std::string padded;
  while (!text.atEndOfFile()) {
    const std::string line = text.readField(1024);
    text.skipLine();
    ++lines;
    // The line is already counted, so headers and T records enter lines but not articles. The
    // fixed-width DATANORM 4 header stops here; the DATANORM 5 header and the T records are split,
    // then match neither branch.
    if (line.size() < 2 || line[1] != ';') continue;
    splitFields(line, f);
    if (line[0] == 'A') {
      // rec is reused for each A record, so the fields of the article before must be cleared. With
      // DATANORM 4 the match code stays zero until the B record brings it.
      rec.bytes.fill(0);
      rec.setText(article::articleNumber, f.at(2));
      padded.assign(f.at(dn5 ? 3 : 4));
      // Exactly 40 characters feed the two blocks: a text of 30 gives 25 in the first, then 5 and
      // ten spaces in the second. Without the padding, substr(25, 15) would throw on a shorter
      // text.
      padded.resize(40, ' ');
      rec.setText(article::textBlock(1, 1), std::string_view(padded).substr(0, 25));
      rec.setText(article::textBlock(2, 1), std::string_view(padded).substr(25, 15));
      rec.setText(article::unit, f.at(dn5 ? 5 : 8));
      const std::string_view cents = f.at(dn5 ? 8 : 9);
      const std::size_t whole = cents.size() > 2 ? cents.size() - 2 : 0;
      const std::string price = cat({cents.substr(0, whole), ".", cents.substr(whole)});
      rec.setReal(article::price, textToReal(price).value);
      if (dn5) rec.setText(article::matchcode, f.at(12));
      // add gets a reference to the shared record, which the next A line overwrites; a callback
      // that needs it longer must copy it.
      add(rec);
      ++articles;
    } else if (line[0] == 'B') {
      change(f.at(2), f.at(3));
    }
  }
  text.closeText();
}

Run sqliteImport(const std::string& dir, const std::string& file, bool dn5, std::uint64_t cache) {
  return measured([&](Run& r) {
    // Opened and closed inside the measured work, so both count.
    SqliteArticles s(dir + "/supplier.sqlite", true, cache);
    ArticleRecord rec;
    eachSupplierLine(
        file, dn5, r.lines, r.articles,
        [&](const ArticleRecord& a) { s.store(a, s.lookUp(a.text(article::articleNumber), nullptr)); },
        [&](std::string_view number, std::string_view matchcode) {
          // Unlike an A record, a B record holds only part of the article, so the stored record is
          // read, changed and written back whole. A number without an article is passed over.
          const sqlite3_int64 id = s.lookUp(number, &rec);
          if (id == 0) return;
          rec.setText(article::matchcode, matchcode);
          s.store(rec, id);
        });
  });
}

void print(const char* name, const Run& r, const Run& reference) {
  // A run without articles is divided by 1 instead of 0. As an example, 0.5 s for 100000 articles
  // is 5 us, and against a reference of 2.5 us the last column shows 2.00.
  const double us = r.seconds * 1e6 / static_cast<double>(r.articles ? r.articles : 1);
  const double refUs = reference.seconds * 1e6 / static_cast<double>(reference.articles ? reference.articles : 1);
  std::printf("%-34s %9llu %9llu %7.2f %9.0f %7.2f %7.1f %6.2f\n", name,
              static_cast<unsigned long long>(r.lines), static_cast<unsigned long long>(r.articles),
              r.seconds, r.articles / r.seconds, us, r.peakKiB / 1024.0, us / refUs);
  std::fflush(stdout);
}

void supplierRows(const Setup& setup) {
  const std::string dir = setup.dir + "/supplier";
  const std::uint32_t lines = setup.lines;
  fs::create_directories(dir);
  // lines per ";" file: DATANORM 4 has two per article, DATANORM 5 one. The
  // fixed-width file holds the DATANORM 4 articles (A + B as well).
  const std::uint32_t articles4 = lines / 2;
  // Both inputs use the same file names and the same database name, so each needs its own
  // directory.
  const std::string d4 = dir + "/four", d5 = dir + "/five";
  fs::create_directories(d4);
  fs::create_directories(d5);
  std::printf("supplier inputs: %u articles (DATANORM 4: A + B), %u articles (DATANORM 5) ...\n",
              articles4, lines);
  makeFiles(d4, articles4);
  makeFiles(d5, lines);
  std::printf("\n%-34s %9s %9s %7s %9s %7s %7s %6s\n", "supplier run", "lines", "articles", "s",
              "art./s", "us/art.", "MiB", "/fixed");

  // Runs first because the rows below are set against it.
  const Run fixed4 = wolbrinImport(d4, d4 + "/fixed.001");
  print("fixed width A+B (wolbrin)", fixed4, fixed4);
  print("DATANORM 4 A+B+T (wolbrin)", wolbrinImport(d4, d4 + "/dn4.001"), fixed4);
  // Must follow the plain DATANORM 4 import directly: it works on the database that run left in
  // d4, which any import without again deletes.
  print("DATANORM 4 again, changes (wolbrin)", wolbrinImport(d4, d4 + "/dn4.001", true), fixed4);
  print("DATANORM 4 A+B (SQLite)", sqliteImport(d4, d4 + "/dn4.001", false, setup.budget), fixed4);
  // The second input has about twice the articles of the first, so it gets its own reference.
  const Run fixed5 = wolbrinImport(d5, d5 + "/fixed.001");
  print("fixed width A+B, same (wolbrin)", fixed5, fixed5);
  print("DATANORM 5 A+T (wolbrin)", wolbrinImport(d5, d5 + "/dn5.001"), fixed5);
  print("DATANORM 5 A (SQLite)", sqliteImport(d5, d5 + "/dn5.001", true, setup.budget), fixed5);
  std::printf("\nus/art.: microseconds per article; MiB: peak RSS of the run's process;\n"
              "/fixed: time per article against the fixed-width run on the same articles.\n");
  fs::remove_all(dir);
}

// Exists for the call: its initialisation hands supplierRows to addRows.
const bool added = addRows(supplierRows);

}  // namespace

// dir must exist already, as opening the files does not create it.
void makeSupplierFiles(const std::string& dir, std::uint32_t articles) { makeFiles(dir, articles); }

Result sqliteSupplier(const std::string& sq, const std::string& file, std::uint64_t cache) {
  return measure([&](Result& r) {
    SqliteArticles s(sq, true, cache);
    ArticleRecord rec;
    // Needed by eachSupplierLine, but not handed on; only the line count goes into the result.
    std::uint64_t articles = 0;
    eachSupplierLine(
        file, false, r.lines, articles,
        [&](const ArticleRecord& a) { s.store(a, s.lookUp(a.text(article::articleNumber), nullptr)); },
        [&](std::string_view number, std::string_view matchcode) {
          const sqlite3_int64 id = s.lookUp(number, &rec);
          if (id == 0) return;
          rec.setText(article::matchcode, matchcode);
          s.store(rec, id);
        });
  });
}

Result floorSupplier(const std::string& file, const std::string& flat) {
  return measure([&](Result& r) {
    const int fd = ::open(flat.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail("cannot create " + flat);
    ArticleRecord rec;
    std::uint64_t articles = 0;
    // Appends the whole record, and a short write counts as failure. A and B records each cause
    // one such write, with no lookup, so the file ends up with two records per article.
    auto put = [&](const ArticleRecord& a) {
      if (::write(fd, a.data(), a.size) != static_cast<ssize_t>(a.size)) fail("floor write");
    };
    eachSupplierLine(file, false, r.lines, articles, put,
                     [&](std::string_view, std::string_view matchcode) {
                       rec.setText(article::matchcode, matchcode);
                       put(rec);
                     });
    ::close(fd);
  });
}

}  // namespace wolbrin::bench
