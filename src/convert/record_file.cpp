/*
 * Reads or writes records of one fixed size through a buffer that holds a whole number of them. An
 * open object serves one direction until close(), because used_ is the read position in one and
 * the fill level in the other. Written records may wait in the buffer, so a writer must call
 * close() and check its result.
 */
#include "convert/record_file.h"

#include <cstring>

namespace wolbrin {
namespace {
constexpr std::size_t kBufferRecords = 780;  // about 64 KiB of entry records
}

int RecordFile::openForReading(const std::string& hostName) {
  if (int e = file_.open(hostName, HostOpen::read)) return e;
  std::uint64_t size = 0;
  if (int e = file_.size(size)) {
    file_.close();
    return e;
  }
  // The division drops a partial record: 1000 bytes of 84-byte records count as 11.
  count_ = size / recordSize_;
  next_ = 0;
  buffer_.assign(recordSize_ * kBufferRecords, 0);
  used_ = filled_ = 0;
  return 0;
}

int RecordFile::create(const std::string& hostName) {
  if (int e = file_.open(hostName, HostOpen::create)) return e;
  buffer_.assign(recordSize_ * kBufferRecords, 0);
  used_ = 0;
  writing_ = true;
  return 0;
}

int RecordFile::openForAppending(const std::string& hostName) {
  if (int e = file_.open(hostName, HostOpen::update)) return e;
  std::uint64_t size = 0;
  if (int e = file_.size(size)) return e;
  // With 84-byte records, a file of 200 bytes is continued at 168.
  file_.seek(size / recordSize_ * recordSize_);
  buffer_.assign(recordSize_ * kBufferRecords, 0);
  used_ = 0;
  writing_ = true;
  return 0;
}

bool RecordFile::read(std::uint8_t* record, int& err) {
  err = 0;
  if (next_ >= count_) return false;
  if (used_ + recordSize_ > filled_) {
    // Refill with whole records only; the tail of a partial record is never read.
    std::uint64_t left = count_ - next_;
    // A file of 1000 records is read as 780, then 220.
    std::size_t want = static_cast<std::size_t>(
        (left < kBufferRecords ? left : kBufferRecords) * recordSize_);
    std::size_t got = 0;
    if (int e = file_.read(buffer_.data(), want, got)) {
      err = e;
      return false;
    }
    if (got < recordSize_) {
      err = kHostReadError;  // the file shrank under us
      return false;
    }
    used_ = 0;
    filled_ = got / recordSize_ * recordSize_;
  }
  std::memcpy(record, buffer_.data() + used_, recordSize_);
  used_ += recordSize_;
  ++next_;
  return true;
}

int RecordFile::write(const std::uint8_t* record) {
  if (!file_.isOpen()) return 103;
  // The 781st record first writes out the 780 before it, so an error returned here belongs to
  // earlier records.
  if (used_ + recordSize_ > buffer_.size())
    if (int e = flush()) return e;
  std::memcpy(buffer_.data() + used_, record, recordSize_);
  used_ += recordSize_;
  return 0;
}

int RecordFile::flush() {
  const int e = file_.write(buffer_.data(), used_);  // 101 when the disk took fewer bytes
  // Emptied on failure too, so close() does not write the same bytes again.
  used_ = 0;
  return e;
}

int RecordFile::close() {
  if (!file_.isOpen()) return 0;
  int err = 0;
  if (writing_ && used_ > 0) err = flush();  // written records wait in the buffer
  // The file is closed even if the flush failed, and then the flush's error is the one returned.
  if (int e = file_.close(); err == 0) err = e;
  writing_ = false;
  used_ = filled_ = 0;
  return err;
}

}  // namespace wolbrin
