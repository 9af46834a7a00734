// The engine-wide status and its error numbers. Every step of an operation
// tests statusOk() and stops at the first failure; fail() records the number.
#pragma once

#include <cstdint>

#include "db/engine.h"

namespace wolbrin {

namespace dberr {
constexpr std::uint16_t kCreatePathMissing = 9900;
constexpr std::uint16_t kTooManyFiles = 9901;
constexpr std::uint16_t kNotFound = 9903;
constexpr std::uint16_t kBadHandle = 9904;
constexpr std::uint16_t kAccessMode = 9908;
constexpr std::uint16_t kTooFewBuffers = 10000;
constexpr std::uint16_t kAddRecordUndone = 10001;
constexpr std::uint16_t kAddKeyUndone = 10003;
constexpr std::uint16_t kDeleteKeyUndone = 10004;
constexpr std::uint16_t kIndexFileOrInUse = 10010;
constexpr std::uint16_t kNoDescriptorMemory = 10030;
constexpr std::uint16_t kTooManyIndexes = 10060;
constexpr std::uint16_t kShortRead = 10070;
constexpr std::uint16_t kShortWrite = 10075;
constexpr std::uint16_t kNotInOpenList = 10080;
constexpr std::uint16_t kNoDatabaseMemory = 10100;
constexpr std::uint16_t kDriveNotReady = 10110;
constexpr std::uint16_t kKeyLengthRange = 10120;
constexpr std::uint16_t kPageSizeForm = 10121;
constexpr std::uint16_t kKeyTooLong = 10125;
constexpr std::uint16_t kRecordZero = 10130;
constexpr std::uint16_t kPlatformOther = 10140;
constexpr std::uint16_t kCloseFailed = 10160;
constexpr std::uint16_t kBadIndexNumber = 10164;
constexpr std::uint16_t kRecoveryFailed = 10180;
constexpr std::uint16_t kKeyNotFound = 10200;
constexpr std::uint16_t kNoKeyAtOrAfter = 10210;
constexpr std::uint16_t kDeleteNotFound = 10220;
constexpr std::uint16_t kEntryPresent = 10230;
constexpr std::uint16_t kEndOfIndex = 10250;
constexpr std::uint16_t kReadOnlyPlatform = 10397;
constexpr std::uint16_t kRecoveryReadOnly = 10430;
constexpr std::uint16_t kReadOnlyJournal = 10440;
constexpr std::uint16_t kBadDatabaseHandle = 10445;
constexpr std::uint16_t kAlreadyInitialized = 10450;
constexpr std::uint16_t kNotInitialized = 10455;
// Not one of the application's numbers: a header, page number, chain link or
// page content lies outside what the file can hold. The operation stops
// before it reads or writes anything on the strength of that value.
constexpr std::uint16_t kDamagedFile = 10470;
}  // namespace dberr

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
