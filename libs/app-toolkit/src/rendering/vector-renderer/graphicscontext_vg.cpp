#include "app/rendering/vector-renderer/graphicscontext_vg.h"

#include "app/rendering/vector-renderer/drawcontext_vg.h"
#include "gfx/render_system.h"
#include "io/io_manager.h"
#include "io/jpeg.h"
#include "io/stream.h"
#include "rendering/vector-renderer/bitmap_names.h"
#include "rendering/vector-renderer/premultiplied_pixels.h"
#include "ui/draw_context.h"
#include "utils/assert.h"
#include "vg/vg.h"
#include "vg_rs/adapter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float kGraphicsBaseDpi = 96.0f;
constexpr std::size_t kGraphicsPendingCapacity = 256;
constexpr std::size_t kGraphicsSharedCapacity = 16;
constexpr std::size_t kGraphicsExtensionChars = 4;
constexpr std::int32_t kGraphicsJpegFormat = 2;
constexpr std::int32_t kGraphicsJpegQuality = 100;
// Image flags of bitmaps, the value the font atlas images carry too: the linear filter mode, RGBA8 (the bit
// value 4 has no effect of its own).
constexpr std::uint32_t kGraphicsImageFlags = vg::ImageFlags::Filter_Mode2 | 4u;
constexpr std::uint32_t kGraphicsMaxImageSide = 65535;

void graphicsCopyExtension(char (&out)[8], const std::string& extension) {
    std::memset(out, 0, sizeof out);
    std::memcpy(out, extension.data(), std::min(extension.size(), kGraphicsExtensionChars));
}

} // namespace

UIGraphicsContextImpl::UIGraphicsContextImpl(vg_rs::Renderer* renderer, UITextContext* textContext,
                                             io::IOManager* ioManager)
    : textContext_(textContext), io_(ioManager), vg_(renderer->context), renderer_(renderer) {
    KV_CHECK(vg_ != nullptr);
    pendingReleases_.reserve(kGraphicsPendingCapacity);
    shared_.reserve(kGraphicsSharedCapacity);
}

UIGraphicsContextImpl::~UIGraphicsContextImpl() {
    for (SharedEntry& entry : shared_) {
        destroyImage(entry.bitmap->vgHandle);
        --cnt_;
        KV_CHECK_MSG(cnt_ >= 0, "_cnt >= 0");
        delete entry.bitmap;
    }
    shared_.clear();
    purgeReleasedImages();
    KV_CHECK_MSG(cnt_ == 0, "_cnt == 0");
}

// ---- lifecycle

void UIGraphicsContextImpl::initialize() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (SharedEntry& entry : shared_) {
        BitmapHandle* h = entry.bitmap;
        KV_CHECK_MSG(!h->vgHandle.isValid(), "!h->vgHandle.isValid()");
        loadResourceInto(h, sharedPath(entry, h->scaleAware, percentage_));
    }
    KV_CHECK_MSG(generation_ == 0,
                 "Initialize was called more than once. Define CACHE_BITMAPS_FOR_CONTEXT_LOSS "
                 "to support context loss.\n");
}

void UIGraphicsContextImpl::uninitialize() {
    KV_ASSERT_OWNER_THREAD(thread_);
    ++generation_;
    for (SharedEntry& entry : shared_) {
        destroyImage(entry.bitmap->vgHandle);
    }
    KV_CHECK_MSG(generation_ == 1, "Uninitialize was called more than once. Define "
                                   "CACHE_BITMAPS_FOR_CONTEXT_LOSS to support context loss.\n");
    purgeReleasedImages();
    KV_CHECK_MSG(cnt_ == 0, "_cnt == 0");
}

void UIGraphicsContextImpl::nextResourceContext() {
    KV_ASSERT_OWNER_THREAD(thread_);
    vg_rs::flushResources();
}

// ---- making bitmaps

BitmapHandle* UIGraphicsContextImpl::newHandle(BitmapHandle::Type type) {
    auto* handle = new BitmapHandle();
    handle->type = type;
    handle->scale = 1.0f;
    return handle;
}

void UIGraphicsContextImpl::freeHandle(BitmapHandle* handle) {
    destroyImage(handle->vgHandle);
    delete handle;
}

vg_rs::ImageHandle UIGraphicsContextImpl::createImage(std::uint32_t width, std::uint32_t height,
                                                      const std::uint8_t* pixels) {
    // Checked before the sizes narrow to the vector context's 16 bits.
    const std::uint32_t limit = std::min(vg_rs::getRendererLimits().maxTextureSize, kGraphicsMaxImageSide);
    if (pixels == nullptr || width == 0 || height == 0 || width > limit || height > limit) {
        return vg_rs::ImageHandle{};
    }
    // Decoded and given pixels are straight alpha; the vector renderer blends premultiplied colours.
    const std::vector<std::uint8_t> premultiplied =
        app::premultipliedPixels(pixels, static_cast<std::size_t>(width) * height);
    return vg_rs::fromVGImage(vg::createImage(vg_, static_cast<std::uint16_t>(width),
                                              static_cast<std::uint16_t>(height), kGraphicsImageFlags,
                                              premultiplied.data()));
}

void UIGraphicsContextImpl::destroyImage(vg_rs::ImageHandle& image) {
    if (image.isValid()) {
        vg_rs::destroyImage(vg_, image);
    }
    image = vg_rs::ImageHandle{};
}

void UIGraphicsContextImpl::decodeIntoHandle(BitmapHandle* handle, const std::uint8_t* data, std::size_t size,
                                             app::BitmapEncoding kind, const app::BitmapMaxSize* maxSize) {
    KV_CHECK_MSG(!handle->vgHandle.isValid(), "!h->vgHandle.isValid()");
    const app::DecodedBitmap decoded = app::decodeBitmap(data, size, kind, maxSize);
    handle->vgHandle = createImage(decoded.width, decoded.height, decoded.pixels.data());
    handle->pixelWidth = handle->vgHandle.isValid() ? decoded.width : 0;
    handle->pixelHeight = handle->vgHandle.isValid() ? decoded.height : 0;
    handle->logicalWidth = static_cast<float>(handle->pixelWidth) / scaleFactor_;
    handle->logicalHeight = static_cast<float>(handle->pixelHeight) / scaleFactor_;
}

bool UIGraphicsContextImpl::loadResourceInto(BitmapHandle* handle, const std::string& path) {
    if (io_ == nullptr) {
        return false;
    }
    io::MappedFile file = io_->mapFileInLocation(io::kLocationResources, path.c_str(), io::kIOFlagRead, 0, 0);
    if (file.data == nullptr) {
        return false;
    }
    decodeIntoHandle(handle, file.data, file.length, app::BitmapEncoding::Automatic, nullptr);
    io_->unmapFile(&file);
    return true;
}

UIBitmapHandle UIGraphicsContextImpl::createBitmapFromFile(const char* path, std::uint32_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return createBitmapFromFileFitting(path, nullptr);
}

UIBitmapHandle UIGraphicsContextImpl::createBitmapFromFileFitting(const char* path,
                                                                  const app::BitmapMaxSize* maxSize) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (io_ == nullptr || path == nullptr) {
        return nullptr;
    }
    io::MappedFile file = io_->mapFile(path, io::kIOFlagRead, 0, 0);
    if (file.data == nullptr) {
        return nullptr;
    }
    BitmapHandle* handle = newHandle(BitmapHandle::T_Owned);
    decodeIntoHandle(handle, file.data, file.length, app::BitmapEncoding::Automatic, maxSize);
    ++cnt_;
    io_->unmapFile(&file);
    return handle;
}

UIBitmapHandle UIGraphicsContextImpl::createBitmapFromEncodedData(const void* data, std::size_t size,
                                                                  std::uint32_t kind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    BitmapHandle* handle = newHandle(BitmapHandle::T_Owned);
    if (data != nullptr && kind <= static_cast<std::uint32_t>(app::BitmapEncoding::Jpeg)) {
        decodeIntoHandle(handle, static_cast<const std::uint8_t*>(data), size,
                         static_cast<app::BitmapEncoding>(kind), nullptr);
    }
    ++cnt_;
    return handle;
}

UIBitmapHandle UIGraphicsContextImpl::createBitmapFromPixels(std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t rowPitch,
                                                             const std::uint32_t* pixels, float dpiX,
                                                             float dpiY) {
    KV_ASSERT_OWNER_THREAD(thread_);
    BitmapHandle* handle = newHandle(BitmapHandle::T_Owned);
    const std::size_t packedRow = static_cast<std::size_t>(width) * 4;
    if (pixels != nullptr && width > 0 && height > 0 && rowPitch >= packedRow) {
        std::vector<std::uint8_t> packed(packedRow * height);
        const auto* source = reinterpret_cast<const std::uint8_t*>(pixels);
        for (std::uint32_t y = 0; y < height; ++y) {
            std::memcpy(packed.data() + packedRow * y, source + static_cast<std::size_t>(rowPitch) * y,
                        packedRow);
        }
        handle->vgHandle = createImage(width, height, packed.data());
    }
    if (handle->vgHandle.isValid()) {
        handle->pixelWidth = width;
        handle->pixelHeight = height;
        handle->logicalWidth = static_cast<float>(width) / (dpiX / kGraphicsBaseDpi);
        handle->logicalHeight = static_cast<float>(height) / (dpiY / kGraphicsBaseDpi);
    }
    ++cnt_;
    return handle;
}

UIBitmapHandle UIGraphicsContextImpl::createBitmapFromRenderImage(UISurfaceHandle surface) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const gfx::ResourceHandle image = UIDrawContextImpl::retainSurfaceImage(surface, &width, &height);
    if (!image.valid()) {
        return nullptr;
    }
    gfx::ImageDescriptor desc;
    vg_rs::ImageHandle wrapped;
    if (gfx::rsGetImageDescriptor(image, &desc)) {
        wrapped = vg_rs::createImageFromRenderImage(vg_, image);
    }
    if (!wrapped.isValid()) {
        UIDrawContextImpl::releaseSurfaceOfBitmap(surface);
        return nullptr;
    }
    BitmapHandle* handle = newHandle(BitmapHandle::T_RenderImage);
    handle->vgHandle = wrapped;
    handle->surface = surface;
    handle->generation = generation_;
    // The surface's requested size; its texture may be larger (surfaces are at least 16 x 16).
    handle->pixelWidth = width;
    handle->pixelHeight = height;
    handle->textureWidth = desc.desc.width;
    handle->textureHeight = desc.desc.height;
    handle->logicalWidth = static_cast<float>(width) / scaleFactor_;
    handle->logicalHeight = static_cast<float>(height) / scaleFactor_;
    ++cnt_;
    return handle;
}

// ---- shared bitmaps

std::string UIGraphicsContextImpl::sharedPath(const SharedEntry& entry, bool scaleAware,
                                              int percentage) const {
    return app::sharedBitmapPath(app::SharedBitmapName{entry.name, entry.extension}, scaleAware, percentage);
}

UIGraphicsContextImpl::SharedEntry* UIGraphicsContextImpl::findShared(const std::string& name) {
    for (SharedEntry& entry : shared_) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

UIBitmapHandle UIGraphicsContextImpl::loadSharedBitmap(const char* name, std::uint32_t flags) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (name == nullptr) {
        return nullptr;
    }
    const bool scaleAware = (flags & kSharedScaleAware) != 0;
    const app::SharedBitmapName split = app::splitSharedBitmapName(name);
    if (SharedEntry* existing = findShared(split.base);
        existing != nullptr && existing->bitmap->type == BitmapHandle::T_SharedResource) {
        ++existing->bitmap->useCount;
        return existing->bitmap;
    }
    BitmapHandle* handle = newHandle(BitmapHandle::T_SharedResource);
    bool found = loadResourceInto(handle, app::sharedBitmapPath(split, scaleAware, percentage_));
    if (!found && percentage_ == 100 && scaleAware) {
        found = loadResourceInto(handle, name);
    }
    if (!found) {
        freeHandle(handle);
        return nullptr;
    }
    SharedEntry entry;
    entry.name = split.base;
    graphicsCopyExtension(entry.extension, split.extension);
    entry.bitmap = handle;
    if (SharedEntry* existing = findShared(split.base); existing != nullptr) {
        *existing = entry;
    } else {
        shared_.push_back(entry);
    }
    handle->useCount = 1;
    handle->scaleAware = scaleAware;
    handle->scale = scaleAware ? static_cast<float>(percentage_) / 100.0f : 1.0f;
    ++cnt_;
    return handle;
}

void UIGraphicsContextImpl::setScale(float scale) {
    KV_ASSERT_OWNER_THREAD(thread_);
    scaleFactor_ = scale;
    vg_rs::setDevicePixelRatio(renderer_, scale);
    const int percentage = app::scalePercentageFor(scale);
    if (percentage == percentage_) {
        return;
    }
    percentage_ = percentage;
    const int count = cnt_;
    for (SharedEntry& entry : shared_) {
        BitmapHandle* h = entry.bitmap;
        KV_CHECK_MSG(h->type == BitmapHandle::T_SharedResource,
                     "desc->bitmap->type == BitmapHandle::T_SharedResource");
        if (!h->scaleAware) {
            continue;
        }
        destroyImage(h->vgHandle);
        h->pixelWidth = h->pixelHeight = 0;
        h->logicalWidth = h->logicalHeight = 0;
        if (!loadResourceInto(h, sharedPath(entry, true, percentage)) && percentage == 100) {
            loadResourceInto(h, sharedPath(entry, false, percentage));
        }
        h->scale = static_cast<float>(percentage) / 100.0f;
    }
    KV_CHECK_MSG(count == cnt_, "c == _cnt");
}

// ---- queries and release

void UIGraphicsContextImpl::getBitmapPixelSize(UIBitmapHandle bitmap, std::uint32_t* width,
                                               std::uint32_t* height) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    *width = bitmap != nullptr ? bitmap->pixelWidth : 0;
    *height = bitmap != nullptr ? bitmap->pixelHeight : 0;
}

UISize UIGraphicsContextImpl::getBitmapViewSize(UIBitmapHandle bitmap) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return bitmap != nullptr ? UISize{bitmap->logicalWidth, bitmap->logicalHeight} : UISize{};
}

void UIGraphicsContextImpl::releaseBitmap(UIBitmapHandle bitmap) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (bitmap == nullptr) {
        return;
    }
    switch (bitmap->type) {
    case BitmapHandle::T_SharedResource:
        if (bitmap->useCount != 0) {
            for (std::size_t i = 0; i < shared_.size(); ++i) {
                if (shared_[i].bitmap != bitmap) {
                    continue;
                }
                if (--bitmap->useCount == 0) {
                    shared_[i] = shared_.back();
                    shared_.pop_back();
                }
                break;
            }
            if (bitmap->useCount != 0) {
                return;
            }
        }
        [[fallthrough]];
    case BitmapHandle::T_Owned:
        freeHandle(bitmap);
        --cnt_;
        break;
    case BitmapHandle::T_RenderImage: {
        UISurfaceHandle surface = bitmap->surface;
        freeHandle(bitmap);
        UIDrawContextImpl::releaseSurfaceOfBitmap(surface);
        --cnt_;
        KV_CHECK_MSG(cnt_ >= 0, "_cnt >= 0");
        break;
    }
    }
}

void UIGraphicsContextImpl::purgeReleasedImages() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (vg_rs::ImageHandle& image : pendingReleases_) {
        destroyImage(image);
    }
    pendingReleases_.clear();
}

// ---- drawing

void UIGraphicsContextImpl::drawUIBitmap(const UIBitmap& bitmap, float alpha, const UIRect& destination,
                                         std::uint32_t flags, UIDrawContext* drawContext) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drawBitmap(bitmap.handle(), destination, alpha, UIRect{0, 0, 1, 1}, flags, drawContext);
}

void UIGraphicsContextImpl::drawBitmap(UIBitmapHandle bitmap, const UIRect& destination, float alpha,
                                       const UIRect& source, std::uint32_t flags,
                                       UIDrawContext* drawContext) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (bitmap == nullptr || !bitmap->vgHandle.isValid() || drawContext == nullptr) {
        return;
    }
    const bool nearest = (flags & kDrawPixelExact) != 0;
    if (bitmap->type == BitmapHandle::T_RenderImage) {
        // The surface takes its source rectangle in its own view units, so a partial rectangle shows the
        // same region of the image at every scale.
        const UISize size = drawContext->getSurfaceViewSize(bitmap->surface);
        const UIRect sourceInView{source.top * size.height, source.left * size.width,
                                  source.bottom * size.height, source.right * size.width};
        drawContext->drawSurfaceCache(bitmap->surface, sourceInView, destination, alpha, nearest ? 0u : 1u);
        return;
    }
    if (!drawContext->isRectVisible(destination)) {
        return;
    }
    vg_rs::setImageFilter(vg_, bitmap->vgHandle, nearest ? 1 : 0);
    const float uv[4] = {source.left, source.top, source.right, source.bottom};
    vg_rs::drawImageQuad(vg_, destination.left, destination.top, destination.width(), destination.height(),
                         alpha, vg::ImageHandle{vg_rs::getVGHandle(bitmap->vgHandle)}, uv);
}

void UIGraphicsContextImpl::drawRenderImage(int image, std::uint32_t pixelWidth, std::uint32_t pixelHeight,
                                            const UIRect& source, float alpha, const UIRect& destination,
                                            std::uint32_t flags, UIDrawContext* drawContext) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (drawContext == nullptr || !drawContext->isRectVisible(destination)) {
        return;
    }
    const gfx::ResourceHandle renderImage{static_cast<std::uint32_t>(image)};
    gfx::ImageDescriptor desc;
    if (!gfx::rsGetImageDescriptor(renderImage, &desc)) {
        return;
    }
    const vg_rs::ImageHandle wrapped = vg_rs::createImageFromRenderImage(vg_, renderImage);
    if (!wrapped.isValid()) {
        return;
    }
    (void)pixelWidth;
    (void)pixelHeight;
    vg_rs::setImageFilter(vg_, wrapped, (flags & kDrawPixelExact) != 0 ? 1 : 0);
    const float uv[4] = {source.left, source.top, source.right, source.bottom};
    vg_rs::drawImageQuad(vg_, destination.left, destination.top, destination.width(), destination.height(),
                         alpha, vg::ImageHandle{vg_rs::getVGHandle(wrapped)}, uv);
    pendingReleases_.push_back(wrapped);
}

// ---- encoding

bool UIGraphicsContextImpl::encodeBitmap(UIBitmapHandle bitmap, const BitmapWriter& writer,
                                         std::int32_t format) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (bitmap == nullptr || !bitmap->vgHandle.isValid()) {
        return false;
    }
    const gfx::ResourceHandle image = vg_rs::getRenderImage(vg_, bitmap->vgHandle);
    if (!image.valid()) {
        return false;
    }
    // The image may have been made in the resource context that the next frame commits.
    vg_rs::flushResources();
    gfx::ImageMapData map;
    gfx::ImageMapping* mapping = gfx::rsMapImage(image, &map);
    if (mapping == nullptr) {
        return false;
    }
    bool result = false;
    const auto* mapped = static_cast<const std::uint8_t*>(map.data);
    const std::uint64_t needed = static_cast<std::uint64_t>(map.rowPitch) * bitmap->pixelHeight;
    if (mapped != nullptr && map.slicePitch > 0 && map.slicePitch >= needed &&
        map.rowPitch >= bitmap->pixelWidth * 4u) {
        // The image holds premultiplied colours; the files hold straight ones.
        const std::vector<std::uint8_t> straight = app::unpremultipliedPixels(
            mapped, bitmap->pixelWidth, bitmap->pixelHeight, static_cast<std::uint32_t>(map.rowPitch));
        const std::uint8_t* pixels = straight.data();
        const std::uint32_t rowPitch = bitmap->pixelWidth * 4u;
        if (format == kGraphicsJpegFormat) {
            io::EncodedJPEG jpeg = io::encodeJPEG(nullptr, pixels, bitmap->pixelWidth, bitmap->pixelHeight,
                                                  rowPitch, io::kJPEGEncodeRGBA, kGraphicsJpegQuality);
            if (jpeg.data != nullptr) {
                result = writer(jpeg.data, jpeg.size);
            }
            io::freeEncodedJPEG(&jpeg);
        } else {
            result = app::encodePng(pixels, bitmap->pixelWidth, bitmap->pixelHeight, rowPitch, writer);
        }
    }
    gfx::rsUnmapImage(mapping);
    return result;
}

bool UIGraphicsContextImpl::encodeBitmap(UIBitmapHandle bitmap, io::IWriteStream* output,
                                         std::int32_t format) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (output == nullptr) {
        return false;
    }
    return encodeBitmap(
        bitmap, [output](const void* data, std::size_t size) { return output->write(data, size) == size; },
        format);
}
