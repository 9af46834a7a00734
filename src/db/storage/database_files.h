// Read-only access to a database's files past the engine, for the check, the
// index listing and the repair: the two headers as they stand on disk, one
// page slot or one chain link at a time, and nothing kept of the files but
// what the caller asks for. A damaged page must never reach the engine's pool,
// and a database the engine refuses (in-use mark, odd headers) can still be
// looked at; memory stays bounded whatever sizes the headers claim.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/engine.h"
#include "platform/host_file.h"
#include "db/storage/headers.h"
#include "db/btree/index_page.h"

namespace wolbrin {

// An index header as it stands, with where the index lies in a block.
struct IndexHeaderFields : IndexHeader {
  std::uint32_t slotOffset = 0;  // where the header and the index's pages start in a block
  int keyLength = 0;             // 0 when pageSize has not the form 6 + 62 x (k + 9)
};

// Whole slots of `unit` bytes in a file of `size` bytes, counted from slot 0.
constexpr std::uint64_t wholeSlots(std::uint64_t size, std::uint64_t unit) {
  return unit == 0 ? 0 : size / unit;
}

// A file of the seam under an engine name (FileSystem::openFile). Its one
// addition to HostFile: the host ends this program's locks on a file with any
// close of it in the program, so closing (also by going out of scope) takes
// them again at once.
class RelockingFile {
 public:
  RelockingFile() = default;
  RelockingFile(const RelockingFile&) = delete;
  RelockingFile& operator=(const RelockingFile&) = delete;
  ~RelockingFile() { close(); }
  int open(const std::string& name, HostOpen mode);
  HostFile& file() { return file_; }
  bool isOpen() const { return file_.isOpen(); }
  // 0 when nothing was open.
  int close();

 private:
  HostFile file_;
};

class DatabaseFiles {
 public:
  DatabaseFiles() = default;
  DatabaseFiles(const DatabaseFiles&) = delete;
  DatabaseFiles& operator=(const DatabaseFiles&) = delete;
  ~DatabaseFiles();

  // Opens NAME.DAT for reading and decodes its header; with indexes also
  // NAME.IX and its index headers. False with a German line in `problem` when
  // a file cannot be read or a header cannot be used (indexCount outside 0 to
  // 10, a page size of the wrong form, a header beyond the end of the file).
  bool open(std::string_view base, std::string& problem);
  // NAME.DAT could be opened, and NAME.IX too when the header names indexes.
  bool readable() const;

  const std::string& dataName() const { return dataName_; }
  const std::string& indexName() const { return indexName_; }
  const std::string& journalName() const { return journalName_; }
  const DataHeader& data() const { return header_; }
  int indexCount() const { return static_cast<int>(indexes_.size()); }
  // k from 1 to indexCount().
  const IndexHeaderFields& index(int k) const { return indexes_[static_cast<std::size_t>(k - 1)]; }
  std::uint32_t blockSize() const { return blockSize_; }
  std::uint64_t dataSize() const { return dataSize_; }
  std::uint64_t indexSize() const { return indexSize_; }
  // Record slots after record 0 that the file holds whole.
  std::uint64_t recordSlotsInFile() const;
  // Page blocks after block 0 that the index file holds whole.
  std::uint64_t pageBlocksInFile() const;

  // Reads page n of index k whole into `page`; false when it lies beyond the
  // file or cannot be read. The slot's bytes are unpacked as they stand.
  bool readPage(int k, PageRef n, IndexPage& page, PageDamage& damage, std::uint16_t& storedCount);
  // The first 4 bytes of record n, or of page n of index k: a free slot's link.
  bool readRecordLink(std::uint32_t n, std::uint32_t& link);
  bool readPageLink(int k, PageRef n, std::uint32_t& link);
  // count bytes of the data file at offset; false when not all are there.
  bool readData(std::uint64_t offset, void* buffer, std::size_t count);

 private:
  // Closes the data file; the engine's openings of it keep their locks.
  void closeData();
  RelockingFile data_;
  HostFile index_;
  std::string dataName_, indexName_, journalName_;
  DataHeader header_;
  std::vector<IndexHeaderFields> indexes_;
  std::uint32_t blockSize_ = 0;
  std::uint64_t dataSize_ = 0, indexSize_ = 0;
  std::vector<std::uint8_t> slot_;  // one page slot
  bool openIndexes(std::string& problem);
};

// A set of slot numbers, one bit each, kept in chunks of 65,536 numbers that
// are allocated when first touched: memory follows the slots visited, not the
// numbers a damaged header claims.
class SlotSet {
 public:
  bool contains(std::uint64_t n) const;
  void insert(std::uint64_t n);
  // Numbers from 1 to last that are not in the set: how many, and the first.
  std::uint64_t countMissing(std::uint64_t last, std::uint64_t& first) const;

 private:
  static constexpr std::uint64_t kChunkBits = 65536;
  using Chunk = std::array<std::uint64_t, kChunkBits / 64>;
  std::unordered_map<std::uint64_t, std::unique_ptr<Chunk>> chunks_;
};

// Key length of an index from its page size, 0 unless the size has the form
// 6 + 62 x (keyLength + 9) with keyLength 1 to 30.
int keyLengthOfPageSize(std::uint32_t pageSize);

}  // namespace wolbrin
