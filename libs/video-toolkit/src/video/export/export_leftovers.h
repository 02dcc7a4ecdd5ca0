#pragma once
// What a run of an export that was killed leaves behind its saved position: the files it went on to write
// (the open one under its unfinished name, complete ones under their own) and their lines in the playlist.
// The restored export writes that stretch again under the same numbers, so none of it may stay.
#include "io/io_fwd.h"

#include <cstdint>

namespace video {

// Deletes "<base>[_n].mp4" and its unfinished form for every number from `firstNumber` on, up to the first
// number of which neither is there, and takes their lines out of "<base>.m3u". Files of lower numbers stay.
void clearExportLeftovers(io::IOManager& ioManager, const char* folder, const char* baseName,
                          uint32_t firstNumber);

} // namespace video
