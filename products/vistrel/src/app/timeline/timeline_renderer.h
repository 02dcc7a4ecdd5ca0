#pragma once

// Draws the timeline through the user interface's drawing and text contexts. It is both the timeline's
// renderer (background and playhead) and the canvas into which the batching canvas replays the rows'
// primitives. It keeps reference counts of its bitmaps and text layouts, a cache of at most 16 laid-out
// texts, and creates at most two new layouts per frame (none while the axis moves fast, until a text was
// asked for five times).
//
// Thread: main thread only.

#include "ui/draw_context.h"
#include "ui/text_context.h"
#include "ui/timeline/timeline_canvas.h"
#include "ui/timeline/timeline_model.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace ui {

class UITimelineRenderer final : public UITimelineBaseRenderer, public UITimelineCanvas {
public:
    static constexpr size_t kLayoutCacheSize = 16;
    static constexpr int kLayoutsPerFrame = 2;

    explicit UITimelineRenderer(UITextContext* textContext);
    ~UITimelineRenderer() override;

    // The context of the frame being drawn (null between frames).
    void setDrawContext(UIDrawContext* context) { context_ = context; }
    void setBackground(const UIColor& colour) { background_ = colour; }
    const UIColor& background() const { return background_; }
    void setFontSize(float size);
    void setPlayheadGrabbed(bool grabbed) { grabbed_ = grabbed; }
    void setMinimalPlayhead(bool minimal) { minimal_ = minimal; }
    // The marker pointing to a playhead outside the range, in row coordinates (empty while none shows).
    const UITimelineRect& playheadMarker() const { return marker_; }
    // Drops the cached layouts (when the fonts or the graphics go).
    void trimLayouts(bool force);

    int layoutRefs() const { return layoutRefs_; }
    int bitmapRefs() const { return bitmapRefs_; }
    size_t cachedLayouts() const { return cache_.size(); }
    int layoutsCreatedThisFrame() const { return createdThisFrame_; }

    // ---- Renderer
    void drawOverlay(UITimelineModel& model) override;
    void drawBackground(const UITimelineRect& layout) override;
    void drawScrollIndicator(uint32_t, float, float, UITimelineModel&) override {}

    // ---- Canvas
    void drawRect(uint64_t position1, uint64_t position2, float y, float height, bool filled) override;
    void drawLine(uint64_t position1, float y1, uint64_t position2, float y2) override;
    void drawTick(uint64_t position, float y, float length) override;
    UITimelineBitmap registerBitmap(const UITimelineBitmapDesc& bitmap) override;
    bool unregisterBitmap(UITimelineBitmap handle) override;
    bool drawBitmap(UITimelineBitmap handle, uint64_t position, float y, float scale, uint32_t anchor,
                    float backing) override;
    UITimelineSize getBitmapSize(UITimelineBitmap handle) override;
    bool drawIcon(int kind, uint64_t position, float y, float scale, uint32_t anchor, float backing) override;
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

private:
    struct Layout : UITimelineTextLayout {
        TextLayout* laidOut = nullptr;
        float width = 0;
        float height = 0;
        double lastUse = 0;
        int requests = 0;
        bool cached = false;
    };
    struct Bitmap {
        UIBitmapHandle handle = nullptr;
        UIGraphicsContext* owner = nullptr;
        float scale = 1;
        float width = 0;
        float height = 0;
    };
    // A position and y of the current row in view coordinates.
    void map(uint64_t position, float y, float& outX, float& outY) const;
    float along(uint64_t position) const;
    bool culled(const UIRect& rect) const;
    UIColor currentColour() const;
    const UIFont* font() const;
    void destroy(Layout* layout);
    void place(const Layout& layout, uint64_t position, float dx, float y, uint32_t anchor, float& x,
               float& top) const;

    UITextContext* text_;
    UIDrawContext* context_ = nullptr;
    UIColor background_{0, 0, 0, 0};
    float fontSize_ = 12;
    bool grabbed_ = false;
    bool minimal_ = false;
    bool clipPushed_ = false;
    UIRect clipBounds_{};
    bool clipSet_ = false;
    UITimelineRect marker_{};
    float edgeSpeed_ = 0;
    int createdThisFrame_ = 0;
    uint32_t trimCounter_ = 0;
    double trimThreshold_ = 0;
    std::list<Layout*> cache_;
    int layoutRefs_ = 0;
    int bitmapRefs_ = 0;
    const char16_t* labelPattern_ = nullptr;
};

} // namespace ui
