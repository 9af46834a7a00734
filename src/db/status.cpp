/*
 * Keeps the engine's single status and the drive-not-ready flag.
 */
#include "db/status.h"

namespace wolbrin {

namespace {
DbStatus gStatus;
bool gDriveNotReady = false;
}  // namespace

DbStatus& engineStatus() { return gStatus; }
const DbStatus& dbStatus() { return gStatus; }

void statusReset() {
  gStatus.ok = true;
  gStatus.errorNumber = 0;
  gDriveNotReady = false;
}

void fail(std::uint16_t number, bool replace) {
  // A failure recorded by failWithoutNumber() carries 0, so the next fail() can still give it a
  // number without replace.
  if (gStatus.ok || replace || gStatus.errorNumber == 0) gStatus.errorNumber = number;
  gStatus.ok = false;
}

void failWithoutNumber() {
  gStatus.ok = false;
  gStatus.errorNumber = 0;
}

bool& driveNotReadyFlag() { return gDriveNotReady; }

}  // namespace wolbrin
