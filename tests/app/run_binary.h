// Runs the program under test with an argument list in a private temporary
// directory and collects its exit status, stdout and stderr.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef WOLBRIN_BINARY
#error "WOLBRIN_BINARY must name the program under test"
#endif

namespace wolbrin::test {

struct Outcome {
  int status;  // the exit status; 128 + n when ended by signal n
  std::string out, err;
};

inline std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char ch : s) {
    if (ch == '\'')
      q.append("'\\''");
    else
      q.push_back(ch);
  }
  q.push_back('\'');
  return q;
}

inline std::string readWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs the program under test with args; its output is caught in files of
// scratch, which are removed again.
inline Outcome runProgram(const std::vector<std::string>& args, const std::filesystem::path& scratch) {
  std::string cmd = shellQuoted(WOLBRIN_BINARY);
  for (const std::string& a : args) cmd.append(" ").append(shellQuoted(a));
  const std::string out = (scratch / ".stdout").string(), err = (scratch / ".stderr").string();
  cmd.append(" >").append(shellQuoted(out));
  cmd.append(" 2>").append(shellQuoted(err)).append(" </dev/null");
  int rc = std::system(cmd.c_str());
  Outcome r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readWholeFile(out), readWholeFile(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

class BinaryTest : public ::testing::Test {
 protected:
  BinaryTest() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "wolbrin-cli-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
  }
  ~BinaryTest() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }
  std::string dir() const { return dir_.string(); }

  Outcome run(const std::vector<std::string>& args) { return runProgram(args, dir_); }

  // An article line of the ASCII exchange format: number and match code.
  static std::string articleLine(const std::string& number, const std::string& match) {
    std::string l(2341, ' ');
    l.replace(0, number.size(), number);
    l.replace(29, match.size(), match);
    return l + "\r\n";
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace wolbrin::test
