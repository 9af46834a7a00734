// Number conversions against the C library's, and field reading of article
// lines. Prints the speed ratios after the benchmark table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "encoding/numbers.h"
#include "encoding/text_file.h"

namespace {

using namespace wolbrin;

// Number fields as the files hold them: right-aligned in 19 characters,
// two or three decimals, some short texts without padding.
std::vector<std::string> fieldTexts() {
  // A fixed seed gives the same texts in each run, so figures from separate runs can be compared.
  std::mt19937_64 rng(99);
  std::vector<std::string> texts = {"      1234.56", "19.99", "0.125", "12.50", "0.00", "-3.00"};
  char buf[64];
  // With the six literals this makes 256 texts. Odd i prints two decimals padded to 19 characters,
  // even i three decimals unpadded: a draw of 1234567 becomes 12345.67 and is printed as
  // "12345.670" when i is even.
  for (int i = 0; i < 250; ++i) {
    double v = static_cast<double>(rng() % 100000000) / 100.0;
    if (rng() % 5 == 0) v = -v;
    std::snprintf(buf, sizeof buf, i % 2 ? "%19.2f" : "%.3f", v);
    texts.emplace_back(buf);
  }
  return texts;
}

// Built on the first call and kept for the whole process; the benchmarks reach it ahead of their
// timed loops, so generating the texts is not measured.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> t = fieldTexts();
  return t;
}

void BM_textToReal(benchmark::State& state) {
  const auto& t = texts();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // One iteration converts the whole list, which is why the item count below is iterations times
    // list size.
    for (const auto& s : t) {
      RealParse r = textToReal(s);
      benchmark::DoNotOptimize(r);
      bytes += s.size();
    }
  }
  // The library turns this into the items_per_second counter, which RatioReporter looks up to
  // compare the two conversions.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_textToReal);

void BM_strtod(benchmark::State& state) {
  const auto& t = texts();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& s : t) {
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      benchmark::DoNotOptimize(d);
      benchmark::DoNotOptimize(end);
      bytes += s.size();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_strtod);

// Parses the shared texts into numbers, so formatReal and snprintf are timed on the same list.
std::vector<Real48> values() {
  std::vector<Real48> v;
  for (const auto& s : texts()) v.push_back(textToReal(s).value);
  return v;
}

void BM_formatReal(benchmark::State& state) {
  const auto v = values();
  for (auto _ : state) {
    for (const auto& x : v) {
      std::string s = formatReal(x, 19, 2);
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_formatReal);

void BM_snprintf(benchmark::State& state) {
  std::vector<double> v;
  for (const auto& x : values()) v.push_back(toDouble(x));
  char buf[64];
  for (auto _ : state) {
    for (double d : v) {
      int n = std::snprintf(buf, sizeof buf, "%19.2f", d);
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(buf);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_snprintf);

// Field widths of the article line, in reading order (2341 characters).
std::vector<int> articleWidths() {
  std::vector<int> w = {25, 4, 25};
  w.insert(w.end(), 15, 25);                     // text block
  for (int x : {25, 19, 25, 18, 18, 19, 3, 19, 19, 5, 1, 1}) w.push_back(x);
  w.insert(w.end(), 6, 19);                      // values6
  w.push_back(1);                                // mark2
  w.push_back(19);                               // value3
  w.insert(w.end(), 60, 19);                     // value table
  w.push_back(10);
  w.push_back(6);
  w.insert(w.end(), 10, 25);                     // extra texts
  w.insert(w.end(), 10, 19);                     // extra values
  w.insert(w.end(), 10, 1);                      // extra flags
  return w;
}

std::string articleFile(int lines) {
  const auto widths = articleWidths();
  std::mt19937_64 rng(7);
  std::string data;
  for (int l = 0; l < lines; ++l) {
    for (int w : widths) {
      // Width alone decides the content. A draw below 10000000 gives at most 99999.99, which fits
      // into 19 characters, so each line keeps its 2341 characters plus CR LF.
      if (w == 19) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%19.2f", static_cast<double>(rng() % 10000000) / 100.0);
        data += buf;
      } else {
        for (int i = 0; i < w; ++i) data.push_back(static_cast<char>('A' + rng() % 26));
      }
    }
    data += "\r\n";
  }
  return data;
}

template <std::size_t N>
std::size_t take(TextFile& f) {
  ShortString<N> s = f.readField<N>();
  benchmark::DoNotOptimize(s);
  return s.length();
}

// N must be known at compile time, so the switch maps a width from the list to its own
// instantiation. A width without a case is read as 25; a new one in articleWidths needs a case
// here too.
std::size_t readWidth(TextFile& f, int w) {
  switch (w) {
    case 1: return take<1>(f);
    case 3: return take<3>(f);
    case 4: return take<4>(f);
    case 5: return take<5>(f);
    case 6: return take<6>(f);
    case 10: return take<10>(f);
    case 18: return take<18>(f);
    case 19: return take<19>(f);
    default: return take<25>(f);
  }
}

void BM_readArticleLines(benchmark::State& state) {
  const int lines = 400;
  const std::string path = "/tmp/wolbrin-bench-articles-" + std::to_string(::getpid()) + ".txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the first read.
  std::ofstream(path, std::ios::binary) << articleFile(lines);
  const auto widths = articleWidths();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    TextFile f;
    f.openForReading(path);
    while (!f.atEndOfFile()) {
      for (int w : widths) readWidth(f, w);
      f.skipLine();
    }
    bytes += f.bytesRead();
    f.closeText();
    if (f.ioResult() != 0) state.SkipWithError("read failed");
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // kIsRate divides by the elapsed time: 400 lines times 50 iterations in 2 seconds shows as 10000
  // per second.
  state.counters["lines"] = benchmark::Counter(static_cast<double>(state.iterations()) * lines,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_readArticleLines);

// Keeps the time per item of every run to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Copies the rates by benchmark name, then hands the runs to the base class so that the usual
  // table is still printed. A later run of the same name replaces the earlier figure.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second.value;
      auto bt = r.counters.find("bytes_per_second");
      if (bt != r.counters.end()) bytes_[r.benchmark_name()] = bt->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatios() const {
    // Both figures are rates, so a quotient above 1 means ours is faster: 50 against 20 million
    // items per second prints 2.50. A benchmark left out by a filter has no entry, and then
    // nothing is printed.
    auto ratio = [&](const char* ours, const char* theirs) {
      auto a = rate_.find(ours), b = rate_.find(theirs);
      if (a == rate_.end() || b == rate_.end() || b->second == 0) return;
      std::printf("%-14s vs %-10s: %.2f x as fast\n", ours, theirs, a->second / b->second);
    };
    ratio("BM_textToReal", "BM_strtod");
    ratio("BM_formatReal", "BM_snprintf");
    auto r = bytes_.find("BM_readArticleLines");
    if (r != bytes_.end()) std::printf("article line fields: %.0f MB/s\n", r->second / 1e6);
  }

 private:
  std::map<std::string, double> rate_;
  std::map<std::string, double> bytes_;
};

}  // namespace

// A main of its own is needed because the reporter has to be passed to the run and outlive it:
// printRatios works on the rates collected meanwhile.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
