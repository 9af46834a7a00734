// The work of the six key operations, run inside the public key frames
// (key_frame.cpp): the frame has checked the handle and the index number and
// reset the status; it maps the outcomes and finishes the journal afterwards.
// A work function reports "not found" / "already present" as a failure
// without a number (failWithoutNumber).
#pragma once

#include "db/database.h"

namespace wolbrin {

void clearKeyWork(Database& db, int index);
void nextKeyWork(Database& db, int index, RecordRef& record, KeyString& key);
void findKeyWork(Database& db, int index, RecordRef& record, const KeyString& key);
void searchKeyWork(Database& db, int index, RecordRef& record, KeyString& key);
void addKeyWork(Database& db, int index, RecordRef record, const KeyString& key);
void deleteKeyWork(Database& db, int index, RecordRef record, const KeyString& key);

}  // namespace wolbrin
