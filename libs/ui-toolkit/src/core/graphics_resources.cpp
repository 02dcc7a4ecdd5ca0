#include "ui/graphics_resources.h"

#include "ui/draw_context.h"
#include "utils/assert.h"

namespace {

constexpr float kBaseDpi = 96.0f;

} // namespace

UISize UIGraphicsContext::getBitmapViewSize(UIBitmapHandle bitmap) const {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    getBitmapPixelSize(bitmap, &width, &height);
    return {static_cast<float>(width), static_cast<float>(height)};
}

std::shared_ptr<UIBitmap> UIGraphicsContext::makeUIBitmap(UIBitmapHandle bitmap) {
    if (bitmap == nullptr) {
        return {};
    }
    auto object = std::make_shared<UIBitmap>();
    object->bind(bitmap, this, getBitmapViewSize(bitmap));
    return object;
}

UIBitmapHandle UIGraphicsContext::loadSharedBitmap(const char*, std::uint32_t) {
    return nullptr;
}

UIBitmapHandle UIGraphicsContext::createBitmapFromFile(const char*, std::uint32_t) {
    return nullptr;
}

UIBitmapHandle UIGraphicsContext::createBitmapFromEncodedData(const void*, std::size_t, std::uint32_t) {
    return nullptr;
}

UIBitmapHandle UIGraphicsContext::createBitmapFromPixels(std::uint32_t, std::uint32_t, std::uint32_t,
                                                         const std::uint32_t*, float, float) {
    return nullptr;
}

void UIGraphicsContext::drawBitmap(UIBitmapHandle, const UIRect&, float, const UIRect&, std::uint32_t,
                                   UIDrawContext*) {}

void UIGraphicsContext::drawRenderImage(int, std::uint32_t, std::uint32_t, const UIRect&, float,
                                        const UIRect&, std::uint32_t, UIDrawContext*) {}

bool UIGraphicsContext::encodeBitmap(UIBitmapHandle, io::IWriteStream*, std::int32_t) {
    return false;
}

UIBitmap::~UIBitmap() {
    if (graphicsContext_ != nullptr) {
        graphicsContext_->releaseBitmap(handle_);
    }
}

void UIBitmap::bind(UIBitmapHandle handle, UIGraphicsContext* graphicsContext, UISize size) {
    KV_CHECK_MSG(handle_ == nullptr && handle != nullptr, "!handle && bitmap");
    handle_ = handle;
    graphicsContext_ = graphicsContext;
    size_ = size;
}

void UIBitmap::setDpi(float dpiX, float dpiY) {
    if (handle_ == nullptr || graphicsContext_ == nullptr) {
        return;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    graphicsContext_->getBitmapPixelSize(handle_, &width, &height);
    size_ = {static_cast<float>(width) * kBaseDpi / dpiX, static_cast<float>(height) * kBaseDpi / dpiY};
}

UIPolygon::~UIPolygon() {
    if (drawContext_ != nullptr) {
        drawContext_->releasePolygon(handle_);
    }
}

void UIPolygon::bind(UIPolygonHandle handle, UIDrawContext* drawContext) {
    handle_ = handle;
    drawContext_ = drawContext;
}

UISurfaceCache::~UISurfaceCache() {
    if (drawContext_ != nullptr) {
        drawContext_->releaseSurface(surface_);
    }
}

void UISurfaceCache::bind(UISurfaceHandle surface, UIDrawContext* drawContext, UISize viewSize) {
    surface_ = surface;
    drawContext_ = drawContext;
    viewSize_ = viewSize;
}

std::shared_ptr<UIBitmap> UISurfaceCache::createBitmap(UIGraphicsContext* graphicsContext) {
    const UIBitmapHandle handle = graphicsContext->createBitmapFromRenderImage(surface_);
    if (handle == nullptr) {
        return {};
    }
    std::shared_ptr<UIBitmap> bitmap = graphicsContext->makeUIBitmap(handle);
    if (bitmap != nullptr && drawContext_ != nullptr) {
        const float dpi = drawContext_->getScale() * kBaseDpi;
        bitmap->setDpi(dpi, dpi);
    }
    return bitmap;
}
