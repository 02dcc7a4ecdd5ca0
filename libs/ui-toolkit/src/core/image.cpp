#include "ui/image.h"

namespace ui {

namespace {

UIGraphicsContext* imageGraphicsContext = nullptr;

} // namespace

void UIImage::setGraphicsContext(UIGraphicsContext* context) {
    imageGraphicsContext = context;
}

UIGraphicsContext* UIImage::graphicsContext() {
    return imageGraphicsContext;
}

bool UIImage::adopt(UIBitmapHandle handle) {
    reset();
    x0 = 0;
    y0 = 0;
    x1 = 1;
    y1 = 1;
    if (handle == nullptr) {
        return false;
    }
    bitmap_ = imageGraphicsContext->makeUIBitmap(handle);
    handle_ = handle;
    return true;
}

bool UIImage::loadNamed(const char* name, uint32_t options) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return imageGraphicsContext != nullptr && adopt(imageGraphicsContext->loadSharedBitmap(name, options));
}

bool UIImage::loadFromFile(const char* path, uint32_t options) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return imageGraphicsContext != nullptr &&
           adopt(imageGraphicsContext->createBitmapFromFile(path, options));
}

bool UIImage::loadFromEncodedData(const void* data, std::size_t size, uint32_t options) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return imageGraphicsContext != nullptr &&
           adopt(imageGraphicsContext->createBitmapFromEncodedData(data, size, options));
}

bool UIImage::createFromPixels(uint32_t width, uint32_t height, uint32_t rowPitch, const uint32_t* pixels,
                               float dpiX, float dpiY) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (imageGraphicsContext == nullptr ||
        !adopt(imageGraphicsContext->createBitmapFromPixels(width, height, rowPitch, pixels, dpiX, dpiY))) {
        return false;
    }
    bitmap_->setDpi(dpiX, dpiY);
    return true;
}

void UIImage::assignBitmap(std::shared_ptr<UIBitmap> bitmap) {
    KV_ASSERT_OWNER_THREAD(thread_);
    adopt(nullptr);
    bitmap_ = std::move(bitmap);
    handle_ = bitmap_ != nullptr ? bitmap_->handle() : nullptr;
}

void UIImage::reset() {
    KV_ASSERT_OWNER_THREAD(thread_);
    bitmap_.reset();
    handle_ = nullptr;
}

UIRect UIImage::getPixelRect() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (bitmap_ == nullptr || bitmap_->graphicsContext() == nullptr) {
        return UIRect{};
    }
    uint32_t width = 0;
    uint32_t height = 0;
    bitmap_->graphicsContext()->getBitmapPixelSize(handle_, &width, &height);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    return UIRect{y0 * h, x0 * w, y1 * h, x1 * w};
}

bool UIImage::encode(io::IWriteStream* output, int32_t format) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!isValid() || bitmap_ == nullptr || bitmap_->graphicsContext() == nullptr) {
        return false;
    }
    return bitmap_->graphicsContext()->encodeBitmap(handle_, output, format);
}

} // namespace ui
