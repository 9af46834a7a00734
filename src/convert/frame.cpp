#include "convert/frame.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "convert/run.h"
#include "convert/causes.h"
#include "encoding/numbers.h"
#include "platform/cp437.h"
#include "platform/host_file.h"
#include "platform/host_path.h"

namespace wolbrin {

std::string_view trimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// "0012" becomes "12" and "00.50" becomes "0.50"; a text of zeros alone, such as "000", comes out
// empty.
std::string stripLeadingZeros(std::string_view text) {
  while (!text.empty() && text.front() == '0') text.remove_prefix(1);
  std::string out;
  if (!text.empty() && text.front() == '.') out.push_back('0');
  out.append(text);
  return out;
}

Real48 readNumber(std::string_view field) { return textToReal(field).value; }

Real48 readOptionalNumber(std::string_view field, std::size_t width) {
  // Only a field of full width counts as blank. One cut short by the line end, even an empty one,
  // goes through textToReal just as in readNumber.
  if (field.size() == width && field.find_first_not_of(' ') == std::string_view::npos)
    return NoValue;
  return textToReal(field).value;
}

std::uint8_t readSmallNumber(std::string_view field) {
  // The mask wraps instead of clamping: 300 gives 44 and -1 gives 255.
  return static_cast<std::uint8_t>(textToInteger(field).value & 0xFF);
}

std::string formatNumber19(const Real48& x) {
  std::string fixed = formatReal(x, 19, 2);
  // Sixteen digits, the point and two decimals just fill 19 columns; a minus sign takes one of
  // them. Anything longer would shift every field behind it in the line.
  if (fixed.size() <= 19) return fixed;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%19.10E", toDouble(x));
  return buf;
}

std::int16_t progressPercent(std::uint64_t count, std::uint64_t estimate) {
  if (estimate == 0) return 0;
  // Multiplying first keeps the fraction: 3 of 4 gives 300 / 4 = 75, where dividing first would
  // give 0. The estimate is rough, so results above 100 can occur.
  std::uint64_t p = count * 100 / estimate;
  return static_cast<std::int16_t>(p > 32767 ? 32767 : p);
}

std::string hostFileName(const ConversionContext& c, std::string_view name) {
  std::string host = c.names == NameForm::cp437 ? hostName(name) : std::string(name);
  return findIgnoringCase(host);
}

bool databaseName(const ConversionContext& c, std::string_view baseName, std::string& out) {
  if (c.names == NameForm::cp437) {
    out.assign(baseName);
    return true;
  }
  // The engine converts its names with hostName; hand it the code page 437
  // text that converts back to exactly this host name.
  std::string cp = utf8ToCp437(baseName);
  // The mapping back can lose characters, so the round trip decides. out is assigned only after it
  // succeeds and keeps its old content on false.
  if (hostName(cp) != baseName) return false;
  out = std::move(cp);
  return true;
}

bool fileSize(const std::string& name, std::uint64_t& size) {
  HostFile file;  // a directory cannot be opened
  std::uint64_t n = 0;
  if (file.open(name, HostOpen::read) != 0 || file.size(n) != 0) return false;
  size = n;
  return true;
}

namespace {

KeyString keyOf(std::string_view field) { return KeyString(field); }

}  // namespace

// A record and its keys are one unit: what went in of a unit that failed
// half way is taken out again, so the database holds the line whole or not
// at all. An index that refuses a key (an equal key where the index has no
// duplicates, a key longer than the index's) is no failure of the unit:
// that entry is missing, as it always was.
// A line of which nothing was stored, by the first failure of its unit.
void lineNotStored(ConversionOutcome& out) {
  storeFailed(out);
  out.warn("Zeile " + std::to_string(out.linesRead) + ": nicht gespeichert (Fehler " +
           std::to_string(dbStatus().errorNumber) + ")");
}

bool refusal(std::uint16_t number) {
  return number == dberr::kEntryPresent || number == dberr::kKeyTooLong;
}

class StoreUnit {
 public:
  StoreUnit(DatabaseHandle db, RecordRef ref, ConversionOutcome& out) : db_(db), ref_(ref), out_(out) {}
  // The key operation went through, was refused, or failed (the unit is to
  // be undone). false for a failure.
  bool added(int index, const KeyString& key) {
    addKey(db_, index, ref_, key);
    return noted(index, key, keysIn_, true);
  }
  bool deleted(int index, const KeyString& key) {
    deleteKey(db_, index, ref_, key);
    return noted(index, key, keysOut_, false);
  }
  // Takes out the keys that went in, puts back those taken out, then the
  // record: released (addition) or its old image written (overwrite). The
  // key operation that failed may have done its part before it failed: its
  // key is taken out or put back as well, where it is (not) there.
  void undo(const std::uint8_t* oldImage) {
    const std::uint16_t cause = failure_;
    bool whole = true;
    if (failedIndex_ != 0) {
      if (failedAdd_) {
        deleteKey(db_, failedIndex_, ref_, failedKey_);
        whole = (dbStatus().ok || dbStatus().errorNumber == dberr::kDeleteNotFound) && whole;
      } else {
        addKey(db_, failedIndex_, ref_, failedKey_);
        whole = (dbStatus().ok || dbStatus().errorNumber == dberr::kEntryPresent) && whole;
      }
    }
    for (auto it = keysIn_.rbegin(); it != keysIn_.rend(); ++it) {
      deleteKey(db_, it->first, ref_, it->second);
      whole = dbStatus().ok && whole;
    }
    for (auto it = keysOut_.rbegin(); it != keysOut_.rend(); ++it) {
      addKey(db_, it->first, ref_, it->second);
      whole = dbStatus().ok && whole;
    }
    if (oldImage) {
      putRecord(db_, ref_, oldImage);
    } else {
      deleteRecord(db_, ref_);
    }
    whole = dbStatus().ok && whole;
    // Code page 437: 0x81 ü.
    std::string line = "Zeile " + std::to_string(out_.linesRead) + ": Satz " + std::to_string(ref_) +
                       " nicht gespeichert (Fehler " + std::to_string(cause) + ")";
    if (whole) {
      line += ", Satz und Schl\x81ssel zur\x81" "ckgenommen";
    } else {
      line += ", nicht vollst\x84ndig zur\x81" "ckgenommen (Fehler " + std::to_string(dbStatus().errorNumber) +
              "): `wolbrin check` zeigt, was fehlt";
      if (out_.engineStop == 0) out_.engineStop = dbStatus().errorNumber;
    }
    out_.warn(line);
  }

 private:
  DatabaseHandle db_;
  RecordRef ref_;
  ConversionOutcome& out_;
  std::vector<std::pair<int, KeyString>> keysIn_, keysOut_;
  std::uint16_t failure_ = 0;
  int failedIndex_ = 0;  // the key operation that failed
  bool failedAdd_ = false;
  KeyString failedKey_;

  bool noted(int index, const KeyString& key, std::vector<std::pair<int, KeyString>>& done, bool add) {
    if (dbStatus().ok) {
      done.emplace_back(index, key);
      return true;
    }
    storeFailed(out_);
    if (refusal(dbStatus().errorNumber)) return true;
    failure_ = dbStatus().errorNumber;
    failedIndex_ = index;
    failedAdd_ = add;
    failedKey_ = key;
    return false;
  }
};

template <std::size_t Size>
void overwriteRecord(DatabaseHandle db, RecordRef ref, RecordImage<Size>& work,
                     RecordImage<Size>& old, std::span<const TextField> keys,
                     ConversionOutcome& out, const StoreHook* hook) {
  getRecord(db, ref, old.data());
  if (!dbStatus().ok) {
    // Without the stored keys the index entries cannot be moved in step.
    lineNotStored(out);
    return;
  }
  if (hook && hook->beforeOverwrite) hook->beforeOverwrite(hook->context, ref, old.data(), work.data());
  putRecord(db, ref, work.data());
  StoreUnit unit(db, ref, out);
  if (!dbStatus().ok) {
    // A write that failed may have written a part: the old image goes back.
    lineNotStored(out);
    putRecord(db, ref, old.data());
    return;
  }
  const std::uint32_t failuresBefore = out.storeFailures;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::string_view now = work.text(keys[i]);
    std::string_view before = old.text(keys[i]);
    if (now == before) continue;
    int index = static_cast<int>(i + 1);
    if (!unit.deleted(index, keyOf(before)) || !unit.added(index, keyOf(now))) {
      unit.undo(old.data());
      return;
    }
  }
  if (out.storeFailures == failuresBefore) ++out.recordsOverwritten;
}

template <std::size_t Size>
void storeLookedUp(DatabaseHandle db, bool found, RecordRef ref, RecordImage<Size>& work,
                   RecordImage<Size>& old, std::span<const TextField> keys,
                   std::int16_t overwriteAnswer, ConversionOutcome& out,
                   const StoreHook* hook) {
  if (!found) {
    addRecord(db, work.data(), ref);
    if (!dbStatus().ok) {
      lineNotStored(out);
      return;
    }
    // Counted as added only when every key reaches it: a record without its
    // keys cannot be found again.
    StoreUnit unit(db, ref, out);
    const std::uint32_t failuresBefore = out.storeFailures;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!unit.added(static_cast<int>(i + 1), keyOf(work.text(keys[i])))) {
        unit.undo(nullptr);
        return;
      }
    }
    const bool allKeys = out.storeFailures == failuresBefore;
    if (allKeys) ++out.recordsAdded;
    if (allKeys && hook && hook->added) hook->added(hook->context, ref);
    return;
  }
  if (overwriteAnswer == 1) {
    overwriteRecord(db, ref, work, old, keys, out, hook);
  } else {
    ++out.recordsLeftAlone;
  }
}

template <std::size_t Size>
void storeImported(DatabaseHandle db, RecordImage<Size>& work, RecordImage<Size>& old,
                   std::span<const TextField> keys, std::int16_t overwriteAnswer,
                   ConversionOutcome& out, const StoreHook* hook) {
  RecordRef ref = 0;
  findKey(db, 1, ref, keyOf(work.text(keys[0])));
  if (!dbStatus().ok && dbStatus().errorNumber != dberr::kKeyNotFound) {
    // A read error is no proof of absence; adding would make a twin.
    lineNotStored(out);
    return;
  }
  storeLookedUp(db, dbStatus().ok, ref, work, old, keys, overwriteAnswer, out, hook);
}

template void storeImported(DatabaseHandle, ArticleRecord&, ArticleRecord&,
                            std::span<const TextField>, std::int16_t, ConversionOutcome&,
                            const StoreHook*);
template void storeImported(DatabaseHandle, AddressRecord&, AddressRecord&,
                            std::span<const TextField>, std::int16_t, ConversionOutcome&,
                            const StoreHook*);
template void storeLookedUp(DatabaseHandle, bool, RecordRef, ArticleRecord&, ArticleRecord&,
                            std::span<const TextField>, std::int16_t, ConversionOutcome&,
                            const StoreHook*);
template void overwriteRecord(DatabaseHandle, RecordRef, ArticleRecord&, ArticleRecord&,
                              std::span<const TextField>, ConversionOutcome&, const StoreHook*);

ConversionMessageCode openChecked(DatabaseHandle& db, const std::string& name,
                                  std::uint16_t layoutLength, ConversionMessageCode missing,
                                  ConversionMessageCode indexError, std::string& cause,
                                  const OpenOptions& options) {
  openDatabase(db, name, options);
  if (!dbStatus().ok) {
    const bool journaled = options.mode == OpenMode::bulk || options.mode == OpenMode::journaled;
    cause = databaseOpenCause(name, dbStatus().errorNumber, journaled);
    return dbStatus().errorNumber == dberr::kLockedByOtherProgram ? kDatabaseInUse : missing;
  }
  if (recordLength(db) != layoutLength) {
    // Another record kind: reading it into the work record would cut it or
    // run past it, writing it back would damage it.
    cause = recordLengthCause(name, recordLength(db), layoutLength);
    closeDatabase(db);
    return missing;
  }
  if (const int wanted = layoutIndexCount(layoutLength); wanted >= 0 && indexCount(db) != wanted) {
    cause = indexCountCause(name, indexCount(db), wanted);
    closeDatabase(db);
    return indexError;
  }
  clearKey(db, 1);
  if (!dbStatus().ok) {
    cause = indexCause(name, dbStatus().errorNumber);
    closeDatabase(db);
    return indexError;
  }
  return 0;
}

}  // namespace wolbrin
