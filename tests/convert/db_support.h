// Databases for the conversion tests: empty ones made by the engine's
// creation function, and readers that walk an index and fetch records.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "convert/conversions.h"
#include "db/tools/check.h"
#include "db/tools/create_tool.h"
#include "db/engine.h"
#include "db/storage/headers.h"
#include "test_support.h"

namespace wolbrin::test {

// The engine is started once for the test program, as the program does.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { startConversions(); }
  void TearDown() override { stopConversions(); }
};
// Every test program that uses these helpers runs with the engine started.
inline ::testing::Environment* const kEngineEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

inline void createDatabase(const std::string& base, const DatabaseLayout& layout) {
  std::string message;
  ASSERT_TRUE(createEmptyDatabase(base, layout.recordLength, layout.indexes, message)) << message;
}

using Entry = std::pair<std::string, RecordRef>;

// Every entry of an index in entry order.
inline std::vector<Entry> indexEntries(const std::string& base, int index) {
  std::vector<Entry> out;
  DatabaseHandle db;
  openDatabase(db, base, {.mode = OpenMode::readOnly});
  EXPECT_TRUE(dbStatus().ok) << dbStatus().errorNumber;
  if (!dbStatus().ok) return out;
  clearKey(db, index);
  KeyString key;
  RecordRef ref = 0;
  for (;;) {
    nextKey(db, index, ref, key);
    if (!dbStatus().ok) break;
    out.emplace_back(key.str(), ref);
  }
  EXPECT_EQ(dbStatus().errorNumber, 10250);
  closeDatabase(db);
  return out;
}

template <typename Record>
std::map<RecordRef, Record> recordsByIndex1(const std::string& base) {
  std::map<RecordRef, Record> out;
  std::vector<Entry> entries = indexEntries(base, 1);
  DatabaseHandle db;
  openDatabase(db, base, {.mode = OpenMode::readOnly});
  for (const Entry& e : entries) {
    Record r;
    getRecord(db, e.second, r.data());
    EXPECT_TRUE(dbStatus().ok);
    out[e.second] = r;
  }
  closeDatabase(db);
  return out;
}

// Index 1 holds one entry per record under its key field, and every other
// index exactly one entry per record under its current key field.
template <typename Record, std::size_t N>
void expectKeysInStep(const std::string& base, const std::array<TextField, N>& keys) {
  std::map<RecordRef, Record> records = recordsByIndex1<Record>(base);
  for (std::size_t i = 0; i < N; ++i) {
    std::vector<Entry> entries = indexEntries(base, static_cast<int>(i + 1));
    std::multimap<RecordRef, std::string> got;
    for (const Entry& e : entries) got.emplace(e.second, e.first);
    std::multimap<RecordRef, std::string> want;
    for (const auto& [ref, r] : records) want.emplace(ref, std::string(r.text(keys[i])));
    EXPECT_EQ(got, want) << "index " << i + 1;
  }
  CheckReport report = checkDatabase(base);
  EXPECT_TRUE(report.sound()) << (report.problems.empty() ? "not opened" : report.problems[0]);
}

// A journal a stopped run may leave that a writing opening must replay
// first: its filler byte and the image of the data header as it stands
// (dataFile: the bytes of NAME.DAT).
inline std::string journalToReplay(const std::string& dataFile) {
  std::string journal(1 + journal_record::kHeaderImageSize, '\0');
  const DataHeader h = decodeDataHeader(reinterpret_cast<const std::uint8_t*>(dataFile.data()));
  encodeHeaderImageRecord({0, imageOf(h), journal_record::kNoChainRepair},
                          reinterpret_cast<std::uint8_t*>(journal.data()) + 1);
  return journal;
}

// What a conversion test needs to know of a database kind.
template <typename Record>
struct DatabaseKind;
template <>
struct DatabaseKind<ArticleRecord> {
  static constexpr const char* baseName = "Artik_4";
  static const DatabaseLayout& layout() { return articleLayout(); }
  static constexpr TextField number = article::articleNumber;
};
template <>
struct DatabaseKind<AddressRecord> {
  static constexpr const char* baseName = "Debito_4";
  static const DatabaseLayout& layout() { return addressLayout(); }
  static constexpr TextField number = address::addressNumber;
};

// The setting of a database conversion test: that of every conversion test
// with an empty database of the kind.
template <typename Record>
struct DatabaseTest : ConversionTest {
  using Kind = DatabaseKind<Record>;
  std::string base = dir / Kind::baseName;

  void SetUp() override { createDatabase(base, Kind::layout()); }
  std::map<RecordRef, Record> records() { return recordsByIndex1<Record>(base); }
  // The stored records by their number (the index 1 field).
  std::map<std::string, Record> byNumber() {
    std::map<std::string, Record> m;
    for (auto& [ref, r] : records()) m[std::string(r.text(Kind::number))] = r;
    return m;
  }
};

}  // namespace wolbrin::test
