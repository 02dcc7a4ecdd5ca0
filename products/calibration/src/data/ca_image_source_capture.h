#pragma once
// Records a camera's RTP stream into a capture file: the packets of each completed frame are written with
// one write, starting at the first key frame, and the frame index follows when the recording finishes (by
// finish, stop, or when the next frame would reach the size limit). writePacket runs on the stream's
// thread, everything else on the main thread; a recursive lock serialises them.

#include "data/ca_capture_format.h"
#include "sys/mutex.h"
#include "utils/memory.h"
#include "video/video_fwd.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CaCaptureRecorderStatus {
    uint64_t bytesWritten = 0;
    uint64_t sizeLimit = 0;
    uint64_t duration = 0; // 90 kHz ticks between the first and the last frame
    int32_t framesSinceKeyFrame = -1;
    uint8_t recording = 0;
};

class CaImageSourceCapture : public utils::HeapObject {
public:
    static constexpr uint64_t kFrameBufferSize = 4194304;
    static constexpr size_t kReservedEntries = 36000;

    static CaImageSourceCapture* create(utils::IHeap* heap, const char* path, uint64_t sizeLimit);
    static void destroy(CaImageSourceCapture* capture);

    CaImageSourceCapture(utils::IHeap* heap, const char* path, uint64_t sizeLimit);
    ~CaImageSourceCapture() override;

    // Finishes an open file, then creates the path anew. False when it cannot be created.
    bool start();
    void writePacket(const uint8_t* packet, uint64_t length);
    // Writes the index and the final header and closes the file; the counters and the index stay.
    void finish();
    // Finishes an open file and forgets the recording.
    bool stop();
    bool isRecording() const;
    CaCaptureRecorderStatus getStatus() const;
    const std::string& path() const { return path_; }

private:
    void storeFrame(const CaCaptureEntry& entry);
    void resetCounters();
    void closeFailed();

    video::RTPDeencapsultor* deencapsulator_ = nullptr;
    std::vector<uint8_t> frameBuffer_;
    std::vector<CaCaptureEntry> index_;
    std::string path_;
    std::FILE* file_ = nullptr;
    mutable sys::Mutex lock_{"CaImageSourceCapture"};
    uint32_t bytesWritten_ = 0;
    int32_t framesSinceKeyFrame_ = -1;
    bool keyFrameSeen_ = false;
    uint64_t sizeLimit_ = 0;
};
