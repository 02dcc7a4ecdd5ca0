#pragma once
// An image reference: the used region of a bitmap (normalised x0, y0, x1, y1; a fresh reference covers the
// whole bitmap) and a shared owner of the bitmap. Copies share the bitmap, which goes back to its graphics
// context with the last reference. Loads go through the one graphics context the application shell sets
// before the first image is loaded.
//
// Thread: main thread only.

#include "io/io_fwd.h"
#include "sys/thread_checker.h"
#include "ui/graphics_resources.h"
#include "ui/ui_rect.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ui {

class UIImage {
public:
    UIImage() = default;

    // Each load replaces the bitmap and resets the rectangle to the whole bitmap; false (and an empty
    // reference) when no bitmap resulted or no graphics context is set. Options bit 0 asks for the
    // file variant of the display scale.
    bool loadNamed(const char* name, uint32_t options);
    bool loadFromFile(const char* path, uint32_t options);
    bool loadFromEncodedData(const void* data, std::size_t size, uint32_t options);
    // 32-bit pixels; 96 dpi means one pixel per view unit.
    bool createFromPixels(uint32_t width, uint32_t height, uint32_t rowPitch, const uint32_t* pixels,
                          float dpiX, float dpiY);
    void assignBitmap(std::shared_ptr<UIBitmap> bitmap);

    // Copies the rectangle and shares the bitmap (the assignment operator does the same).
    void copyStyleImage(const UIImage& other) { *this = other; }

    void reset();
    bool isValid() const { return handle_ != nullptr; }
    // {y0 x pixel height, x0 x pixel width, y1 x pixel height, x1 x pixel width}; all zero when empty.
    UIRect getPixelRect() const;
    // False when empty, else the graphics context's encoder result.
    bool encode(io::IWriteStream* output, int32_t format) const;

    UIBitmapHandle handle() const { return handle_; }
    const std::shared_ptr<UIBitmap>& bitmap() const { return bitmap_; }

    // The process-wide graphics context of every load; set once by the application shell.
    static void setGraphicsContext(UIGraphicsContext* context);
    static UIGraphicsContext* graphicsContext();

    float x0 = 0;
    float y0 = 0;
    float x1 = 1;
    float y1 = 1;

private:
    bool adopt(UIBitmapHandle handle);

    UIBitmapHandle handle_ = nullptr;
    std::shared_ptr<UIBitmap> bitmap_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
