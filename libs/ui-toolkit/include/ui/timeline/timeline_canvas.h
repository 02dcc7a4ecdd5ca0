#pragma once

// The drawing interface of every timeline item, and a canvas that batches one row's primitives by kind.
//
// UITimelineCanvas supplies what all canvases share: the current colour, the encoding of horizontal
// positions (Time64 values, or pixels in pixel mode), the row offset and scale set by drawItem, the
// orientation transform, a frame clock and a cache of formatted time labels. Its primitives are drawn by a
// renderer that derives from it. UIBatchingTimelineCanvas records a row's primitives into fixed arrays and
// replays them kind by kind (rectangles, lines, ticks, bitmaps, icons, texts, text layouts) into an inner
// canvas after the row, so that the renderer gets long runs of like primitives.
//
// Colours: every colour record is UITimelineColour {alpha, red, green, blue}, components 0 to 1, or a
// 0xAARRGGBB word. setColor takes the record, so there is one argument order for every caller.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "ui/timeline/timeline_item.h"
#include "ui/ui_fwd.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

namespace ui {

struct UITimelineColour {
    float alpha = 1;
    float red = 1;
    float green = 1;
    float blue = 1;
};

// 0xAARRGGBB of a colour record, each component x 255 truncated (out-of-range components are clamped).
uint32_t timelinePackColour(const UITimelineColour& colour);

// An opaque bitmap handle of the renderer; 0 is none.
using UITimelineBitmap = uint64_t;

// The picture handed to registerBitmap.
struct UITimelineBitmapDesc {
    int32_t format = 0;
    uint64_t pitch = 0; // row pitch in bytes, or the image value for pixel-less formats
    uint64_t width = 0;
    uint64_t height = 0;
    const uint8_t* pixels = nullptr;
    float scale = 1;
};

struct UITimelineSize {
    float width = 0;
    float height = 0;
    bool operator==(const UITimelineSize&) const = default;
};

// A laid-out text. The base canvas's record keeps the text; renderers may derive their own.
struct UITimelineTextLayout {
    static constexpr size_t kMaxUnits = 63;
    virtual ~UITimelineTextLayout() = default;
    char16_t text[kMaxUnits + 1] = {};
    uint32_t length = 0;
    uint64_t font = 0;
};

// Anchor flags of texts, bitmaps and icons.
inline constexpr uint32_t kTimelineAnchorCentreX = 2;
inline constexpr uint32_t kTimelineAnchorRight = 3;
inline constexpr uint32_t kTimelineAnchorCentreY = 8;
inline constexpr uint32_t kTimelineAnchorBottom = 12;

// Pixel mode bias: positions at or above it stand for negative pixels.
inline constexpr uint64_t kTimelinePixelBias = 0xFFFFFFFF80000000ULL;

struct UITimelineTransform {
    float a = 1;
    float b = 0;
    float c = 0;
    float d = 1;
    float tx = 0;
    float ty = 0;
    void apply(float x, float y, float& outX, float& outY) const {
        outX = a * x + c * y + tx;
        outY = b * x + d * y + ty;
    }
    // The bounding box of the rectangle's four mapped corners.
    UITimelineRect mapRect(const UITimelineRect& rect) const;
    UITimelineTransform inverse() const;
};

class UITimelineCanvas {
public:
    UITimelineCanvas();
    // A derived canvas whose text layouts are its own calls purgeLabels in its destructor.
    virtual ~UITimelineCanvas();
    UITimelineCanvas(const UITimelineCanvas&) = delete;
    UITimelineCanvas& operator=(const UITimelineCanvas&) = delete;

    // ---- Virtual operations (the renderer implements the primitives)
    virtual bool setColor(const UITimelineColour& colour);
    virtual bool setColorARGB(uint32_t argb);
    virtual void drawRect(uint64_t position1, uint64_t position2, float y, float height, bool filled) = 0;
    virtual void drawLine(uint64_t position1, float y1, uint64_t position2, float y2) = 0;
    // A one-pixel vertical line.
    virtual void drawTick(uint64_t position, float y, float length) = 0;
    virtual UITimelineBitmap registerBitmap(const UITimelineBitmapDesc& bitmap) = 0;
    virtual bool unregisterBitmap(UITimelineBitmap handle);
    virtual bool drawBitmap(UITimelineBitmap handle, uint64_t position, float y, float scale, uint32_t anchor,
                            float backing) = 0;
    virtual UITimelineSize getBitmapSize(UITimelineBitmap handle) = 0;
    // Kind 1 picture placeholder, 2 and 3 label boxes.
    virtual bool drawIcon(int kind, uint64_t position, float y, float scale, uint32_t anchor,
                          float backing) = 0;
    virtual int reservedQuery();
    virtual bool reservedRelease(UITimelineBitmap handle);
    // Text longer than 63 units is cut.
    virtual UITimelineTextLayout* createTextLayout(const char16_t* text, size_t length, uint64_t font);
    virtual void drawTextLayout(UITimelineTextLayout* layout, uint64_t position, float dx, float y,
                                uint32_t anchor);
    virtual void releaseTextLayout(UITimelineTextLayout* layout);
    virtual void drawText(const char16_t* text, size_t length, uint64_t position, float dx, float y,
                          uint64_t font, uint32_t anchor) = 0;
    virtual void setStyle(int style);
    virtual void beginFrame();
    virtual void endFrame();
    virtual bool setClipRect(const UITimelineRect& rect);
    virtual void syncTransform();
    // Sets the row offset and scale, resets the colour and pixel mode, then draws the item (may be null).
    virtual void drawItem(float y, float scale, UITimelineItem* item);

    // ---- Shared state
    void setModel(UITimelineModel* model);
    UITimelineModel* model() const { return model_; }
    void advanceFrame(float dt);
    void setRowClip(const UITimelineRect& rect);
    void setPixelMode(bool on, uint64_t bias = kTimelinePixelBias) { pixelBias_ = on ? bias : 0; }
    uint64_t pixelBias() const { return pixelBias_; }
    static uint64_t pixelToPosition(float x);
    // The pixel x of a position in pixel mode.
    float positionToPixel(uint64_t position) const;
    void anchorOffset(UITimelineSize size, uint32_t flags, float& x, float& y) const;
    // Builds the transform of an orientation (low four bits 0 to 3, +16 mirrors) for a view size.
    const UITimelineTransform& setOrientationTransform(int orientation, float width, float height);
    bool setColorFrom(const UITimelineColour& colour) { return setColor(colour); }
    bool setColorScaled(const UITimelineColour& colour, float factor);
    void drawTimeLabel(Time64 time, const char16_t* pattern, bool milliseconds, uint64_t position, float dx,
                       float y, uint64_t font, uint32_t anchor);
    void purgeLabels();

    uint32_t colour() const { return colour_; }
    float rowOffset() const { return rowOffset_; }
    float rowScale() const { return rowScale_; }
    bool clipActive() const { return clipActive_; }
    const UITimelineRect& clipRect() const { return clip_; }
    int orientation() const { return orientation_; }
    bool vertical() const { return vertical_; }
    float frameTime() const { return frameTime_; }
    double clock() const { return clock_; }
    const UITimelineTransform& transform() const { return transform_; }
    const UITimelineTransform& inverseTransform() const { return inverse_; }
    UITimelineRect bounds() const;
    UITimelineSize viewSize() const;
    Time64 visibleStart() const;
    Time64 visibleEnd() const;
    Time64 playhead() const;
    float axisWidth() const;
    float edgeSpeed(bool normalised) const;
    size_t labelCount() const { return labels_.size(); }

protected:
    // Copies the frame time, transforms, orientation and vertical flag into another canvas.
    void copyFrameStateTo(UITimelineCanvas& other) const;
    // Copies the row state (scale, offset, clip) into another canvas.
    void copyRowStateTo(UITimelineCanvas& other) const;

private:
    struct LabelKey {
        uint64_t hash;
        Time64 time;
        const char16_t* pattern;
        bool milliseconds;
        uint64_t font;
        bool operator==(const LabelKey& o) const {
            return time == o.time && pattern == o.pattern && milliseconds == o.milliseconds && font == o.font;
        }
    };
    struct LabelKeyHash {
        size_t operator()(const LabelKey& key) const { return static_cast<size_t>(key.hash); }
    };
    struct LabelEntry {
        LabelKey key;
        UITimelineTextLayout* layout;
        double lastUse;
    };
    void sweepLabels(bool releaseEverything);

    UITimelineModel* model_ = nullptr;
    float rowScale_ = 1;
    float rowOffset_ = 0;
    bool clipActive_ = false;
    UITimelineRect clip_;
    uint32_t colour_ = 0;
    uint64_t pixelBias_ = 0;
    float frameTime_ = 0;
    UITimelineTransform transform_;
    UITimelineTransform inverse_;
    int orientation_ = 0;
    bool vertical_ = false;
    double clock_ = 0;
    bool colourGuard_ = false;
    std::list<LabelEntry> labelOrder_;
    std::unordered_map<LabelKey, std::list<LabelEntry>::iterator, LabelKeyHash> labels_;
    double labelExpiry_ = 0;
    uint32_t frameCounter_ = 0;

protected:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

class UIBatchingTimelineCanvas final : public UITimelineCanvas {
public:
    static constexpr size_t kRectCapacity = 1024;
    static constexpr size_t kLineCapacity = 1024;
    static constexpr size_t kTickCapacity = 1024;
    static constexpr size_t kBitmapCapacity = 128;
    static constexpr size_t kIconCapacity = 1024;
    static constexpr size_t kTextCapacity = 128;
    static constexpr size_t kLayoutCapacity = 128;

    explicit UIBatchingTimelineCanvas(UITimelineCanvas& inner) : inner_(inner) {}
    // Gives the cached labels and the deferred releases back to the inner canvas.
    ~UIBatchingTimelineCanvas() override;

    void drawRect(uint64_t position1, uint64_t position2, float y, float height, bool filled) override;
    void drawLine(uint64_t position1, float y1, uint64_t position2, float y2) override;
    void drawTick(uint64_t position, float y, float length) override;
    UITimelineBitmap registerBitmap(const UITimelineBitmapDesc& bitmap) override;
    bool unregisterBitmap(UITimelineBitmap handle) override;
    bool drawBitmap(UITimelineBitmap handle, uint64_t position, float y, float scale, uint32_t anchor,
                    float backing) override;
    UITimelineSize getBitmapSize(UITimelineBitmap handle) override;
    bool drawIcon(int kind, uint64_t position, float y, float scale, uint32_t anchor, float backing) override;
    int reservedQuery() override;
    UITimelineTextLayout* createTextLayout(const char16_t* text, size_t length, uint64_t font) override;
    void drawTextLayout(UITimelineTextLayout* layout, uint64_t position, float dx, float y,
                        uint32_t anchor) override;
    void releaseTextLayout(UITimelineTextLayout* layout) override;
    void drawText(const char16_t* text, size_t length, uint64_t position, float dx, float y, uint64_t font,
                  uint32_t anchor) override;
    void setStyle(int style) override;
    void beginFrame() override;
    void endFrame() override;
    bool setClipRect(const UITimelineRect& rect) override;
    void syncTransform() override;
    void drawItem(float y, float scale, UITimelineItem* item) override;

    // Replays every batch into the inner canvas and empties them.
    void flush();
    // Drops recorded draws; deferred releases are still performed on the inner canvas.
    void discardBatches();
    UITimelineCanvas& inner() const { return inner_; }

private:
    struct State {
        uint32_t colour;
        uint64_t bias;
    };
    struct RectRecord {
        uint64_t p1, p2;
        float y, height;
        bool filled;
        State state;
    };
    struct LineRecord {
        uint64_t p1;
        float y1;
        uint64_t p2;
        float y2;
        State state;
    };
    struct TickRecord {
        uint64_t p;
        float y, length;
        State state;
    };
    struct BitmapRecord {
        UITimelineBitmap handle;
        uint64_t p;
        float y, scale;
        uint32_t anchor;
        float backing;
        State state;
        bool release;
    };
    struct IconRecord {
        int kind;
        uint64_t p;
        float y, scale;
        uint32_t anchor;
        float backing;
        State state;
    };
    struct TextRecord {
        char16_t text[UITimelineTextLayout::kMaxUnits + 1];
        uint32_t length;
        uint64_t p;
        float dx, y;
        uint64_t font;
        uint32_t anchor;
        State state;
    };
    struct LayoutRecord {
        UITimelineTextLayout* layout;
        uint64_t p;
        float dx, y;
        uint32_t anchor;
        bool release;
        State state;
    };
    template<typename Record, size_t N>
    struct Batch {
        std::array<Record, N> records;
        size_t count = 0;
    };

    State state() const { return {colour(), pixelBias()}; }
    void applyState(const State& state);
    template<typename Record, size_t N>
    Record& next(Batch<Record, N>& batch);

    UITimelineCanvas& inner_;
    Batch<RectRecord, kRectCapacity> rects_;
    Batch<LineRecord, kLineCapacity> lines_;
    Batch<TickRecord, kTickCapacity> ticks_;
    Batch<BitmapRecord, kBitmapCapacity> bitmaps_;
    Batch<IconRecord, kIconCapacity> icons_;
    Batch<TextRecord, kTextCapacity> texts_;
    Batch<LayoutRecord, kLayoutCapacity> layouts_;
};

} // namespace ui
