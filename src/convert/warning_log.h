// The warning log of a supplier import: NAME.log beside the source (the
// source's name with its last extension replaced), in UTF-8, for the
// full-screen program, which cannot show a long list of warnings itself.
#pragma once

#include <string>

#include "convert/conversions.h"

namespace wolbrin {

// The host name of the log of a source (host name).
std::string warningLogName(const std::string& sourceHostName);

// The lines of the log: what the file was, the counts, then every warning
// kept and the number of those dropped.
std::string warningLogText(const ConversionOutcome& out);

// Writes the log of out's source (put in place whole or not at all); the
// text-file error number, 0 on success.
int writeWarningLog(const ConversionOutcome& out, std::string& logName);

// The message box text (code page 437) naming the count and the log's name,
// or the error number when the log could not be written.
std::string warningLogNotice(const ConversionOutcome& out, const std::string& logName,
                             int writeError);

}  // namespace wolbrin
