#pragma once

#include "app/rendering/vector-renderer/bitmap_codec.h"
#include "io/io_fwd.h"
#include "sys/thread_checker.h"
#include "ui/graphics_resources.h"
#include "ui/ui_fwd.h"
#include "vg_rs/adapter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A bitmap of the graphics context. It begins with the image the vector context draws (an image of the
// vector context for decoded and pixel bitmaps, a wrapped render-system image for bitmaps of a surface), so
// a bitmap pointer serves directly as the native bitmap.
struct UIBitmapHandle_ {
    enum Type : std::int32_t { T_RenderImage = 0, T_SharedResource = 1, T_Owned = 2 };

    vg_rs::ImageHandle vgHandle;
    std::uint32_t pixelWidth = 0;
    std::uint32_t pixelHeight = 0;
    // The texture's size: larger than the pixel size for a surface's bitmap (surfaces are at least 16 x 16).
    std::uint32_t textureWidth = 0;
    std::uint32_t textureHeight = 0;
    float logicalWidth = 0; // pixel size over the scale (or over dpi / 96 for pixel bitmaps)
    float logicalHeight = 0;
    float scale = 1.0f; // percentage / 100 for scale-aware shared bitmaps
    Type type = T_Owned;
    // Shared bitmaps.
    std::int32_t useCount = 0;
    bool scaleAware = false;
    // Render-image bitmaps: the surface whose colour image they show (one reference held).
    UISurfaceHandle surface = nullptr;
    std::int32_t generation = 0;
};
using BitmapHandle = UIBitmapHandle_;

// The graphics context on the vector renderer: bitmaps decoded from files and memory (PNG, JPEG), made from
// pixels or from a surface's colour image, and shared user-interface bitmaps loaded by resource name from
// the data folder in the variant of the current UI scale ("button@150.png"). Encodes bitmaps back to PNG or
// JPEG and draws them through a drawing context.
//
// Thread: main UI thread only. Call flow: construct, initialize once; create, draw and release bitmaps;
// uninitialize once after every bitmap was released; destroy. Images wrapped for a single draw live until
// the next purgeReleasedImages (the window calls it after every frame).
class UIGraphicsContextImpl final : public UIGraphicsContext {
public:
    // Flags of loadSharedBitmap.
    static constexpr std::uint32_t kSharedScaleAware = 1;

    UIGraphicsContextImpl(vg_rs::Renderer* renderer, UITextContext* textContext, io::IOManager* ioManager);
    // Releases the registered shared bitmaps; fatal when another bitmap is still alive.
    ~UIGraphicsContextImpl() override;

    // Loads the image of every registered shared bitmap. Fatal when called after uninitialize.
    void initialize();
    // Destroys the images of the shared bitmaps and the pending images. Fatal when called twice or while a
    // bitmap is alive.
    void uninitialize();
    // Commits the resources made so far (the adapter's resource context) and starts a new one.
    void nextResourceContext();

    UITextContext* getTextContext() const { return textContext_; }
    vg::Context* getVGContext() const { return vg_; }
    vg_rs::Renderer* getRenderContext() const { return renderer_; }
    static UIBitmapHandle toNativeBitmap(UIBitmapHandle bitmap) { return bitmap; }

    // Shared by base name: a second load of "name@200.png" after "name.png" returns the same bitmap with one
    // more use. Null when no file could be mapped.
    UIBitmapHandle loadSharedBitmap(const char* name, std::uint32_t flags) override;
    UIBitmapHandle createBitmapFromPixels(std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
                                          const std::uint32_t* pixels, float dpiX, float dpiY) override;
    // kind: 0 automatic, 1 PNG, 2 JPEG. Data that does not decode gives a bitmap without image, 0 x 0.
    UIBitmapHandle createBitmapFromEncodedData(const void* data, std::size_t size,
                                               std::uint32_t kind) override;
    // Null when the file cannot be mapped; options are not used.
    UIBitmapHandle createBitmapFromFile(const char* path, std::uint32_t options) override;
    // As createBitmapFromFile, scaled down by one factor to fit maxSize when it is given.
    UIBitmapHandle createBitmapFromFileFitting(const char* path, const app::BitmapMaxSize* maxSize);
    UIBitmapHandle createBitmapFromRenderImage(UISurfaceHandle surface) override;

    using BitmapWriter = std::function<bool(const void* data, std::size_t size)>;
    // Format 2: JPEG (quality 100), else PNG. False for a bitmap without image, a failed read-back or
    // encoding, or a writer that refuses the data.
    bool encodeBitmap(UIBitmapHandle bitmap, const BitmapWriter& writer, std::int32_t format);
    bool encodeBitmap(UIBitmapHandle bitmap, io::IWriteStream* output, std::int32_t format) override;

    // Selects the scale percentage (100, 125, 150, 175, 200, 300 or 400) and reloads the scale-aware shared
    // bitmaps when it changes.
    void setScale(float scale);
    int scalePercentage() const { return percentage_; }

    void getBitmapPixelSize(UIBitmapHandle bitmap, std::uint32_t* width,
                            std::uint32_t* height) const override;
    // The pixel size over the bitmap's scale (over dpi / 96 for bitmaps made from pixels).
    UISize getBitmapViewSize(UIBitmapHandle bitmap) const override;
    void releaseBitmap(UIBitmapHandle bitmap) override;
    void purgeReleasedImages() override;

    void drawUIBitmap(const UIBitmap& bitmap, float alpha, const UIRect& destination, std::uint32_t flags,
                      UIDrawContext* drawContext);
    void drawBitmap(UIBitmapHandle bitmap, const UIRect& destination, float alpha, const UIRect& source,
                    std::uint32_t flags, UIDrawContext* drawContext) override;
    void drawRenderImage(int image, std::uint32_t pixelWidth, std::uint32_t pixelHeight, const UIRect& source,
                         float alpha, const UIRect& destination, std::uint32_t flags,
                         UIDrawContext* drawContext) override;

    // Bitmaps created and not released (a shared bitmap counts once).
    int liveBitmaps() const { return cnt_; }

private:
    struct SharedEntry {
        std::string name;    // base name: without scale suffix and extension
        char extension[8]{}; // at most 4 characters, the dot included
        BitmapHandle* bitmap = nullptr;
    };

    BitmapHandle* newHandle(BitmapHandle::Type type);
    // A vector-context image of width x height packed RGBA8 pixels, sampled linearly unless a draw asks for
    // nearest; invalid for an empty size, one beyond the renderer's textures or a full image table.
    vg_rs::ImageHandle createImage(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels);
    // Destroys the image (nothing for an invalid handle) and clears the handle.
    void destroyImage(vg_rs::ImageHandle& image);
    void decodeIntoHandle(BitmapHandle* handle, const std::uint8_t* data, std::size_t size,
                          app::BitmapEncoding kind, const app::BitmapMaxSize* maxSize);
    // Maps a file of the data folder and decodes it into the handle; false when it cannot be mapped.
    bool loadResourceInto(BitmapHandle* handle, const std::string& path);
    std::string sharedPath(const SharedEntry& entry, bool scaleAware, int percentage) const;
    SharedEntry* findShared(const std::string& name);
    void freeHandle(BitmapHandle* handle);

    int cnt_ = 0;
    UITextContext* textContext_;
    io::IOManager* io_;
    vg::Context* vg_;
    vg_rs::Renderer* renderer_;
    int generation_ = 0;
    std::vector<vg_rs::ImageHandle> pendingReleases_;
    std::vector<SharedEntry> shared_;
    int percentage_ = 100;
    float scaleFactor_ = 1.0f;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
