// The face through which a running conversion reaches the user. The
// full-screen program implements it with the kit's windows (message box,
// question window, progress box); the batch command line implements it with
// stderr and the command-line flags. The converters know nothing of either.
//
// Texts handed to the face are in code page 437, as every text of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wolbrin {

// Conversion message codes and the question variants of askExistingTarget.
using ConversionMessageCode = int;
inline constexpr ConversionMessageCode kArticleSourceMissing = 1;
inline constexpr ConversionMessageCode kArticleDatabaseMissing = 2;
inline constexpr ConversionMessageCode kArticleIndexError = 3;
inline constexpr ConversionMessageCode kAddressSourceMissing = 11;
inline constexpr ConversionMessageCode kAddressDatabaseMissing = 12;
inline constexpr ConversionMessageCode kAddressIndexError = 13;
inline constexpr ConversionMessageCode kEntrySourceMissing = 21;
inline constexpr ConversionMessageCode kEntryFileMissing = 22;
inline constexpr ConversionMessageCode kUniElektroSourceMissing = 31;
inline constexpr ConversionMessageCode kDatanormSourceMissing = 41;
inline constexpr ConversionMessageCode kDatapreisSourceMissing = 51;
// A source refused before anything is stored (cause names the file and why):
// an exchange file with LF line ends only or of another layout, a supplier
// file of no known layout.
inline constexpr ConversionMessageCode kArticleSourceLineEnds = 7;
inline constexpr ConversionMessageCode kAddressSourceLineEnds = 17;
inline constexpr ConversionMessageCode kEntrySourceLineEnds = 27;
// An exchange file whose lines do not fit its layout (a binary file, a
// supplier file, an exchange file of another kind).
inline constexpr ConversionMessageCode kArticleSourceRefused = 8;
inline constexpr ConversionMessageCode kAddressSourceRefused = 18;
inline constexpr ConversionMessageCode kEntrySourceRefused = 28;
inline constexpr ConversionMessageCode kUniElektroSourceRefused = 32;
inline constexpr ConversionMessageCode kDatanormSourceRefused = 42;
inline constexpr ConversionMessageCode kDatapreisSourceRefused = 52;
inline bool isSourceRefusal(ConversionMessageCode code) {
  return code == kArticleSourceLineEnds || code == kAddressSourceLineEnds ||
         code == kEntrySourceLineEnds || code == kArticleSourceRefused ||
         code == kAddressSourceRefused || code == kEntrySourceRefused ||
         code == kUniElektroSourceRefused ||
         code == kDatanormSourceRefused || code == kDatapreisSourceRefused;
}
// Another program has the database open (the engine's 10480): any import or
// export.
inline constexpr ConversionMessageCode kDatabaseInUse = 90;

// Variant 1: existing database records (answers 1 overwrite, 2 ignore, 27 Esc).
// Variant 2: the export's text file exists (0 replace, 1 append, 27 Esc).
// Variant 3: the entry import's target file exists (0 replace, 1 append, 27 Esc).
inline constexpr int kExistingRecords = 1;
inline constexpr int kExistingAsciiFile = 2;
inline constexpr int kExistingEntryFile = 3;
inline constexpr std::int16_t kAnswerEsc = 27;

// The answer to the question whether to make an empty database for an
// import: a face that does not ask (the batch command line) says notAsked.
enum class NewDatabaseAnswer { notAsked, create, keep };

// The progress values with a meaning of their own.
inline constexpr std::int16_t kProgressOpen = -1;
inline constexpr std::int16_t kProgressClose = -2;

class ConversionUi {
 public:
  virtual ~ConversionUi() = default;

  // Shows the message's text (conversionMessageText) and returns once the
  // user has confirmed it.
  virtual void showConversionMessage(ConversionMessageCode code) = 0;

  // The message with the file concerned and why (code page 437; empty when
  // there is nothing to name). A face that can show both together overrides
  // this; by default the message alone, the cause stays in the outcome.
  virtual void showMessageWithCause(ConversionMessageCode code, std::string_view cause) {
    (void)cause;
    showConversionMessage(code);
  }

  // Asks the question of the variant (kExistingRecords, kExistingAsciiFile,
  // kExistingEntryFile) and returns the overwriteAnswer of the choice:
  // 1 / 2 / 27 for variant 1, 0 / 1 / 27 for variants 2 and 3.
  virtual std::int16_t askExistingTarget(int variant) = 0;

  // Before an import into a database whose directory holds none of its
  // files: whether to make an empty one there (databaseName as the engine
  // takes it, code page 437; kind "Artikel" or "Adressen"). keep ends the
  // import without a message.
  virtual NewDatabaseAnswer askCreateDatabase(std::string_view databaseName, std::string_view kind) {
    (void)databaseName;
    (void)kind;
    return NewDatabaseAnswer::notAsked;
  }

  // percent kProgressOpen opens the progress box titled progressTitle(),
  // kProgressClose closes it (after its pause), any other value (0..32767,
  // never negative) updates it; count is the lines or records so far.
  virtual void showProgress(std::int16_t percent, std::uint32_t count) = 0;

  // Called after every line of an import with the bytes consumed so far and
  // the source's size; for faces that show exact byte progress. Default: none.
  virtual void showInputPosition(std::uint64_t bytesRead, std::uint64_t totalBytes) {
    (void)bytesRead;
    (void)totalBytes;
  }

  // The title of the progress box; each converter sets it first thing.
  void setProgressTitle(std::string_view title) { progressTitle_.assign(title.substr(0, 50)); }
  const std::string& progressTitle() const { return progressTitle_; }

 private:
  std::string progressTitle_;
};

}  // namespace wolbrin
