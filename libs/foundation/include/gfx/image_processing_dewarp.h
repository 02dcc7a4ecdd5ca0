#pragma once

// Fisheye dewarp processor of the GPU image processing framework: virtual PTZ views and 180- and
// 360-degree panoramas cut from one circular fisheye image. A job carries the whole parameter record of one
// view for one frame, lens table included; the shaders "dewarp_vptz", "dewarp_pano180" and "dewarp_pano360"
// compute the mappings below for every output pixel.
//
// Lens tables: the processor keeps one table image and uploads a job's table only when its hash differs
// from the one uploaded last (a hash of 0 always uploads). Jobs of one batch whose tables differ from the
// one the shared image holds in that batch get a table image of their own, so two fisheye cameras in one
// pass each see their own lens.
//
// Threads: main thread only, like the framework.

#include "gfx/image_processing.h"
#include "math/dewarp.h"

#include <cstdint>

namespace gfx {

inline constexpr std::uint32_t kDewarpLensTableSize = math::kDewarpTableSize;

// Entry i: the lens's radius value at the angle i × lens[0] × π / 256 from the optical axis. The video
// display fills it (the forward table of its lens data), so both sides share one record; a hash of 0 forces
// an upload.
using DewarpLensTable = math::DewarpTable;

// The view plane's vectors and the lens block are the video display's own records (math/dewarp.h).
using DewarpVec3 = math::DewarpPlaneVector;
static_assert(sizeof(math::DewarpLens) == 14 * sizeof(float));

struct DewarpVirtualPTZParams {
    ResourceHandle source;
    ResourceHandle secondImage; // kept, not read
    ImageProcessingRect sourceRect;
    float viewWindow[4] = {0, 0, 1, 1}; // s0, t0, s1, t1
    float lens[14] = {};
    DewarpVec3 right;
    DewarpVec3 up;
    DewarpVec3 centre;
    std::uint32_t mountMode = 0; // not read
    DewarpLensTable table;
};

struct DewarpPanoramaParams {
    ResourceHandle source;
    ResourceHandle secondImage; // not read
    ImageProcessingRect sourceRect;
    float viewWindow[4] = {0, 0, 1, 1};
    float lens[4] = {};
    std::uint32_t mountMode = 0; // 0: 180-degree panorama, else 360-degree
    float view[5] = {};          // zoom, horizontal, vertical, signed turn factor, angular span
    DewarpLensTable table;
};

// Constant blocks as the shaders read them.
struct DewarpVirtualPTZConstants {
    float lens[4];    // lens[1], lens[0], lens[2], lens[3]
    float rows[3][4]; // lens[4..6], lens[7..9], lens[10..12], each with 0
    float unit[4];    // 0, 0, 0, 1
    float right[4];   // x, y, z, 1
    float up[4];
    float centre[4];
    float sourceRect[4]; // origin and size in texture coordinates
    float viewWindow[4];
};
static_assert(sizeof(DewarpVirtualPTZConstants) == 160);
struct DewarpPanoramaConstants {
    float lens[4];
    float view[4];
    float span[4]; // view[4], 0, 0, 0
    float sourceRect[4];
    float viewWindow[4];
};
static_assert(sizeof(DewarpPanoramaConstants) == 80);

class ImageProcessingDewarp {
public:
    virtual ~ImageProcessingDewarp() = default;
    virtual ImageProcessingJobId createVirtualPTZJob(ImageProcessingJobId& job,
                                                     const DewarpVirtualPTZParams& params) = 0;
    virtual ImageProcessingJobId createPanoramaJob(ImageProcessingJobId& job,
                                                   const DewarpPanoramaParams& params) = 0;
    // The next job uploads its table whatever its hash.
    virtual void invalidateLensTable() = 0;
    virtual utils::IHeap* heap() const = 0;
};

// Reports missing panorama shaders as internal errors.
ImageProcessingDewarp* createImageProcessingDewarpRHI(utils::IHeap* heap, ImageProcessing* framework);
void destroyImageProcessingDewarp(ImageProcessingDewarp* processor);

// The mappings from a view point (s, t) to a source point (u, v), both 0 to 1 (v across the source
// rectangle), that the shaders reproduce. False where the mapping is undefined (the optical axis of a
// virtual PTZ view).
bool dewarpVirtualPTZMap(const DewarpVirtualPTZParams& params, float s, float t, float& u, float& v);
void dewarpPanorama180Map(const DewarpPanoramaParams& params, float s, float t, float& u, float& v);
void dewarpPanorama360Map(const DewarpPanoramaParams& params, float s, float t, float& u, float& v);

} // namespace gfx
