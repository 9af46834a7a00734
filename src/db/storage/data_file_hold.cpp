/*
 * Keeps a list of the data files this program holds locked and lets its later lock requests for
 * them use the hold's lock. take() opens, locks and registers a file, and release() undoes this.
 * Holds are found by file identity, so a file of unknown identity is locked directly.
 */
#include "db/storage/data_file_hold.h"

#include <algorithm>
#include <vector>

#include "db/frame.h"

namespace wolbrin {

namespace {

std::vector<DataFileHold*> gHolds;

DataFileHold* holdOn(const FileId& id) {
  // Two files of unknown identity must not pass for the same one.
  if (!id.known) return nullptr;
  for (DataFileHold* h : gHolds) {
    if (h->id() == id) return h;
  }
  return nullptr;
}

}  // namespace

int DataFileHold::take(const std::string& name, std::int64_t& holder) {
  release();
  holder = 0;
  FileSystem& fs = fileSystem();
  exclusive_ = fs.open(name, false, handle_) == 0;
  if (!exclusive_) {
    if (int e = fs.open(name, true, handle_)) {
      handle_ = -1;
      return e;
    }
  }
  if (int e = fs.lock(handle_, exclusive_, holder)) {
    fs.close(handle_);
    handle_ = -1;
    return e;
  }
  id_ = fs.identity(handle_);
  gHolds.push_back(this);
  return 0;
}

void DataFileHold::release() {
  if (handle_ < 0) return;
  // The hold leaves the list and gives up its handle before relockDataFiles() runs, so it is not
  // locked again itself. id_ is cleared last because that call needs it.
  std::erase(gHolds, this);
  fileSystem().close(handle_);
  handle_ = -1;
  // The program's openings of the same file lose their locks with it.
  relockDataFiles(id_);
  id_ = {};
}

void DataFileHold::relock() {
  if (handle_ < 0) return;
  std::int64_t holder = 0;
  fileSystem().lock(handle_, exclusive_, holder);
}

int lockDataFile(int handle, bool exclusive, std::int64_t& holder) {
  DataFileHold* h = holdOn(fileSystem().identity(handle));
  if (h != nullptr && (h->exclusive() || !exclusive)) {
    holder = 0;
    h->relock();
    return 0;
  }
  return fileSystem().lock(handle, exclusive, holder);
}

int lockDataFile(HostFile& file, bool exclusive, std::int64_t& holder) {
  DataFileHold* h = holdOn(identityOf(file));
  if (h != nullptr && (h->exclusive() || !exclusive)) {
    holder = 0;
    h->relock();
    return 0;
  }
  // Only kHostLocked is passed on, so DatabaseFiles::open() refuses a file just when the host
  // reports it locked.
  return file.lock(exclusive, holder) == kHostLocked ? kHostLocked : 0;
}

FileId identityOf(HostFile& file) {
  HostFileStatus st;
  if (file.status(st) != 0) return {};
  return FileId{true, st.device, st.inode};
}

void relockHeldFiles(const FileId& id) {
  for (DataFileHold* h : gHolds) {
    if (id.known && h->id() == id) h->relock();
  }
}

void forgetAllHolds() { gHolds.clear(); }

}  // namespace wolbrin
