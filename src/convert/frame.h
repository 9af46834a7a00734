// The pieces every converter shares: the two text routines, the field rules
// of the fixed-width lines, file-name handling for both faces, the progress
// percentage and the rule by which an imported record is stored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "convert/conversions.h"
#include "convert/records.h"
#include "db/engine.h"
#include "encoding/real48.h"
#include "encoding/text_file.h"

namespace wolbrin {

// The text without trailing blanks (only character 32 counts).
std::string_view trimRight(std::string_view text);
// The text without leading "0"s; a "0" is put back in front of a leading ".".
std::string stripLeadingZeros(std::string_view text);

// Field kinds of the fixed-width lines.
Real48 readNumber(std::string_view field);             // 0 for anything unreadable
Real48 readOptionalNumber(std::string_view field, std::size_t width);  // all blanks: NoValue
std::uint8_t readSmallNumber(std::string_view field);  // lowest 8 bits
inline bool readFlag(std::string_view field) { return field == "T"; }

// The 19 columns of a number in an export: fixed-point with 2 decimals; a
// value too wide for that (from about 10^16, NoValue among them) in the
// exponent form -1.0000000000E+30, which keeps the columns and reads back.
std::string formatNumber19(const Real48& x);

// lineCounter * 100 div estimate, widened, 0 for an estimate of 0, and never
// above 32767, so that it cannot become the open or close value.
std::int16_t progressPercent(std::uint64_t count, std::uint64_t estimate);

// The host name of a file argument: converted from code page 437 for the
// full-screen face, as given for the batch face; an existing entry is found
// regardless of letter case.
std::string hostFileName(const ConversionContext& c, std::string_view name);
// The name handed to openDatabase (which expects code page 437). For the
// batch face the host name is mapped back; false when it cannot be (a byte
// sequence or character that code page 437 has no form for).
bool databaseName(const ConversionContext& c, std::string_view baseName, std::string& out);

// The size of a file, false when it cannot be opened for reading.
bool fileSize(const std::string& hostName, std::uint64_t& size);

// What an import may do at a store step beyond the rule: look at (and
// change) the work record against the stored one before an overwrite (the
// price-jump guard), and learn the number of a record it added.
struct StoreHook {
  void* context = nullptr;
  void (*beforeOverwrite)(void* context, RecordRef ref, const std::uint8_t* stored,
                          std::uint8_t* work) = nullptr;
  void (*added)(void* context, RecordRef ref) = nullptr;
};

// Stores the work record by the import rule: looked up by index 1, added
// with a key for every index, overwritten (answer 1) with the keys that
// changed moved, or left alone. A failed addRecord adds no key.
template <std::size_t Size>
void storeImported(DatabaseHandle db, RecordImage<Size>& work, RecordImage<Size>& old,
                   std::span<const TextField> keys, std::int16_t overwriteAnswer,
                   ConversionOutcome& out, const StoreHook* hook = nullptr);
// The same after the caller's own findKey on index 1: found, and ref when found.
template <std::size_t Size>
void storeLookedUp(DatabaseHandle db, bool found, RecordRef ref, RecordImage<Size>& work,
                   RecordImage<Size>& old, std::span<const TextField> keys,
                   std::int16_t overwriteAnswer, ConversionOutcome& out,
                   const StoreHook* hook = nullptr);
// The overwrite branch alone, for a record known to be at ref.
template <std::size_t Size>
void overwriteRecord(DatabaseHandle db, RecordRef ref, RecordImage<Size>& work,
                     RecordImage<Size>& old, std::span<const TextField> keys,
                     ConversionOutcome& out, const StoreHook* hook = nullptr);

// Opens the database of an import or export and checks it: the record
// length must be the layout's and index 1 must be usable. On failure the
// database is closed again and the message code returned (0 on success),
// with its cause in plain words (causes.h): kDatabaseInUse when another
// program uses the database.
ConversionMessageCode openChecked(DatabaseHandle& db, const std::string& name,
                                  std::uint16_t layoutLength, ConversionMessageCode missing,
                                  ConversionMessageCode indexError, std::string& cause,
                                  const OpenOptions& options = {});

}  // namespace wolbrin
