/*
 * Reads a database's files directly and checks the header values that later offsets are computed
 * from. open() must come first: it locks the data file, decodes its header and, through
 * openIndexes(), works out where each index lies in a block. The page and link readers then use
 * those values and turn away numbers beyond the end of the file. SlotSet, also here, records
 * visited slot numbers as bits, so that a walk can notice a repeat or count what it never reached.
 */
#include "db/storage/database_files.h"

#include <bit>

#include "db/storage/data_file_hold.h"
#include "db/database.h"
#include "db/storage/db_file.h"
#include "db/storage/file_system.h"
#include "db/frame.h"
#include "encoding/bytes.h"
#include "platform/cp437.h"

namespace wolbrin {

namespace {

// A read that stops at the end of the file counts as a failure, so callers never decode a partly
// filled buffer.
bool readFully(HostFile& file, std::uint64_t offset, void* buffer, std::size_t count) {
  std::size_t got = 0;
  return file.readAt(offset, buffer, count, got) == 0 && got == count;
}

bool sized(HostFile& file, std::uint64_t& size) { return file.size(size) == 0; }

}  // namespace

int keyLengthOfPageSize(std::uint32_t pageSize) {
  // The first test keeps the unsigned subtraction from wrapping. A size of 2424 gives (2424 - 6) /
  // 62 = 39 and so key length 30; 564 gives 9, which is below the range and yields 0.
  if (pageSize < 6 || (pageSize - 6) % 62 != 0) return 0;
  const std::uint32_t stored = (pageSize - 6) / 62;
  return stored >= 10 && stored <= 39 ? static_cast<int>(stored - 9) : 0;
}

int RelockingFile::open(const std::string& name, HostOpen mode) {
  return fileSystem().openFile(name, mode, file_);
}

int RelockingFile::close() {
  if (!file_.isOpen()) return 0;
  // The identity has to be asked for while the file is still open; relockDataFiles() needs it
  // after the close.
  const FileId id = identityOf(file_);
  const int e = file_.close();
  relockDataFiles(id);
  return e;
}

DatabaseFiles::~DatabaseFiles() {
  index_.close();
  closeData();
}

void DatabaseFiles::closeData() { data_.close(); }

bool DatabaseFiles::open(std::string_view base, std::string& problem) {
  const BaseNames names = splitDatabaseName(base);
  dataName_ = composeFileName(names.data, "DAT");
  indexName_ = composeFileName(names.index, "IX");
  journalName_ = composeFileName(names.data, "DIA");
  if (data_.open(dataName_, HostOpen::read) != 0 || !sized(data_.file(), dataSize_)) {
    closeData();
    problem = cp437ToUtf8(dataName_) + ": nicht lesbar";
    return false;
  }
  // A reader's lock: no program changes the files while they are looked at.
  std::int64_t holder = 0;
  if (lockDataFile(data_.file(), false, holder) != 0) {
    problem = cp437ToUtf8(dataName_) + ": Datenbank wird gerade von einem anderen Programm benutzt";
    if (holder > 0) problem += " (Prozess " + std::to_string(holder) + ")";
    closeData();  // nothing of it may be looked at
    dataSize_ = 0;
    return false;
  }
  std::uint8_t h[data_header::kSize];
  // From here on a failure leaves the data file open, so readable() can still be true although
  // open() returned false.
  if (dataSize_ < data_header::kSize || !readFully(data_.file(), 0, h, sizeof h)) {
    problem = cp437ToUtf8(dataName_) + ": kürzer als der Dateikopf (21 Bytes)";
    return false;
  }
  header_ = decodeDataHeader(h);
  if (header_.indexCount < 0 || header_.indexCount > kMaxIndexes) {
    problem = "Dateikopf: Anzahl der Indizes " + std::to_string(header_.indexCount) +
              " liegt nicht zwischen 0 und 10";
    return false;
  }
  // Without indexes blockSize_ stays 0, so pageBlocksInFile() is 0 and the page readers return
  // false.
  return header_.indexCount == 0 || openIndexes(problem);
}

bool DatabaseFiles::openIndexes(std::string& problem) {
  if (fileSystem().openFile(indexName_, HostOpen::read, index_) != 0 ||
      !sized(index_, indexSize_)) {
    index_.close();
    problem = cp437ToUtf8(indexName_) + ": nicht lesbar";
    return false;
  }
  // Block 0 holds the index headers, each at the start of its index's slot, so one header's page
  // size leads to the next. With page sizes 626 and 2424 the second header lies at 626 and a block
  // has 3050 bytes.
  std::uint32_t slot = 0;
  for (int k = 1; k <= header_.indexCount; ++k) {
    std::uint8_t h[index_header::kSize];
    if (!readFully(index_, slot, h, sizeof h)) {
      problem = "Index " + std::to_string(k) + ": Kopf liegt hinter dem Dateiende";
      return false;
    }
    IndexHeaderFields f;
    // Assigns the base part only; the two derived fields are filled in below.
    static_cast<IndexHeader&>(f) = decodeIndexHeader(h);
    f.keyLength = keyLengthOfPageSize(f.pageSize);
    f.slotOffset = slot;
    // Must come before slot moves on: a page size of the wrong form would put the following
    // headers and the block size in the wrong place.
    if (f.keyLength == 0) {
      problem = "Index " + std::to_string(k) + ": Seitengröße " + std::to_string(f.pageSize) +
                " hat nicht die Form 6 + 62 x (Schlüssellänge + 9)";
      return false;
    }
    slot += f.pageSize;
    // Only checked headers get in, so after a failure indexCount() can be smaller than the count
    // in the data header.
    indexes_.push_back(f);
  }
  blockSize_ = slot;
  slot_.resize(PageMemorySize);
  return true;
}

bool DatabaseFiles::readable() const {
  if (!data_.isOpen()) return false;
  // An index count out of range or a data file shorter than its header means open() never got to
  // the index file, so its absence does not count here.
  const bool needsIndex = header_.indexCount > 0 && header_.indexCount <= kMaxIndexes &&
                          dataSize_ >= data_header::kSize;
  return !needsIndex || index_.isOpen();
}

std::uint64_t DatabaseFiles::recordSlotsInFile() const {
  const std::uint64_t slots = wholeSlots(dataSize_, header_.recordLength);
  // Slot 0 is not a record. A file of 1050 bytes with record length 100 has 10 whole slots and so
  // records 1 to 9. The test for 0 keeps the subtraction from wrapping.
  return slots == 0 ? 0 : slots - 1;
}

std::uint64_t DatabaseFiles::pageBlocksInFile() const {
  const std::uint64_t blocks = wholeSlots(indexSize_, blockSize_);
  return blocks == 0 ? 0 : blocks - 1;
}

bool DatabaseFiles::readPage(int k, PageRef n, IndexPage& page, PageDamage& damage,
                             std::uint16_t& storedCount) {
  const IndexHeaderFields& f = index(k);
  if (n == 0 || n > pageBlocksInFile()) return false;
  if (!readFully(index_, pageOffset(n, blockSize_, f.slotOffset), slot_.data(), f.pageSize)) {
    return false;
  }
  // The count is taken from the raw slot, so the caller gets it as stored, whatever unpackPage()
  // makes of the page. Damage is reported through damage, and the result is still true.
  storedCount = getU16(slot_.data(), 0);
  page = IndexPage{};
  damage = unpackPage(slot_.data(), f.pageSize, f.keyLength, page);
  return true;
}

bool DatabaseFiles::readRecordLink(std::uint32_t n, std::uint32_t& link) {
  std::uint8_t b[4];
  if (n == 0 || n > recordSlotsInFile()) return false;
  // The product is formed in 64 bits, since a record number times the record length can exceed 32
  // bits.
  if (!readData(static_cast<std::uint64_t>(n) * header_.recordLength, b, 4)) return false;
  link = getU32(b, 0);
  return true;
}

bool DatabaseFiles::readPageLink(int k, PageRef n, std::uint32_t& link) {
  std::uint8_t b[4];
  if (n == 0 || n > pageBlocksInFile()) return false;
  if (!readFully(index_, pageOffset(n, blockSize_, index(k).slotOffset), b, 4)) return false;
  link = getU32(b, 0);
  return true;
}

bool DatabaseFiles::readData(std::uint64_t offset, void* buffer, std::size_t count) {
  return readFully(data_.file(), offset, buffer, count);
}

bool SlotSet::contains(std::uint64_t n) const {
  auto it = chunks_.find(n / kChunkBits);
  if (it == chunks_.end()) return false;
  // For n = 70000 the chunk is 1 and the bit 4464, which is bit 48 of word 69.
  const std::uint64_t bit = n % kChunkBits;
  return ((*it->second)[bit / 64] >> (bit % 64)) & 1;
}

void SlotSet::insert(std::uint64_t n) {
  std::unique_ptr<Chunk>& chunk = chunks_[n / kChunkBits];
  // Chunk{} sets the words to zero; without it a new chunk could seem to hold numbers never
  // inserted.
  if (!chunk) chunk = std::make_unique<Chunk>(Chunk{});
  const std::uint64_t bit = n % kChunkBits;
  (*chunk)[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

std::uint64_t SlotSet::countMissing(std::uint64_t last, std::uint64_t& first) const {
  std::uint64_t missing = 0;
  first = 0;
  for (std::uint64_t c = 0; c * kChunkBits <= last; ++c) {
    // Slot 0 is left out of the count, which lets first == 0 mean that no gap has been found yet.
    const std::uint64_t from = c == 0 ? 1 : c * kChunkBits;
    const std::uint64_t to = std::min(last, c * kChunkBits + kChunkBits - 1);
    auto it = chunks_.find(c);
    if (it == chunks_.end()) {
      if (first == 0) first = from;
      // A chunk that was never allocated is missing as a whole and is counted without looking at
      // bits.
      missing += to - from + 1;
      continue;
    }
    for (std::uint64_t n = from; n <= to;) {
      // Takes up to 64 numbers at a time, at most to the end of the word. With 1, 2 and 4 in the
      // set and last = 10, the first step covers 10 numbers, finds 7 absent and sets first to 3.
      const std::uint64_t bit = n % kChunkBits;
      const std::uint64_t word = (*it->second)[bit / 64] >> (bit % 64);
      const std::uint64_t span = std::min<std::uint64_t>(64 - bit % 64, to - n + 1);
      // Shifting a 64-bit value by 64 is undefined, so a full word gets its mask directly.
      const std::uint64_t mask = span == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << span) - 1;
      const std::uint64_t absent = ~word & mask;
      if (absent != 0 && first == 0) first = n + static_cast<std::uint64_t>(std::countr_zero(absent));
      missing += static_cast<std::uint64_t>(std::popcount(absent));
      n += span;
    }
  }
  return missing;
}

}  // namespace wolbrin
