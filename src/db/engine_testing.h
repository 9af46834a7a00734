// For tests that simulate the end of a process: forget every open database
// and the pool without writing or closing anything, as if the program had
// stopped dead. The engine is left uninitialized. File handles of the
// current FileSystem are left as they are (a MemoryHostFileSystem keeps them).
#pragma once

namespace wolbrin {

void abandonEngineState();

}  // namespace wolbrin
