#pragma once
// Which stream the live view shows: the camera's video or its JPEG pictures. The user's choice (the selected
// kind) is kept apart from what runs (the current kind), which falls back to JPEG once when the camera
// reports that it cannot send the video's resolution or codec.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "video/video_fwd.h"

#include <cstdint>
#include <vector>

class LiveViewStreamChoice {
public:
    enum Kind : int32_t { Video = 0, Jpeg = 1 };

    static constexpr uint32_t kStatusStreamsOffered = 9;
    static constexpr uint32_t kStatusStreamsChanged = 19;
    static constexpr uint32_t kStatusResolutionUnsupported = 21;
    static constexpr uint32_t kStatusCodecUnsupported = 22;

    // The stream kind as the video's stream selection takes it.
    static uint32_t selectionKind(Kind kind) { return kind == Jpeg ? 1u : 2u; }

    // `liveStreamKind` is the user's setting: 1 JPEG, anything else video.
    explicit LiveViewStreamChoice(int32_t liveStreamKind);

    // A new video starts with the user's choice.
    void videoStarted() { current_ = selected_; }
    // The user chose `kind`: true when the running stream must switch to it.
    bool choose(Kind kind);
    // A status of the video: true when the running stream must switch to the current kind. `offered`
    // receives the kinds the camera offers (in the order of the chooser) when the status lists them.
    bool onStatus(const video::VideoStatusEvent& status, std::vector<Kind>* offered);

    Kind current() const { return current_; }
    Kind selected() const { return selected_; }

private:
    Kind current_ = Video;
    Kind selected_ = Video;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
