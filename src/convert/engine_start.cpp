/*
 * Brings the database engine up before conversions and down afterwards.
 */
#include "convert/conversions.h"
#include "db/engine.h"

namespace wolbrin {

void startConversions() { initEngine(0x40004E20); }

void stopConversions() { exitEngine(); }

}  // namespace wolbrin
