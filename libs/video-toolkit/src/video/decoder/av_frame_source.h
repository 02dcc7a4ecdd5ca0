#pragma once
// The decoding layer under the decoder back end: one libavcodec decoder with a thread of its own per
// session. Encoded frames are copied into packets (length-prefixed units become an Annex B stream, with the
// parameter sets in front of key frames) whose pts is the caller's user value; the thread decodes them in
// order and hands each picture, tagged with the user value of its frame, to the picture callback.
//
// Threads: addFrame from the packet thread; both callbacks on the decode thread; after the destructor
// returns no callback runs.
#include "decode_pace.h"
#include "video/deencap/encoded_frame.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace sys {
struct Thread;
}

namespace video {

// A decoded 4:2:0 picture: planes of the visible area, Cb then Cr.
struct SourcePicture {
    uint64_t userValue = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sampleAspectX = 0; // 0 when unknown
    uint32_t sampleAspectY = 0;
    const uint8_t* planes[3] = {};
    uint32_t pitches[3] = {};
    uint32_t pictureType = 0; // PictureType bits
    bool bt709 = false;
    bool fullRange = false;
    bool corrupt = false;
    // The decoded picture the planes lie in, for retainSourcePicture during the picture callback.
    void* owner = nullptr;
};

// Keeps the planes of a picture readable and unchanged past its callback: a holder, or null when out of
// memory. Each holder goes back once through releaseSourcePicture, on any thread.
void* retainSourcePicture(void* owner);
void releaseSourcePicture(void* holder);

struct SourceCallbacks {
    void* context = nullptr;
    void (*needsKeyFrame)(void* context) = nullptr;
    void (*picture)(void* context, const SourcePicture& picture) = nullptr;
    // Microseconds of a steady clock, to time the decoding (null: the system's steady clock).
    uint64_t (*nowUs)(void* context) = nullptr;
};

struct SourceFrame {
    uint32_t codecKind = 0; // CodecKind
    uint32_t pictureType = 0;
    uint64_t userValue = 0;
    uint32_t rtpTimestamp = 0; // 90 kHz
    bool discontinuity = false;
    // A leading picture that refers to pictures before its key frame (FlagSkippableLeading).
    bool leading = false;
    // Coded width times height (0 when unknown): large pictures decode on several threads.
    uint64_t pixels = 0;
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    // Parameter sets to put in front of a key frame (may be null).
    const EncodedFrameDescriptor::ParameterSet* parameterSets = nullptr;
};

class AvFrameSource {
public:
    // Frames waiting for the decode thread. A full queue holds addFrame back until the decoder takes one; a
    // decoder that takes none for kQueueRoomWait is stuck, and the frame is refused.
    static constexpr size_t kMaxQueuedFrames = 32;
    static constexpr std::chrono::milliseconds kQueueRoomWait{5000};
    // One thread decodes a picture as soon as its frame comes. Pictures of this size or more (4K and the
    // like) decode on libavcodec's frame and slice threads, from a key frame where decoding starts afresh
    // (the first, or one after a break): frame threads hold back a picture per thread beyond the first, so
    // their number is kept small for the live view.
    static constexpr uint64_t kThreadedPixels = 3840ull * 2160 / 2;
    static constexpr uint32_t kMaxDecodeThreads = 4;
    // A decoder that falls behind its stream (DecodePace) while frames wait for it goes over to frame and
    // slice threads at the next key frame, whatever the picture size. The old decoder is kept for that key
    // frame's leading pictures (they refer to pictures only it holds), so that none is lost. A caller that
    // hands over one frame at a time and waits for its picture gains nothing from frame threads.
    //
    // Frame threads give out a picture only when later frames come. When no frame comes for kInputPause
    // (a paused or stopped stream, a caller waiting for the picture of its last frame), they give out what
    // they hold and a decoder on one thread takes over: before the next frame, unless that is a key frame,
    // it decodes the frames since the last key frame again (kept for that, at most kMaxKeptFrames) for
    // their references, without giving out their pictures a second time.
    static constexpr std::chrono::milliseconds kInputPause{200};
    static constexpr size_t kMaxKeptFrames = 300;

    explicit AvFrameSource(const SourceCallbacks& callbacks);
    ~AvFrameSource();
    AvFrameSource(const AvFrameSource&) = delete;
    AvFrameSource& operator=(const AvFrameSource&) = delete;

    // False when the thread could not start.
    bool started() const { return thread_ != nullptr; }
    // True when the frame was queued (its bytes copied); waits while the queue is full.
    bool addFrame(const SourceFrame& frame);
    // Threads of the open decoder (0 before the first frame), and whether they decode whole frames side by
    // side (which holds back a picture per thread beyond the first).
    uint32_t decodeThreads() const { return threads_.load(); }
    bool frameThreads() const { return frameThreads_.load(); }

private:
    struct Queued {
        AVPacket* packet;
        uint32_t codecKind;
        uint32_t pictureType;
        bool discontinuity;
        bool leading;
        uint64_t pixels;
        uint32_t rtpTimestamp;
    };
    static void threadEntry(void* self);
    void run();
    void decode(const Queued& item);
    struct Threading {
        uint32_t threads = 1;
        bool frames = false;
    };
    AVCodecContext* makeCodec(uint32_t codecKind, Threading threading) const;
    bool openCodec(uint32_t codecKind, Threading threading);
    void noteThreading(Threading threading);
    Threading threadingFor(const Queued& item) const;
    void closeCodec();
    // The decoder goes over to `threading` at a key frame that follows without a break: the old one decodes
    // that key frame and its leading pictures too.
    bool handOver(const Queued& item, Threading threading);
    // Gives out the old decoder's last pictures and closes it.
    void finishHandover();
    // The open decoder took `item`: counts the picture it owes and keeps the frame for a rebuild.
    void noteSent(const Queued& item);
    void dropKept();
    // Decode thread, under mutex_: frame threads owe pictures that only a pause hands out.
    bool holdsPictures() const;
    // The input paused: the held pictures go out and a decoder on one thread takes over.
    void releaseHeldPictures();
    // The decoder that took over after a pause decodes the kept frames again (their pictures not given out).
    void rebuildReferences();
    bool alreadyGivenOut(int64_t pts) const;
    void deliver(AVFrame* frame);
    // frame_ came from `from`: false when it is not to be given out (a duplicate, or given out before).
    bool takeReceived(const AVCodecContext* from);
    // Hands out every picture `codec` has ready (the open decoder's by default).
    void receivePictures(AVCodecContext* codec = nullptr);
    // Closes the open decoder, giving out the pictures it still holds only once it is closed: a frame
    // thread that finished a picture hands it over through libavcodec's atomics alone, which leave no
    // ordering a sanitizer sees, while the close joins its threads, after which none touches a picture.
    void closeGivingOut();
    void reportNeedsKeyFrame();
    uint64_t nowUs() const;

    SourceCallbacks callbacks_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::deque<Queued> queue_;
    bool stopping_ = false;
    sys::Thread* thread_ = nullptr;
    std::atomic<uint32_t> threads_{0};
    std::atomic<bool> frameThreads_{false};

    // Decode thread only.
    DecodePace pace_;
    // The time the current frame's pictures spent with their receiver: no share of the decoder's pace.
    uint64_t handOutUs_ = 0;
    AVCodecContext* codec_ = nullptr;
    // The decoder replaced at a key frame, until that key frame's leading pictures are decoded; the new one's
    // picture of that key frame (the old one gives it in order) is dropped.
    AVCodecContext* previous_ = nullptr;
    int64_t duplicatePts_ = 0;
    bool dropDuplicate_ = false;
    // Frames waiting behind the one being decoded, when it was taken.
    size_t backlog_ = 0;
    // Pictures the open decoder owes for frames it took (counted on frame threads).
    uint32_t owed_ = 0;
    // The frames the open decoder took since its last key frame, while on frame threads; keptWhole_ is false
    // when they do not reach back to a key frame (or were too many).
    std::vector<AVPacket*> kept_;
    bool keptWhole_ = false;
    // Set when a decoder on one thread replaced frame threads at a pause and has not seen the kept frames.
    bool rebuild_ = false;
    // Presentation values of the pictures a rebuild decodes again: given out before, dropped.
    std::vector<int64_t> givenOut_;
    uint32_t codecKind_ = 0;
    AVFrame* frame_ = nullptr;
    // Pictures a decoder gave out as it drained, until it is closed.
    std::vector<AVFrame*> drained_;
    AVFrame* converted_ = nullptr;
    SwsContext* scaler_ = nullptr;
};

} // namespace video
