#pragma once

// Conversion and blit processors of the GPU image processing framework. The conversion processor turns YUV
// frames (NV12, YUY2, luma with interleaved chroma, or Y, Cb and Cr each in an R8 image) into RGB with a
// selectable colour matrix, or draws a focus-peaking view of the frame; the blit processor copies a rectangle
// of an RGB image. Each job is one quad; the shaders ("nv12_to_rgb", "planar_to_rgb", "yuy2_to_rgb",
// "focuspeeking_nv12", "focuspeeking_yuv", "focuspeeking_rgb", "blit_rgba") come from the shader libraries
// and read the bindings and constant blocks described below.
//
// Threads: main thread only, like the framework.

#include "gfx/image_processing.h"

#include <cstdint>

namespace gfx {

// Colour matrix selectors; any value not listed selects BT.709 limited range.
enum class EYuvMatrix : std::uint32_t {
    Bt601Limited = 1,
    Bt601Full = 2,
    Bt709Full = 4,
    Bt709Limited = 5,
};

struct ConvertInput {
    ResourceHandle planes[3]; // plane 0 required; unused planes 0
    ImageProcessingRect source;
    std::uint32_t linearFilter = 0; // non-zero: linear filtering
    std::uint32_t colorMatrix = 0;  // EYuvMatrix
};

struct FocusPeakingColor {
    float r = 0, g = 0, b = 0;
};

struct BlitInput {
    ResourceHandle image;
    ResourceHandle secondImage; // 0 for none
    ImageProcessingRect source;
    std::uint32_t filter = 0; // 1: linear, else point
};

// Rows R, G and B of (Y, Cb, Cr, 1) after the chroma adjustment, as the shaders receive them.
struct YuvMatrixRows {
    float rows[3][4];
};
const YuvMatrixRows& yuvMatrixRows(std::uint32_t selector);

// Constant block of a conversion job (96 bytes) and of a focus-peaking job (112 bytes).
struct ConvertConstants {
    float sourceRect[4]; // texture coordinates x0, y0, x1, y1
    float chroma[4];     // scale, scale, offset, offset
    float matrix[3][4];  // R, G, B rows
    float pixelWidth[4]; // 2 / W, 1 / W, 0, 0
};
static_assert(sizeof(ConvertConstants) == 96);
struct FocusPeakingConstants {
    float sourceRect[4];
    float chroma[4];
    float matrix[3][4];
    float color[4];     // r, g, b, 1
    float pixelSize[4]; // 1 / W, 1 / H, 0, 0
};
static_assert(sizeof(FocusPeakingConstants) == 112);

class ImageProcessingConvert {
public:
    virtual ~ImageProcessingConvert() = default;
    // kImageProcessingNoJob (also written to `job`) when all 64 records are taken.
    virtual ImageProcessingJobId createConvertJob(ImageProcessingJobId& job, const ConvertInput& input) = 0;
    virtual ImageProcessingJobId createFocusPeakingJob(ImageProcessingJobId& job, const ConvertInput& input,
                                                       const FocusPeakingColor& color) = 0;
    virtual utils::IHeap* heap() const = 0;
};

class ImageProcessingBlit {
public:
    virtual ~ImageProcessingBlit() = default;
    virtual ImageProcessingJobId createBlitJob(ImageProcessingJobId& job, const BlitInput& input) = 0;
    virtual utils::IHeap* heap() const = 0;
};

ImageProcessingConvert* createImageProcessingConvertRHI(utils::IHeap* heap, ImageProcessing* framework);
ImageProcessingBlit* createImageProcessingBlitRHI(utils::IHeap* heap, ImageProcessing* framework);
void destroyImageProcessingConvert(ImageProcessingConvert* processor);
void destroyImageProcessingBlit(ImageProcessingBlit* processor);

// Texture-coordinate rectangle of a source rectangle in an image of w × h: the whole image when the rectangle
// is reversed.
void imageProcessingSourceRect(const ImageProcessingRect& rect, float w, float h, float out[4]);

} // namespace gfx
