// The line ends of an ASCII exchange file. These files end their lines with
// CR (a LF behind it belongs to the line end); a file with line feeds and not
// one CR would be read as one long line and lose every record but the first,
// so it is refused before anything is stored, unless the run reads LF as a
// line end (RunOptions::lfLines).
#pragma once

#include <string_view>

#include "convert/conversions.h"
#include "encoding/text_file.h"

namespace wolbrin {

// The line ends to read the source with. False when the import ends here:
// the message `refusal` is shown and out.message and out.cause are set, or a
// read error is in out.ioError. A source that cannot be opened passes (the
// import's own "not found" follows).
bool checkExchangeLineEnds(ConversionContext& c, std::string_view sourceName,
                           ConversionMessageCode refusal, ConversionOutcome& out, LineEnds& ends);

}  // namespace wolbrin
