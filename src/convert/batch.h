// The batch command line of the conversions:
//
//   wolbrin import articles|addresses|entries|unielektro|datanorm|datapreis SRC DIR [options]
//   wolbrin export articles|addresses|entries DIR DEST [options]
//
// Names are used as the shell gives them (no code page conversion); the base
// names Artik_4, Debito_4, Erfass_4.PTX and Erfass_4.PTK are put behind DIR.
#pragma once

namespace wolbrin {

// The usage lines of the two subcommands (for the program's help text).
extern const char* const kBatchUsage;

// argv[1] is "import" or "export". Returns the exit status: 0 done, 1 a
// conversion message, 2 wrong arguments or an existing target without
// --existing, 3 done but store operations failed, or the number of a file
// error that ended the run.
int runBatchConversion(int argc, char** argv);

}  // namespace wolbrin
