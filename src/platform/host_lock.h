// Locks between programs on the host's files: the record databases are
// locked so that two programs never change one at the same time, and no
// program reads one while another changes it.
//
// These are the host's record locks on the whole file (fcntl F_SETLK). They
// belong to the process: two handles of one process never exclude each
// other, and closing any handle of the file in the process releases the
// process's lock on it. What they give in return is the holder's process id
// (F_GETLK), which a refusal can name.
#pragma once

#include <cstdint>

#include "platform/host_error.h"

namespace wolbrin {

// Takes a shared (exclusive false: the handle must be open for reading) or
// exclusive (open for writing) lock on the whole file of handle, without
// waiting. 0 when it is held; kHostLocked when another process holds a lock
// that excludes it, with that process's id in holder (0 when the host does
// not tell, or the holder let go meanwhile). A file the host cannot lock
// (no lock support, as on some network file systems) gives 0: nothing is
// locked then.
int lockHostFile(int handle, bool exclusive, std::int64_t& holder);

}  // namespace wolbrin
