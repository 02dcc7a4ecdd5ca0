#pragma once
// Uploads decoded 4:2:0 pictures into frames of a frame scheduler: the luma, Cb and Cr planes each into a
// single-channel image of its own (the chroma ones at half size), read where the decoder left them when its
// owner allows it, else copied into a resource context's staging memory; and describes a frame from its
// encoded frame or from an external picture.
#include "io/jpeg.h"
#include "video/deencap/encoded_frame.h"
#include "video/video_frame.h"

#include <cstdint>

namespace video {

struct FramePlanes {
    enum : uint32_t { PictureKey = 0, PictureP = 1, PictureB = 2 };
    const uint8_t* luma = nullptr;
    const uint8_t* chromaU = nullptr; // Cb
    const uint8_t* chromaV = nullptr; // Cr
    uint32_t lumaPitch = 0;
    uint32_t chromaUPitch = 0;
    uint32_t chromaVPitch = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t pictureType = PictureKey;
    // When given, the planes are uploaded from where they lie instead of being copied: for each plane,
    // retainPlanes(planesOwner) keeps them readable and unchanged and returns a holder (null when it
    // cannot), which goes back through releasePlanes once the upload has read that plane, on the render
    // system's executing thread.
    void* (*retainPlanes)(void* owner) = nullptr;
    void (*releasePlanes)(void* holder) = nullptr;
    void* planesOwner = nullptr;
};

// A picture that did not come through a decoder session (JPEG stills of the JPEG feed).
struct ExternalPictureInfo {
    enum : uint32_t { FlagDiscontinuity = 1 };
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixelAspectX = 1;
    uint32_t pixelAspectY = 1;
    uint32_t flags = 0;
    sys::Time64 localTime = 0;
    uint32_t timestamp = 0;
    FrameMetadata metadata;
};

// Render-system format codes of the chroma image: 6 (two-channel signed) takes chroma offset by 128.
inline constexpr uint32_t kChromaFormatSigned = 6;

// Luma rows of `width` bytes (none when lumaDest is null); when both chroma planes are given, height/2 rows
// of width/2 (U, V) pairs, offset by 128 for kChromaFormatSigned. Vectorised where the processor allows;
// every path gives the same bytes.
void convertYUV420PtoNV12(const FramePlanes& planes, uint8_t* lumaDest, uint32_t lumaDestPitch,
                          uint8_t* chromaDest, uint32_t chromaDestPitch, uint32_t chromaFormat);
// The plain byte-by-byte interleave (the reference of the vectorised paths).
void interleaveChromaPlain(const uint8_t* u, const uint8_t* v, uint8_t* out, uint32_t columns,
                           uint8_t offset);

// A frame from the sink with the planes copied in and its picture fields set, not yet scheduled; null
// when the sink has no frame or its images cannot be written.
VideoFrame* decoderTransferFrameData(VideoFramePool& frameSink, const FramePlanes& planes,
                                     uint64_t frameNumber);
// The same, then described from `info` and scheduled in `mode`.
void decoderTransferFrameData(VideoFramePool& frameSink, const FramePlanes& planes,
                              const ExternalPictureInfo& info, uint32_t mode, uint64_t frameNumber);

void describeFrameFromInfo(VideoFrame& frame, const EncodedFrameInfo& info);
// Planes and description of a decoded 4:2:0 JPEG image (no luma plane when it was not decoded).
void describeJpegPicture(const io::YUVImage& picture, FramePlanes& planes, ExternalPictureInfo& info);

} // namespace video
