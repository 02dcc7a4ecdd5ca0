#pragma once

// Draws the timeline through the user interface's drawing and text contexts. It is both the timeline's
// renderer (background and playhead) and the canvas into which the batching canvas replays the rows'
// primitives. It keeps reference counts of its fonts, bitmaps and text layouts, a cache of at most 16
// laid-out texts, and creates at most two new layouts per frame (none while the axis moves fast, until a
// text was asked for five times).
//
// Fonts: the renderer holds up to 16 fonts of the text context (style 7), one of them current. loadFont
// replaces the current font when the size differs; dropFont lets it go (the timeline view does so when the
// draw context changes) and reloadFonts takes every held font again after a graphics reset. A font handle
// (the uint64_t of the canvas calls) is the text context's font record; 0 means the current font. Every
// change of the current font empties the layout cache, since its layouts were made with the old font.
//
// Text layouts: drawText keeps up to 16 entries keyed by font, anchor flags and text; a seventeenth text
// is laid out for one drawing and destroyed. createTextLayout hands out an entry the caller owns until
// releaseTextLayout. Entries unused for a while are trimmed at the end of a frame, all of them on a font
// change, a graphics reset or a frame time below zero.
//
// The renderer must outlive every canvas that forwards to it; at destruction no text layout, bitmap or font
// may be left registered (a failed check is fatal).
//
// Thread: main thread only.

#include "ui/draw_context.h"
#include "ui/text_context.h"
#include "ui/timeline/timeline_canvas.h"
#include "ui/timeline/timeline_model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class UITimelineRenderer final : public UITimelineBaseRenderer, public UITimelineCanvas {
public:
    static constexpr size_t kLayoutCacheSize = 16;
    static constexpr int kLayoutsPerFrame = 2;
    static constexpr size_t kFontSlots = 16;
    // Units of text an entry keeps; longer texts are cut.
    static constexpr size_t kMaxLayoutUnits = 255;
    // The only pixel format registerBitmap takes (the thumbnail cache's BGRA).
    static constexpr int32_t kBitmapFormatBGRA = 3;

    explicit UITimelineRenderer(UITextContext* textContext);
    ~UITimelineRenderer() override;

    // The context of the frame being drawn (null between frames).
    void setDrawContext(UIDrawContext* context) { context_ = context; }
    void setBackground(const UIColor& colour) { background_ = colour; }
    const UIColor& background() const { return background_; }
    // ---- Fonts
    // Makes a font of the size current, unless the current font has that size already.
    void loadFont(float size);
    // Lets the current font go and forgets the draw context.
    void dropFont();
    // Lets one held font go (a handle this renderer did not hand out is ignored).
    void releaseFont(uint64_t font);
    // Takes every held font again from the text context, at its size.
    void reloadFonts();
    // The handle of the current font, 0 while there is none.
    uint64_t currentFont() const;
    // The size the next loadFont of the timeline view asks for (set by setStyle).
    float fontSize() const { return fontSize_; }
    int fontRefs() const { return fontRefs_; }
    // The timeline view's bounds in its own coordinates, stored each frame.
    void setViewBounds(const UIRect& bounds) { viewBounds_ = bounds; }
    const UIRect& viewBounds() const { return viewBounds_; }
    // Multiplies the scale of every bitmap registered from now on.
    void setScale(float scale) { scale_ = scale; }
    float scale() const { return scale_; }
    // A mirrored bitmap is drawn flipped along the time axis in the quarter-turned layout 1 and across it in
    // the upside-down layout 3; false for a handle this renderer did not hand out (0).
    bool setBitmapMirrored(UITimelineBitmap handle, bool mirrored);
    void setPlayheadGrabbed(bool grabbed) { grabbed_ = grabbed; }
    void setMinimalPlayhead(bool minimal) { minimal_ = minimal; }
    // The marker pointing to a playhead outside the range, in row coordinates (empty while none shows).
    const UITimelineRect& playheadMarker() const { return marker_; }
    const char16_t* labelPattern() const { return labelPattern_; }
    // Drops cached layouts unused for a while; forced, all of them (when the fonts or the graphics go).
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
    // The base record's text keeps the first 63 units; units holds the whole text.
    struct Layout : UITimelineTextLayout {
        char16_t units[kMaxLayoutUnits + 1] = {};
        uint32_t unitCount = 0;
        uint32_t hash = 0;
        TextLayout* laidOut = nullptr;
        float width = 0;
        float height = 0;
        double lastUse = 0;
        int requests = 0;
    };
    struct FontSlot {
        const UIFont* font = nullptr;
        float size = 0;
    };
    struct Bitmap {
        UIBitmapHandle handle = nullptr;
        UIGraphicsContext* owner = nullptr;
        float scale = 1;
        float width = 0;
        float height = 0;
        bool mirrored = false;
    };
    // A position and y of the current row in view coordinates.
    void map(uint64_t position, float y, float& outX, float& outY) const;
    float along(uint64_t position) const;
    bool culled(const UIRect& rect) const;
    UIColor currentColour() const;
    // The held font of a handle (0: the current one); null when it is not held.
    const UIFont* heldFont(uint64_t font) const;
    void deleteCurrentFont();
    static uint32_t layoutKey(uint64_t font, uint32_t anchor, const char16_t* text, uint32_t length);
    Layout* findCached(uint32_t hash, uint64_t font, const char16_t* text, uint32_t length) const;
    Layout* newLayout(const char16_t* text, size_t length, uint64_t font);
    void layOut(Layout& layout);
    void destroy(Layout* layout);
    // The box of an icon or bitmap of a size placed at a point by the anchor flags, in view coordinates.
    UIRect anchoredBox(uint64_t position, float y, float width, float height, uint32_t anchor) const;
    // The placeholder card: a rounded box with the picture glyph.
    void drawPictureIcon(const UIRect& box, float radius);
    // A label box with a point 8 pixels deep towards the anchored point.
    void drawLabelIcon(const UIRect& box, math::vec2 anchorPoint);
    // The playhead's time next to the marker or in a box on the dragged playhead (rotated layouts), and the
    // marker's arrow glyph; in pixel mode, in row coordinates.
    void drawPlayheadLabels(const UITimelineRect& bounds, float p, bool inside, bool before);
    void place(const Layout& layout, uint64_t position, float dx, float y, uint32_t anchor, float& x,
               float& top) const;

    UITextContext* text_;
    UIDrawContext* context_ = nullptr;
    UIColor background_{0, 0, 0, 0};
    FontSlot fonts_[kFontSlots];
    // Index of the current font in fonts_, -1 while there is none.
    int currentFont_ = -1;
    float fontSize_ = 14;
    bool grabbed_ = false;
    bool minimal_ = false;
    bool clipPushed_ = false;
    UIRect clipBounds_{};
    bool clipSet_ = false;
    UITimelineRect marker_{};
    UIRect viewBounds_{0, 0, 0, 0};
    float scale_ = 1;
    float edgeSpeed_ = 0;
    int createdThisFrame_ = 0;
    uint32_t trimCounter_ = 0;
    double trimThreshold_ = 0;
    // Reserved for kLayoutCacheSize entries at construction.
    std::vector<Layout*> cache_;
    int layoutRefs_ = 0;
    int bitmapRefs_ = 0;
    int fontRefs_ = 0;
    const char16_t* labelPattern_ = nullptr;
};

} // namespace ui
