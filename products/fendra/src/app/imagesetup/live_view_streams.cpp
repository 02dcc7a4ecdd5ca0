#include "imagesetup/live_view_streams.h"

#include "video/session/stream_types.h"

LiveViewStreamChoice::LiveViewStreamChoice(int32_t liveStreamKind)
    : current_(liveStreamKind == 1 ? Jpeg : Video), selected_(current_) {}

bool LiveViewStreamChoice::choose(Kind kind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    selected_ = kind;
    if (kind == current_) {
        return false;
    }
    current_ = kind;
    return true;
}

bool LiveViewStreamChoice::onStatus(const video::VideoStatusEvent& status, std::vector<Kind>* offered) {
    KV_ASSERT_OWNER_THREAD(thread_);
    switch (status.kind) {
    case kStatusStreamsOffered:
    case kStatusStreamsChanged:
        if (status.info0 != 0 && offered != nullptr) {
            offered->clear();
            if ((status.info0 & 2u) != 0) {
                offered->push_back(Video);
            }
            if ((status.info0 & 1u) != 0) {
                offered->push_back(Jpeg);
            }
        }
        return false;
    case kStatusResolutionUnsupported:
    case kStatusCodecUnsupported:
        if (current_ != Video) {
            return false;
        }
        current_ = Jpeg;
        return true;
    default:
        return false;
    }
}
