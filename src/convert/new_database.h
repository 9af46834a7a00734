// An import whose database is not there yet: the face is asked whether to
// make an empty one (the full-screen program's question), and a face that
// does not ask gets the way to one in the cause (`wolbrin create`).
#pragma once

#include <cstdint>
#include <string>

#include "convert/conversions.h"

namespace wolbrin {

enum class NewDatabase {
  made,        // the empty database is there now: open it again
  declined,    // the user said no: out.cancelled, the import ends quietly
  notOffered,  // the message stands (its cause may name `wolbrin create`)
  failed,      // could not be made: out.cause says why
};

// After openDatabase found no file of databaseName (the engine's form): only
// when its directory exists, none of NAME.DAT, NAME.IX, NAME.DIA is there,
// the record length is the article's or the address's and the run is no dry
// run, which must not change a byte.
NewDatabase offerNewDatabase(ConversionContext& c, const std::string& databaseName,
                             std::uint16_t recordLength, ConversionOutcome& out);

}  // namespace wolbrin
