// A database another program has open: every conversion refuses it with its
// own message, names the program in the batch's cause, and changes nothing.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "convert/conversions.h"
#include "convert/messages.h"
#include "db_support.h"
#include "test_support.h"

namespace wolbrin {
namespace {

using test::writeFile;

// Holds the database open for writing in a child process until released.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& base) {
    int ready[2];
    // ready carries one byte from child to parent; hold_ carries only its end-of-file the other
    // way. If either pipe fails, pid_ stays -1 and holding() stays false.
    if (::pipe(ready) != 0 || ::pipe(hold_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold_[1]);
      DatabaseHandle h;
      openDatabase(h, base, {});
      const char ok = dbStatus().ok ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) std::_Exit(2);
      char c;
      // Nothing is ever written to hold_, so this blocks until the parent closes its write end.
      // The child closed its own copy above, or end-of-file would never come.
      while (::read(hold_[0], &c, 1) > 0) {
      }
      closeDatabase(h);
      // Skips the exit handlers and stdio buffers inherited from the test process.
      std::_Exit(0);
    }
    ::close(ready[1]);
    ::close(hold_[0]);
    char ok = 'n';
    // Waits until the child has tried to open the database; a child that died first gives 0 bytes
    // and counts as not holding.
    holding_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~OtherProgram() {
    ::close(hold_[1]);
    // Must follow the close, which is what lets the child end.
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool holding() const { return holding_; }
  pid_t pid() const { return pid_; }

 private:
  int hold_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool holding_ = false;
};

struct LockedArticles : test::DatabaseTest<ArticleRecord> {};

TEST_F(LockedArticles, ImportAndExportRefuseWithTheirOwnMessage) {
  writeFile(src, test::Line(2341).at(1, "A1").crlf());
  OtherProgram other(base);
  ASSERT_TRUE(other.holding());
  const std::string cause = base + ": Datenbank wird gerade von einem anderen Programm benutzt" +
                            " (Prozess " + std::to_string(other.pid()) + ")";
  ui.choices = {'A'};
  ConversionOutcome in = importArticles(c, src, base);
  EXPECT_EQ(in.message, kDatabaseInUse);
  EXPECT_EQ(in.cause, cause);
  EXPECT_EQ(in.recordsAdded, 0u);
  // The refusal comes before the variant question.
  EXPECT_TRUE(ui.askedVariants.empty());
  ConversionOutcome out = exportArticles(c, base, txt);
  EXPECT_EQ(out.message, kDatabaseInUse);
  EXPECT_EQ(out.cause, cause);
  EXPECT_EQ(ui.messages, (std::vector<int>{kDatabaseInUse, kDatabaseInUse}));
  EXPECT_EQ(conversionMessageText(kDatabaseInUse),
            "Datenbank wird gerade von einem anderen Programm benutzt");
}

// The inner block's destructor waits for the child to exit, so the database is released before the
// import starts.
TEST_F(LockedArticles, ImportGoesAheadOnceTheOtherProgramClosed) {
  writeFile(src, test::Line(2341).at(1, "A1").crlf());
  { OtherProgram other(base); }
  ui.choices = {'A'};
  ConversionOutcome in = importArticles(c, src, base);
  EXPECT_EQ(in.message, 0);
  EXPECT_EQ(in.recordsAdded, 1u);
}

}  // namespace
}  // namespace wolbrin
