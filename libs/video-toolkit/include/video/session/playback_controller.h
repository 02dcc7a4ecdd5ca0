#pragma once
// Replay control of a camera session: position (90 kHz time stamps), speed (percent, 100 normal), stepping
// to the neighbouring key frame and re-positioning after a reconnect. It reports through a list of at most
// four playback listeners.
//
// Threads: the operations on the main thread; the RTP client's state notifications on protocol library
// threads. Listeners are called on the thread that raises the event.
#include "video/session/stream_types.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

struct PlaybackEvent {
    uint32_t kind = 0;   // 0 halted, 1 position, 2 speed, 3 step, 4 replay connected, 5/6 bandwidth
    uint32_t origin = 0; // 0 the controller's own request, 1 what the camera reported
    int64_t value = 0;
};

using PlaybackListener = void (*)(void* context, IPlaybackController* controller, const PlaybackEvent& event);

struct SeekOptions {
    const float* region = nullptr; // x, y, width, height
    uint8_t flags = 0;             // bit 0 exact milliseconds, bit 1 region, bit 2 start position
};

class IPlaybackController : public IVideoSessionListener {
public:
    static constexpr uint32_t kMaxListeners = 4;

    virtual ~IPlaybackController() = default;
    virtual void seek(uint64_t time, const SeekOptions* options) = 0;
    virtual uint64_t getPosition() = 0;
    virtual void setSpeed(int32_t speed) = 0;
    virtual void step(int32_t direction) = 0;
    virtual int32_t getSpeed() = 0;
    virtual bool isHalted() = 0;
    virtual void restore(uint64_t position, int32_t speed) = 0;
    virtual bool hasStartPosition() = 0;
    virtual void setEventMask(uint32_t mask) = 0;
    virtual void update(uint64_t time) = 0;
    // The recording information for the replay timeline, or null.
    virtual IVideoEventInfoProvider* getRecordingInformationProvider() { return nullptr; }
    // The device's export accounts, or null.
    virtual IExportController* getExportController() { return nullptr; }
    // The forensic search in this controller's recording, or null.
    virtual IVcaSearchController* getSearchController() { return nullptr; }
    // The accounts of the export controller, saved with the session's connection state; null without one.
    virtual IExportAccounts* getExportAccounts() { return nullptr; }

    // A handle of the entry, or null when four listeners are present.
    void* addListener(PlaybackListener listener, void* context);
    void removeListener(void* handle);
    uint32_t listenerCount() const { return listenerCount_; }

protected:
    void notify(const PlaybackEvent& event);

private:
    struct Entry {
        PlaybackListener listener = nullptr;
        void* context = nullptr;
    };
    Entry listeners_[kMaxListeners];
    uint32_t listenerCount_ = 0;
};

} // namespace video
