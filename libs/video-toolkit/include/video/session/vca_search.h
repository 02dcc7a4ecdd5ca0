#pragma once
// The video-analytics side of a camera session: forensic searches in the camera's recording (the camera
// searches its stored analytics data and reports progress and found events to one callback on the main
// thread) and the receiver of the live analytics stream (RTP payload type 98).
//
// Threads: the search operations and the callback on the main thread; answers and messages arrive on
// protocol library threads and reach the main thread as posted copies. The frame handler's packets on the
// receive thread.
#include "video/session/stream_types.h"

#include <cstdint>

namespace video {

// One found event: 90 kHz time stamps since 2000-01-01, and the camera's own fields passed through.
struct ForensicSearchResult {
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t id = 0;
    uint8_t extra[4] = {};
    uint8_t count = 0;
    uint8_t type = 0;
    uint8_t reserved[2] = {};
};
static_assert(sizeof(ForensicSearchResult) == 32);

// Bits of ForensicSearchEventReport::flags.
inline constexpr uint32_t kSearchStarted = 0x1;
inline constexpr uint32_t kSearchFinished = 0x2;
inline constexpr uint32_t kSearchValue = 0x4;

struct ForensicSearchEventReport {
    uint32_t searchId = 0;
    uint32_t resultCount = 0;
    ForensicSearchResult* results = nullptr; // valid during the callback only
    uint32_t flags = 0;
    uint32_t position = 0; // seconds since 2000-01-01 searched so far
    float progress = 0;    // 0 to 1
    uint32_t duration = 0; // 90 kHz ticks
    uint32_t value = 0;    // error byte of a start report, or the value of a value report
    uint32_t reserved = 0;
};
static_assert(sizeof(ForensicSearchEventReport) == 40);

using ForensicSearchCallback = void (*)(void* user, const ForensicSearchEventReport& report);

class IVcaSearchController : public IVideoSessionListener {
public:
    virtual ~IVcaSearchController() = default;
    virtual void setCallback(ForensicSearchCallback callback, void* user) = 0;
    // Times in seconds since 2000-01-01 (in either order); kind 1 searches with the camera's kind 4.
    // The search waits for the replay connection when there is none.
    virtual void addSearch(uint32_t timeA, uint32_t timeB, const char* text, uint32_t kind) = 0;
    virtual uint32_t getSearchCount() = 0;
    virtual void cancelSearches() = 0;
};

class IVcaFrameHandler : public IVideoSessionListener {
public:
    virtual ~IVcaFrameHandler() = default;
    // One RTP packet; only payload type 98 is taken.
    virtual void handlePacket(const uint8_t* packet, uint32_t size) = 0;
};

} // namespace video
