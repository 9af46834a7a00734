// The engine-wide status behind dbStatus(). Every step of an operation
// tests statusOk() and stops at the first failure; fail() records the number.
#pragma once

#include <cstdint>

#include "db/engine.h"

namespace wolbrin {

// The one mutable status behind dbStatus().
DbStatus& engineStatus();

// ok true, errorNumber 0, drive-not-ready flag cleared.
void statusReset();
// Records a failure. A failure that is already recorded is kept (the first
// failure decides), unless replace is set.
void fail(std::uint16_t number, bool replace = false);
inline bool statusOk() { return engineStatus().ok; }
inline std::uint16_t statusNumber() { return engineStatus().errorNumber; }
// A failure without a number (key not found, entry present) that the public
// key frames turn into a number.
void failWithoutNumber();

// Set where the host reports a removed medium; read by the file layer.
bool& driveNotReadyFlag();

}  // namespace wolbrin
