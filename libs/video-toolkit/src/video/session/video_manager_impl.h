#pragma once
// The video manager's own record (see video/session/video_manager.h). Main thread only.
#include "video/decoder/decoder.h"
#include "video/session/video.h"
#include "video/session/video_feed.h"
#include "video/video_fwd.h"

#include <vector>

namespace video {

struct PendingVideoConnect {
    Video* video = nullptr;
    Device* camera = nullptr;
    Device* route = nullptr;
    IVideoConnectionState* savedState = nullptr; // owned; restored when the video connects
};

struct VideoManager : utils::HeapObject {
    explicit VideoManager(utils::IHeap* heap) : utils::HeapObject(heap) {}

    VideoManagerDesc desc;
    VideoSessionContext sessionContext;
    DecoderManager* decoderManager = nullptr;
    std::vector<Video*> videos;
    std::vector<IVideoSession*> sessions;
    std::vector<PendingVideoConnect> waiting;

    uint32_t streamingCount(const Video* except) const;
    void removeWaiting(const Video* video);
    PendingVideoConnect* findWaiting(const Video* video);
};

IVideoSession* createSession(const VideoSessionContext& context, const StreamDescriptor& descriptor,
                             const StreamSelection& selection);

} // namespace video
