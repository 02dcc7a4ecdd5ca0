#pragma once

#include "io/io_fwd.h"
#include "ui/graphics_types.h"
#include "ui/ui_fwd.h"
#include "ui/ui_rect.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Shared holders of the drawing resources that the contexts own: a resource lives as long as any view,
// cache or screen refers to it and goes back to its context exactly once, when the last reference goes.
// Created unbound inside a shared pointer, bound once, released once.
//
// Thread: main thread only (the contexts they call back are not thread-safe), the last reference included.

// What the resource holders need of the graphics context (bitmaps and their images).
class UIGraphicsContext {
public:
    virtual ~UIGraphicsContext() = default;

    virtual void releaseBitmap(UIBitmapHandle bitmap) = 0;
    virtual void getBitmapPixelSize(UIBitmapHandle bitmap, std::uint32_t* width,
                                    std::uint32_t* height) const = 0;
    // Null when the surface has no image.
    virtual UIBitmapHandle createBitmapFromRenderImage(UISurfaceHandle surface) = 0;
    // The bitmap's size in view units; the default is its pixel size.
    virtual UISize getBitmapViewSize(UIBitmapHandle bitmap) const;
    // Empty for a null handle; otherwise a bound bitmap of the handle's own size in view units.
    std::shared_ptr<UIBitmap> makeUIBitmap(UIBitmapHandle bitmap);

    // Image loading, for UIImage. Each answers null when nothing could be decoded; a context that loads no
    // images keeps these defaults. Options bit 0 picks the file variant for the current display scale.
    static constexpr std::uint32_t kLoadScaledVariant = 1;
    // A bitmap shared by resource name; a name without extension gets ".png".
    virtual UIBitmapHandle loadSharedBitmap(const char* name, std::uint32_t options);
    virtual UIBitmapHandle createBitmapFromFile(const char* path, std::uint32_t options);
    // kind: 0 automatic, 1 PNG, 2 JPEG.
    virtual UIBitmapHandle createBitmapFromEncodedData(const void* data, std::size_t size,
                                                       std::uint32_t kind);
    // 32-bit pixels; the bitmap's size in view units is its pixel size x 96 / dpi.
    virtual UIBitmapHandle createBitmapFromPixels(std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t rowPitch, const std::uint32_t* pixels,
                                                  float dpiX, float dpiY);
    // Drawing flags: pixel exact (no filtering), flipped source.
    static constexpr std::uint32_t kDrawPixelExact = 1;
    static constexpr std::uint32_t kDrawFlipped = 2;
    // Draws the bitmap (normalised source rectangle; flags as above) into the destination when it is
    // visible; the alpha is final. The default draws nothing.
    virtual void drawBitmap(UIBitmapHandle bitmap, const UIRect& destination, float alpha,
                            const UIRect& source, std::uint32_t flags, UIDrawContext* drawContext);
    // Frees the images wrapped for single draws (drawRenderImage); called after every frame.
    virtual void purgeReleasedImages() {}
    // Draws a render image (normalised source rectangle) into the destination when it is visible; the
    // default draws nothing.
    virtual void drawRenderImage(int image, std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                                 const UIRect& source, float alpha, const UIRect& destination,
                                 std::uint32_t flags, UIDrawContext* drawContext);
    // Encodes the bitmap into the output in the context's format `format`; false when it has no pixels.
    virtual bool encodeBitmap(UIBitmapHandle bitmap, io::IWriteStream* output, std::int32_t format);
};

class UIBitmap : public std::enable_shared_from_this<UIBitmap> {
public:
    UIBitmap() = default;
    ~UIBitmap();
    UIBitmap(const UIBitmap&) = delete;
    UIBitmap& operator=(const UIBitmap&) = delete;

    // Fatal when already bound or when the handle is null.
    void bind(UIBitmapHandle handle, UIGraphicsContext* graphicsContext, UISize size);
    // size := pixel size x 96 / dpi; nothing without a handle.
    void setDpi(float dpiX, float dpiY);
    void setSize(UISize size) { size_ = size; }

    UIBitmapHandle handle() const { return handle_; }
    UIGraphicsContext* graphicsContext() const { return graphicsContext_; }
    UISize size() const { return size_; }

private:
    UIBitmapHandle handle_ = nullptr;
    UIGraphicsContext* graphicsContext_ = nullptr;
    UISize size_;
};

class UIPolygon : public std::enable_shared_from_this<UIPolygon> {
public:
    UIPolygon() = default;
    ~UIPolygon();
    UIPolygon(const UIPolygon&) = delete;
    UIPolygon& operator=(const UIPolygon&) = delete;

    void bind(UIPolygonHandle handle, UIDrawContext* drawContext);
    UIPolygonHandle handle() const { return handle_; }
    UIDrawContext* drawContext() const { return drawContext_; }

private:
    UIPolygonHandle handle_ = nullptr;
    UIDrawContext* drawContext_ = nullptr;
};

class UISurfaceCache : public std::enable_shared_from_this<UISurfaceCache> {
public:
    UISurfaceCache() = default;
    ~UISurfaceCache();
    UISurfaceCache(const UISurfaceCache&) = delete;
    UISurfaceCache& operator=(const UISurfaceCache&) = delete;

    void bind(UISurfaceHandle surface, UIDrawContext* drawContext, UISize viewSize);
    // A bitmap of the surface's image whose size is its pixel size over the drawing context's scale; empty
    // when the graphics context cannot make one.
    std::shared_ptr<UIBitmap> createBitmap(UIGraphicsContext* graphicsContext);

    UISize viewSize() const { return viewSize_; }
    UISurfaceHandle surface() const { return surface_; }
    UIDrawContext* drawContext() const { return drawContext_; }

private:
    UISize viewSize_;
    UISurfaceHandle surface_ = nullptr;
    UIDrawContext* drawContext_ = nullptr;
};
