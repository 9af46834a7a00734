#include "encoding/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "encoding/numbers.h"
#include "platform/host_file_doubles.h"

namespace wolbrin {
namespace {

// Gives each test its own directory, so fixed names such as f.txt cannot collide between tests or
// parallel runs.
class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/wolbrin-textfile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The temporary stream is destroyed at the end of its statement, so the bytes are flushed and
  // the file closed before the path is returned. A second call with the same name replaces the
  // earlier content. Binary mode keeps CR, LF and Ctrl-Z as given.
  std::string fixture(const std::string& bytes, const std::string& name = "f.txt") {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string dir_;
};

// A field is at most the requested number of bytes and never crosses a line end: "ABC" read in
// twos gives "AB", "C", then empty fields until skipLine.
TEST_F(TextFileTest, FieldsStopAtLineEnd) {
  TextFile f;
  f.openForReading(fixture("ABC\r\nDE"));
  ASSERT_EQ(f.ioResult(), 0);
  EXPECT_EQ(f.readField(2), "AB");
  EXPECT_EQ(f.readField(2), "C");
  EXPECT_EQ(f.readField(2), "");
  EXPECT_EQ(f.readField(2), "");  // still at the CR until the line is skipped
  f.skipLine();
  // Three letters plus CR and LF: the line end counts as read once it is skipped.
  EXPECT_EQ(f.bytesRead(), 5u);
  EXPECT_EQ(f.readField(SIZE_MAX), "DE");
  EXPECT_TRUE(f.atEndOfFile());
  EXPECT_EQ(f.readField(10), "");
  f.skipLine();  // at the end: no error
  EXPECT_EQ(f.ioResult(), 0);
}

TEST_F(TextFileTest, LineEndForms) {
  struct Case {
    std::string bytes;
    std::string second;  // first field of the second line
  } cases[] = {
      {"AB\rCD", "CD"},         // CR alone ends a line
      {"AB\r\nCD", "CD"},       // CR LF
      {"AB\r\r\nCD", ""},       // the second CR ends an empty line
      {"AB\n\rCD", "CD"},       // LF before the CR is part of the first line
      {"AB\r\n\nCD", "\nCD"},  // only one LF belongs to the line end
  };
  for (const auto& c : cases) {
    TextFile f;
    f.openForReading(fixture(c.bytes));
    // Stops behind "AB", so skipLine alone decides where the second line starts. For "AB\n\rCD" it
    // must pass over the LF to reach the CR.
    f.readField(2);
    f.skipLine();
    EXPECT_EQ(f.readField(10), c.second);
  }
  TextFile f;
  f.openForReading(fixture("AB\nCD\r"));
  EXPECT_EQ(f.readField(10), "AB\nCD");  // LF alone is an ordinary character
  // The CR is the last byte here, so skipLine must cope with no byte following it to test for LF.
  f.skipLine();
  EXPECT_TRUE(f.atEndOfFile());
}

TEST_F(TextFileTest, CrOrLfLineEnds) {
  // Each case: the lines as read one field of up to 10 bytes each.
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"AB\nCD", {"AB", "CD"}},
      {"AB\rCD\r", {"AB", "CD"}},
      {"AB\r\nCD\r\n", {"AB", "CD"}},
      {"AB\n\nCD\n", {"AB", "", "CD"}},   // an empty line stays a line
      {"AB\n\rCD", {"AB", "", "CD"}},      // LF then CR: two line ends
      {"AB\nCD\x1a\nEF", {"AB", "CD"}},   // Ctrl-Z still ends the file
      {"ABCDEFGHIJKL\nM", {"ABCDEFGHIJ", "M"}},  // the rest of a long line is skipped
  };
  for (const auto& c : cases) {
    TextFile f;
    // Set before opening; the other tests leave the mode alone and get lines that end at CR only.
    f.setLineEnds(LineEnds::crOrLf);
    f.openForReading(fixture(c.bytes));
    std::vector<std::string> got;
    // The usual reading loop: one field, then skipLine, which also drops what the field left over.
    // Without skipLine the loop would stay at the first line end forever.
    while (!f.atEndOfFile()) {
      got.push_back(f.readField(10));
      f.skipLine();
    }
    EXPECT_EQ(got, c.lines) << c.bytes;
    EXPECT_EQ(f.ioResult(), 0);
  }
}

TEST_F(TextFileTest, CtrlZEndsTheFile) {
  TextFile f;
  // The literal is split because C and D are hex digits and would otherwise be taken into the \x1a
  // escape.
  f.openForReading(fixture("AB\x1a" "CD\r\nEF"));
  EXPECT_FALSE(f.atEndOfFile());
  EXPECT_EQ(f.readField(10), "AB");
  EXPECT_TRUE(f.atEndOfFile());
  EXPECT_EQ(f.readField(10), "");
  f.skipLine();
  EXPECT_TRUE(f.atEndOfFile());
  EXPECT_EQ(f.readField(10), "");
  // Ctrl-Z itself is not counted, and neither skipLine nor further reads move past it.
  EXPECT_EQ(f.bytesRead(), 2u);
  EXPECT_EQ(f.ioResult(), 0);
}

TEST_F(TextFileTest, EmptyAndUnterminated) {
  TextFile f;
  f.openForReading(fixture(""));
  EXPECT_TRUE(f.atEndOfFile());
  EXPECT_EQ(f.readField(5), "");
  // Opened again without closeText: the end-of-file state of the empty file must not carry over.
  f.openForReading(fixture("last line"));
  EXPECT_FALSE(f.atEndOfFile());
  EXPECT_EQ(f.readField(255), "last line");
  EXPECT_TRUE(f.atEndOfFile());
  EXPECT_EQ(f.ioResult(), 0);
}

TEST_F(TextFileTest, FieldsAcrossBufferBoundaries) {
  // Lines longer than the read buffer, with fields straddling its edge.
  std::string line;
  // The alphabet repeats every 26 bytes, so a byte lost or doubled at a buffer edge shifts the
  // rest and shows in the comparison.
  for (int i = 0; i < 30000; ++i) line += static_cast<char>('a' + i % 26);
  std::string bytes;
  for (int k = 0; k < 5; ++k) bytes += line + "\r\n";
  TextFile f;
  f.openForReading(fixture(bytes));
  for (int k = 0; k < 5; ++k) {
    std::string all;
    for (;;) {
      ShortString<23> s = f.readField<23>();
      // An empty field marks the line end. 30000 is 1304 fields of 23 bytes and one of 8, so the
      // last field before it is a short one.
      if (s.empty()) break;
      all += s.str();
    }
    EXPECT_EQ(all, line);
    f.skipLine();
  }
  EXPECT_TRUE(f.atEndOfFile());
  EXPECT_EQ(f.bytesRead(), bytes.size());
}

// A width pads on the left and never cuts: "cd" in 4 gives two blanks first, "long" in 2 stays
// whole, 1234 in 3 stays whole. 12.50 has 5 characters, so a width of 19 puts 14 blanks before it.
TEST_F(TextFileTest, WritingForms) {
  std::string path = dir_ + "/out.txt";
  TextFile f;
  f.createText(path);
  ASSERT_EQ(f.ioResult(), 0);
  f.writeText("ab");
  f.writeText("cd", 4);
  f.writeText("long", 2);
  f.writeChar('x', 3);
  f.writeChar('y');
  f.writeInteger(7, 3);
  f.writeInteger(1234, 3);
  f.writeReal(fromDouble(12.5), 19, 2);
  f.endLine();
  f.closeText();
  EXPECT_EQ(f.ioResult(), 0);
  EXPECT_EQ(contents(path), "ab  cdlong  xy  71234" + std::string(14, ' ') + "12.50\r\n");
}

TEST_F(TextFileTest, LargeOutputIsComplete) {
  std::string path = dir_ + "/big.txt";
  std::string expected;
  {
    TextFile f;
    f.createText(path);
    for (int i = 0; i < 20000; ++i) {
      f.writeInteger(i, 8);
      f.endLine();
      expected += formatInteger(i, 8) + "\r\n";
    }
    // After 200000 bytes in small pieces, one single text of 100000 bytes, which must follow them
    // in order.
    f.writeText(std::string(100000, 'z'));
    expected += std::string(100000, 'z');
    f.closeText();
    EXPECT_EQ(f.ioResult(), 0);
  }
  EXPECT_EQ(contents(path), expected);
}

// Only the last 128 bytes are searched, and the cut is at the first Ctrl-Z found there. In the
// last case the file has 428 bytes and the Ctrl-Z is at offset 300, exactly the first byte
// searched.
TEST_F(TextFileTest, AppendingCutsAtCtrlZNearTheEnd) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"A\r\n\x1a", "A\r\nNEW\r\n"},
      {"A\r\n", "A\r\nNEW\r\n"},
      {"", "NEW\r\n"},
      {"\x1a\x1a", "NEW\r\n"},
      {"AB\x1a" "CD\x1a", "ABNEW\r\n"},  // cut before the first Ctrl-Z
      // 200 bytes before the end: outside the last 128 bytes, kept.
      {"X\x1a" + std::string(199, 'y'), "X\x1a" + std::string(199, 'y') + "NEW\r\n"},
      // 127 bytes before the end: inside, cut.
      {std::string(300, 'p') + "\x1a" + std::string(127, 'q'), std::string(300, 'p') + "NEW\r\n"},
  };
  for (const auto& c : cases) {
    std::string path = fixture(c.before, "app.txt");
    TextFile f;
    f.openForAppending(path);
    ASSERT_EQ(f.ioResult(), 0);
    f.writeText("NEW");
    f.endLine();
    f.closeText();
    EXPECT_EQ(f.ioResult(), 0);
    EXPECT_EQ(contents(path), c.after);
  }
}

// Codes of the opening: 2 for a missing file, 3 for a missing directory, 5 when a directory is
// opened as a file. Codes of use: 103 when nothing is open, 104 for reading a file open for
// writing, 105 for writing one open for reading.
TEST_F(TextFileTest, ErrorCodes) {
  TextFile f;
  f.openForReading(dir_ + "/missing.txt");
  EXPECT_EQ(f.ioResult(), 2);
  EXPECT_EQ(f.ioResult(), 0);  // reading the code clears it
  EXPECT_FALSE(f.isOpen());
  f.openForReading(dir_ + "/nodir/missing.txt");
  EXPECT_EQ(f.ioResult(), 3);
  f.createText(dir_ + "/nodir/new.txt");
  EXPECT_EQ(f.ioResult(), 3);
  f.openForAppending(dir_ + "/missing.txt");
  EXPECT_EQ(f.ioResult(), 2);
  f.openForReading(dir_);
  EXPECT_EQ(f.ioResult(), 5);

  f.readField(3);
  EXPECT_EQ(f.ioResult(), 103);
  f.writeText("x");
  EXPECT_EQ(f.ioResult(), 103);
  f.closeText();
  EXPECT_EQ(f.ioResult(), 103);
  // On a closed file the answer is true, so a reading loop ends, but the code is set as well.
  EXPECT_TRUE(f.atEndOfFile());
  EXPECT_EQ(f.ioResult(), 103);

  f.createText(dir_ + "/w.txt");
  EXPECT_EQ(f.readField(3), "");
  EXPECT_EQ(f.ioResult(), 104);
  f.skipLine();
  EXPECT_EQ(f.ioResult(), 104);
  f.closeText();

  f.openForReading(fixture("abc"));
  f.writeText("x");
  EXPECT_EQ(f.ioResult(), 105);
  f.writeReal(Real48{}, 0, 2);
  EXPECT_EQ(f.ioResult(), 105);
  f.endLine();
  EXPECT_EQ(f.ioResult(), 105);
  // The refused writes have not moved the reading position.
  EXPECT_EQ(f.readField(3), "abc");
  f.closeText();
  EXPECT_EQ(f.ioResult(), 0);
}

TEST_F(TextFileTest, AccessDenied) {
  // Root may open a file whatever its mode bits say, so the open would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  std::string path = fixture("x", "locked.txt");
  ::chmod(path.c_str(), 0);
  TextFile f;
  f.openForReading(path);
  EXPECT_EQ(f.ioResult(), 5);
}

TEST_F(TextFileTest, DiskFullIsReported) {
  // /dev/full is a Linux device that can be opened but fails each write with "no space left".
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TextFile f;
  f.openForAppending("/dev/full");
  ASSERT_EQ(f.ioResult(), 0);
  f.writeText(std::string(100, 'x'));
  f.closeText();
  // The code is asked for only after closeText, so a failure while writing out the last bytes must
  // still arrive here, and the file counts as closed all the same.
  EXPECT_EQ(f.ioResult(), 101);
  EXPECT_FALSE(f.isOpen());
}

// A host error in the middle of reading ends the reading there: the code
// is reported once and the file reads as ended.
TEST_F(TextFileTest, AReadErrorInTheMiddleIsReported) {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "line " + std::to_string(i) + "\r\n";
  const std::string path = fixture(lines);  // more than one buffer
  FaultHostFileSystem faults(posixHostFileSystem());
  // The first read succeeds and the second fails, so the lines of the first buffer are still
  // delivered. The lower bound of 1000 lines below checks that.
  faults.failNth(HostOp::read, 2, kHostHardwareFailure);
  setHostFileSystem(&faults);
  TextFile f;
  f.openForReading(path);
  int read = 0;
  int error = 0;
  while (!f.atEndOfFile() && error == 0) {
    f.readField(20);
    f.skipLine();
    error = f.ioResult();
    ++read;
  }
  setHostFileSystem(nullptr);
  EXPECT_EQ(error, kHostHardwareFailure);
  EXPECT_GT(read, 1000);
  EXPECT_LT(read, 20000);
  EXPECT_TRUE(f.atEndOfFile());
  // The loop has already fetched the code; asking for the end of the file again must not raise it
  // anew.
  EXPECT_EQ(f.ioResult(), 0);
  f.closeText();
  EXPECT_EQ(f.ioResult(), 0);
}

TEST_F(TextFileTest, AWriteErrorInTheMiddleIsReported) {
  struct Case {
    const char* what;
    bool shortWrite;
    int want;
  } cases[] = {{"failing write", false, kHostHardwareFailure}, {"full disk", true, kHostWriteError}};
  // In the first case the host's own code is passed on. In the second the host reports no error
  // but takes fewer bytes than given, and the class must turn that into kHostWriteError.
  for (const Case& c : cases) {
    FaultHostFileSystem faults(posixHostFileSystem());
    if (c.shortWrite)
      faults.shortWriteNth(2);
    else
      faults.failNth(HostOp::write, 2, c.want);
    setHostFileSystem(&faults);
    TextFile f;
    f.createText(dir_ + "/out.txt");
    int error = 0;
    for (int i = 0; i < 20000 && error == 0; ++i) {
      f.writeText("line ");
      f.writeInteger(i);
      f.endLine();
      error = f.ioResult();
    }
    // Counted before closeText: the loop asks for the code after each line, so it stops with the
    // second write and no third one has been tried.
    EXPECT_EQ(faults.count(HostOp::write), 2) << c.what;  // found at the write that failed
    f.closeText();
    setHostFileSystem(nullptr);
    EXPECT_EQ(error, c.want) << c.what;
  }
}

// The new text goes to a file beside the target, named with ".tmp" added, and closeText renames it
// over the target.
TEST_F(TextFileTest, AReplacementIsPutInPlaceOnlyWhenAllWentWell) {
  const std::string target = fixture("old\r\n", "exp.txt");
  {
    TextFile f;
    f.createReplacement(target);
    ASSERT_EQ(f.ioResult(), 0);
    f.writeText("new");
    f.endLine();
    EXPECT_EQ(contents(target), "old\r\n");  // nothing visible before closeText
    f.closeText();
    EXPECT_EQ(f.ioResult(), 0);
  }
  EXPECT_EQ(contents(target), "new\r\n");
  EXPECT_FALSE(std::ifstream(target + ".tmp").good());

  // A failed write, a failing rename, or no closeText at all: the old file stays.
  enum How { failedWrite, failedRename, destroyed, reopened };
  // Each round starts with "new" in the target and must leave it so, with no ".tmp" file behind.
  for (How how : {failedWrite, failedRename, destroyed, reopened}) {
    FaultHostFileSystem faults(posixHostFileSystem());
    if (how == failedWrite) faults.failNth(HostOp::write, 1);
    if (how == failedRename) faults.failNth(HostOp::rename, 1);
    setHostFileSystem(&faults);
    {
      // The inner block ends the life of f while the faults are still installed, so the clean-up
      // in its destructor runs against them too.
      TextFile f;
      f.createReplacement(target);
      f.writeText(std::string(100000, 'x'));
      // Opening another file gives up the pending replacement, just as destruction does.
      if (how == reopened) f.createText(dir_ + "/other.txt");
      if (how == failedWrite || how == failedRename) f.closeText();
      if (how == failedWrite || how == failedRename) {
        EXPECT_EQ(f.ioResult(), kHostHardwareFailure);
      }
    }
    setHostFileSystem(nullptr);
    EXPECT_EQ(contents(target), "new\r\n") << how;
    EXPECT_FALSE(std::ifstream(target + ".tmp").good()) << how;
  }
}

// The copy of the old file is cut at its Ctrl-Z as in openForAppending, so "junk" behind it is
// dropped and "new" follows "old" directly.
TEST_F(TextFileTest, AnAppendingReplacementStartsAsTheOldFileWithoutItsCtrlZ) {
  const std::string target = fixture(std::string("old\r\n\x1A") + "junk", "app.txt");
  {
    TextFile f;
    f.appendReplacement(target);
    ASSERT_EQ(f.ioResult(), 0);
    f.writeText("new");
    f.endLine();
    f.closeText();
    EXPECT_EQ(f.ioResult(), 0);
  }
  EXPECT_EQ(contents(target), "old\r\nnew\r\n");
  // Abandoned: the new file goes, the old one stays.
  {
    TextFile f;
    f.appendReplacement(target);
    f.writeText("more");
    // Giving up on purpose is no error: the code stays 0, unlike a failed closeText.
    f.abandonText();
    EXPECT_EQ(f.ioResult(), 0);
    EXPECT_FALSE(f.isOpen());
  }
  EXPECT_EQ(contents(target), "old\r\nnew\r\n");
  EXPECT_FALSE(std::ifstream(target + ".tmp").good());
  // No old file to copy: its error, and nothing left beside it.
  TextFile f;
  f.appendReplacement(dir_ + "/none.txt");
  EXPECT_EQ(f.ioResult(), kHostNotFound);
  EXPECT_FALSE(std::ifstream(dir_ + "/none.txt.tmp").good());
}

}  // namespace
}  // namespace wolbrin

namespace wolbrin {
namespace {

// A stop request gives up the rest of a line that has no end in sight; without
// one the line is skipped to its end as always.
TEST_F(TextFileTest, AStopRequestEndsTheSkipOfALongLine) {
  const std::string path = fixture(std::string(4u << 20, '\0') + "\r\nNEXT");
  for (const std::sig_atomic_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    volatile std::sig_atomic_t stop = flag;
    TextFile f;
    f.openForReading(path);
    f.setStopFlag(&stop);
    f.skipLine();
    EXPECT_EQ(f.stopRequested(), flag != 0);
    if (flag) {
      EXPECT_LT(f.bytesRead(), 4u << 20);
    } else {
      EXPECT_EQ(f.readField(4), "NEXT");
    }
    EXPECT_EQ(f.ioResult(), 0);
  }
}

}  // namespace
}  // namespace wolbrin
