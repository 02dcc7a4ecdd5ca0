#pragma once
// A saved connection state: where a camera session was (mode, selection, replay position and speed, its tag
// and export accounts), kept as a tagged archive in memory so that a later session, or the same one after a
// failure, reconnects where it left off. Main thread.
#include "utils/memory.h"

namespace video {

class IVideoConnectionState {
public:
    virtual ~IVideoConnectionState() = default;
};

// An empty state on `heap` (defaultHeap() when null); null only when the heap has no memory.
IVideoConnectionState* createVideoConnectionState(utils::IHeap* heap);
void destroyVideoConnectionState(IVideoConnectionState* state);
// A new state holding the same bytes.
IVideoConnectionState* copyVideoConnectionState(const IVideoConnectionState* state);

} // namespace video
