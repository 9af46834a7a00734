// Shared pieces of the conversion tests: a face that answers from a script
// and records what it was asked, and a private temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion_ui.h"
#include "convert/conversions.h"
#include "platform/host_file.h"

namespace wolbrin::test {

class ScriptedUi : public ConversionUi {
 public:
  // Answers for askExistingTarget in order; 'A', 'B' or 27 (Esc).
  std::deque<int> choices;
  std::vector<int> messages;
  std::vector<int> askedVariants;
  std::vector<std::int16_t> percents;  // every showProgress value, -1 and -2 included
  std::vector<std::uint32_t> counts;
  std::vector<std::string> titles;     // progressTitle at each opening
  std::function<void(std::uint32_t)> onLine;  // after each line, before it is stored

  void showConversionMessage(ConversionMessageCode code) override { messages.push_back(code); }
  std::int16_t askExistingTarget(int variant) override {
    askedVariants.push_back(variant);
    int choice = choices.empty() ? 27 : choices.front();
    if (!choices.empty()) choices.pop_front();
    if (choice == 27) return 27;
    bool a = choice == 'A';
    if (variant == kExistingRecords) return a ? 1 : 2;
    return a ? 0 : 1;
  }
  void showProgress(std::int16_t percent, std::uint32_t count) override {
    if (percent == kProgressOpen) titles.push_back(progressTitle());
    percents.push_back(percent);
    counts.push_back(count);
    if (percent >= 0 && onLine) onLine(count);
  }
};

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "wolbrin-conv-XXXXXX").string();
    char* p = ::mkdtemp(tmpl.data());
    if (p == nullptr) throw std::runtime_error("mkdtemp");
    path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& leaf) const { return (path_ / leaf).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The setting of a conversion test: a private directory with names for a
// source and a text file, and a context with a scripted face and the
// batch's names.
struct ConversionTest : ::testing::Test {
  TempDir dir;
  ScriptedUi ui;
  ConversionContext c{ui, NameForm::host};
  std::string src = dir / "in.txt";
  std::string txt = dir / "out.txt";
};

// One fixed-width text line, built by 1-based position as a supplier would
// write it; a text placed behind the end lengthens the line.
struct Line {
  std::string s;
  explicit Line(std::size_t width) : s(width, ' ') {}
  Line& at(std::size_t pos, std::string_view text) {
    if (s.size() < pos - 1 + text.size()) s.resize(pos - 1 + text.size(), ' ');
    // A copy, not replace(): g++ 12 misreports replace() with a view under -Wrestrict.
    std::copy(text.begin(), text.end(), s.begin() + static_cast<std::ptrdiff_t>(pos - 1));
    return *this;
  }
  // A number right-aligned in its 19 columns.
  Line& num(std::size_t pos, std::string_view text) { return at(pos + 19 - text.size(), text); }
  std::string crlf() const { return std::string(s).append("\r\n"); }
};

inline void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> listDir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The databases' files (.DAT, .IX, .DIA) in another file system (in memory)
// and every other file (the source and target texts) on the host, so that a
// test of the engine's files keeps the texts out of them.
class TextsOnTheHost : public HostFileSystem {
 public:
  explicit TextsOnTheHost(HostFileSystem& databases) : others_(databases) {}
  int open(const std::string& path, HostOpen mode, int& handle) override {
    if (!onHost(path)) return others_.open(path, mode, handle);
    int e = host().open(path, mode, handle);
    if (e == 0) handle += kHostHandles;
    return e;
  }
  int close(int h) override { return of(h).close(inner(h)); }
  int read(int h, std::uint64_t at, void* b, std::size_t n, std::size_t& got) override {
    return of(h).read(inner(h), at, b, n, got);
  }
  int write(int h, std::uint64_t at, const void* b, std::size_t n, std::size_t& put) override {
    return of(h).write(inner(h), at, b, n, put);
  }
  int size(int h, std::uint64_t& size) override { return of(h).size(inner(h), size); }
  int truncate(int h, std::uint64_t size) override { return of(h).truncate(inner(h), size); }
  int sync(int h) override { return of(h).sync(inner(h)); }
  int remove(const std::string& p) override { return by(p).remove(p); }
  int rename(const std::string& f, const std::string& t) override { return by(t).rename(f, t); }
  int syncDirectory(const std::string& p) override { return by(p).syncDirectory(p); }
  int status(const std::string& p, HostFileStatus& st) override { return by(p).status(p, st); }
  int setPermissions(int h, unsigned bits) override { return of(h).setPermissions(inner(h), bits); }
  int handleStatus(int h, HostFileStatus& st) override { return of(h).handleStatus(inner(h), st); }
  int lock(int h, bool exclusive, std::int64_t& holder) override {
    return of(h).lock(inner(h), exclusive, holder);
  }

 private:
  static constexpr int kHostHandles = 1 << 24;  // above every handle of the others
  HostFileSystem& others_;
  static HostFileSystem& host() { return posixHostFileSystem(); }
  static bool onHost(const std::string& path) {
    const std::string::size_type dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return true;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext != "DAT" && ext != "IX" && ext != "DIA";
  }
  HostFileSystem& by(const std::string& path) { return onHost(path) ? host() : others_; }
  HostFileSystem& of(int h) { return h >= kHostHandles ? host() : others_; }
  static int inner(int h) { return h >= kHostHandles ? h - kHostHandles : h; }
};

}  // namespace wolbrin::test
