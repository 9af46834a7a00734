// The command line's own contract: help, version, and refusal of unknown
// arguments with exit status 2.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome {
  int status;
  std::string out;
};

Outcome run(const std::string& args) {
  // The shell folds stderr into stdout, so out holds both. It also splits the unquoted args, which
  // must therefore stay plain words.
  std::string cmd = std::string(WOLBRIN_BINARY) + " " + args + " 2>&1";
  // Status -1 means there was no exit status: popen failed, or a signal ended the shell.
  Outcome r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  // pclose waits for the child and returns a wait status, not the exit status itself, so it has to
  // be unpacked.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(CommandLine, VersionNamesVersion25) {
  Outcome r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Version 2.5"), std::string::npos) << r.out;
}

TEST(CommandLine, HelpListsUsage) {
  Outcome r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("wolbrin"), std::string::npos) << r.out;
}

TEST(CommandLine, UnknownArgumentsExitWithStatus2) {
  for (const char* args : {"--frobnicate", "nonsense", "-x"}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_FALSE(r.out.empty()) << args;
  }
}

}  // namespace
