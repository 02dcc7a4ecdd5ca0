#pragma once
// Decoder back ends and their sessions: what the decoder manager registers and what a decoder submits its
// encoded frames to. A session hands decoded pictures to the frame sink given with each submission.
#include "utils/utils_fwd.h"
#include "video/deencap/encoded_frame.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video {

// Events a decoder raises to its owner.
enum : uint32_t {
    kDecoderEventNoBackendAccepted = 0,
    kDecoderEventLargePicture = 1,
    kDecoderEventKeyFrameWanted = 2,
    kDecoderEventNoFrame = 3,
    kDecoderEventFrameAgain = 4,
    kDecoderEventCodecUnsupported = 5,
};
using DecoderEventCallback = void (*)(uint32_t event, void* userData);

// Results of a submission.
enum : uint32_t { kDecodeAccepted = 0, kDecodeNotDecoded = 1, kDecodeError = 2 };

struct DecoderCapabilities {
    struct Codec {
        uint8_t decodable = 0;
        uint8_t largePictures = 0; // pictures whose longer side exceeds 720 pixels
        int32_t limits[4] = {-1, -1, -1, -1};
    };
    // H.264, H.265, JPEG (EncodedFrameInfo codec - 1).
    Codec codecs[3];
    int32_t maxSessions = -1;
};

// The decoder manager's creation record.
struct DecoderManagerDesc {
    enum : uint8_t { FlagSoftwareDecoding = 1 };
    utils::IHeap* heap = nullptr;
    uint8_t flags = 0;
    // The process's arguments, for the back ends' own options; may be null.
    const utils::CommandLine* commandLine = nullptr;
};

class IDecoderSession {
public:
    virtual ~IDecoderSession() = default;
    virtual uint32_t decodeFrameAsync(const EncodedFrameDescriptor& descriptor,
                                      VideoFramePool* frameSink) = 0;
    virtual void skipFrame(const EncodedFrameDescriptor& descriptor) = 0;
    virtual void flush() = 0;
    virtual void setFlag(bool flag) = 0;
    virtual IDecoderBackend* getBackend() = 0;
};

class IDecoderBackend {
public:
    virtual ~IDecoderBackend() = default;
    // 0 success, 1 failure.
    virtual uint32_t init(const DecoderManagerDesc& desc) = 0;
    virtual void shutdown() = 0;
    virtual bool canDecode(const EncodedFrameDescriptor& descriptor) = 0;
    // 0 with a session in `out`.
    virtual uint32_t createSession(IDecoderSession*& out, const EncodedFrameDescriptor& descriptor,
                                   DecoderEventCallback eventCallback, void* userData) = 0;
    virtual void destroySession(IDecoderSession* session) = 0;
    virtual const char* getName() = 0;
    virtual void update() = 0;
    virtual void suspend() = 0;
    virtual void getCapabilities(DecoderCapabilities& out) = 0;
    virtual uint32_t getSessionCount() = 0;
};

} // namespace video
