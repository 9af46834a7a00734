// The pieces of the conversion benchmark that other sources of it use to add
// rows: a measured run in a child process, the converters' runs both ways, and
// the row printer. A source adds its rows with
//
//   static const bool added = wolbrin::bench::addRows(myRows);
//
// and CMake compiles every .cpp of bench/convert into the one program; the
// rows run after the built-in ones, on inputs they make in setup.dir.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "convert/conversions.h"

namespace wolbrin::bench {

struct Result {
  double seconds = 0;
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;  // bytes of the text file read or written
  long peakKiB = 0;
  // The most anonymous memory (RssAnon) the child held, sampled every 5 ms:
  // peakKiB also counts the pages of the files a run maps, which are the
  // page cache's, clean and shared with every reader of those files.
  long peakAnonKiB = 0;
};

// Runs work in a child process and times it there; peakKiB is the child's.
Result measure(const std::function<void(Result&)>& work);

using Converter = ConversionOutcome (*)(ConversionContext&, std::string_view, std::string_view);
// A converter run with answer 1 (overwrite) or 2: bulk true is the bulk run
// with the benchmark's budget, false the write-through run (--no-journal).
// budget 0: the benchmark's (--memory).
Result converterRun(Converter conv, const std::string& from, const std::string& to, bool bulk,
                    std::int16_t answer = 1, std::uint64_t budget = 0);
// When set, every measured run ends with sync(2) inside its time: the time
// then holds the writing of what the run left in the operating system's cache.
void syncInsideRuns(bool on);
// An empty article database Artik_4 in dir (the directory is made anew).
void freshArticleDatabase(const std::string& dir);

struct Setup {
  std::string dir;           // scratch space for inputs and databases
  std::uint32_t lines = 0;   // lines per input
  bool ascending = false;    // article numbers in ascending order
  std::uint64_t budget = 0;  // the bulk run's memory budget
};

// One line of the table: write-through, bulk, SQLite and floor (any may be
// left empty: seconds 0).
void printRow(const char* name, const Result& plain, const Result& bulk, const Result& sqlite,
              const Result& floor);

// supplier_rows.cpp: the same articles in the supplier layouts, among them
// dir/dn4.001 (DATANORM 4, an A and a B record per article); SQLite storing
// a DATANORM 4 file (lookup, insert, match code update) into a new file sq;
// the floor of it (each A and B record's result written to a flat file).
void makeSupplierFiles(const std::string& dir, std::uint32_t articles);
Result sqliteSupplier(const std::string& sq, const std::string& file, std::uint64_t cache);
Result floorSupplier(const std::string& file, const std::string& flat);

using Rows = void (*)(const Setup&);
bool addRows(Rows rows);

}  // namespace wolbrin::bench
