#pragma once

#include "ui/graphics_resources.h"
#include "ui/image.h"

#include <map>
#include <memory>

namespace testing_support {

// A graphics context whose bitmaps are only sizes: image() makes a UIImage of a bitmap with the given pixel
// size; releases are counted.
class SizedBitmaps final : public UIGraphicsContext {
public:
    void releaseBitmap(UIBitmapHandle bitmap) override {
        sizes_.erase(bitmap);
        ++released;
    }
    void getBitmapPixelSize(UIBitmapHandle bitmap, std::uint32_t* width,
                            std::uint32_t* height) const override {
        const auto found = sizes_.find(bitmap);
        *width = found != sizes_.end() ? found->second.first : 0;
        *height = found != sizes_.end() ? found->second.second : 0;
    }
    UIBitmapHandle createBitmapFromRenderImage(UISurfaceHandle) override { return nullptr; }

    ui::UIImage image(std::uint32_t width, std::uint32_t height) {
        auto handle = reinterpret_cast<UIBitmapHandle>(++next_);
        sizes_[handle] = {width, height};
        ui::UIImage image;
        image.assignBitmap(makeUIBitmap(handle));
        return image;
    }

    int released = 0;

private:
    std::map<UIBitmapHandle, std::pair<std::uint32_t, std::uint32_t>> sizes_;
    std::uintptr_t next_ = 0;
};

} // namespace testing_support
