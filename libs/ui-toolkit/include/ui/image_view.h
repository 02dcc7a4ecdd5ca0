#pragma once
// Views that show one UIImage: UIImageView places it by a content mode (pixel size, stretched, aspect fill,
// aspect fit, centred at pixel size, filled at the bottom-left, fitted to the width); UIMaskedImageView shows
// it through a polygon mask, fills the mask with the view's background colour, outlines it with the view's
// border colour and hit-tests against it.
//
// An empty image (never set, cleared, or a load that failed) draws nothing and places nothing; the view
// still draws its own background and border.
//
// Thread: main thread only.

#include "math/types.h"
#include "ui/image.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

class UIImageView : public UIView {
public:
    // Content modes.
    static constexpr int32_t kModePixelSize = 0;
    static constexpr int32_t kModeStretch = 1;
    static constexpr int32_t kModeAspectFill = 2;
    static constexpr int32_t kModeAspectFit = 3;
    static constexpr int32_t kModeCentre = 4;
    static constexpr int32_t kModeFillBottomLeft = 5;
    static constexpr int32_t kModeFitWidth = 6;

    UIImageView(math::vec2 position, UISize size);
    UIImageView(const UIImage& image, math::vec2 position, UISize size);
    ~UIImageView() override;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const UILayoutRecord& record) override;
    UIRect getContentBounds() const override;

    void setImage(const UIImage& image);
    void setBitmap(std::shared_ptr<UIBitmap> bitmap);
    void clearImage();
    // An image made on the window's drawing context (a screenshot) belongs to it: releasing the view's
    // graphics resources clears such an image, which is not made again. Off by default: a loaded image
    // outlives the drawing context.
    void setImageBelongsToDrawingContext(bool belongs) { imageBelongsToDrawingContext_ = belongs; }
    void releaseGraphicsResources() override;
    const UIImage& getImage() const { return image_; }
    void setContentMode(int32_t mode);
    int32_t getContentMode() const { return contentMode_; }
    const UIRect& getImageRect() const { return imageRect_; }

    // Places the image for a view of this size; redraws when the rectangle changed.
    void layoutImage(UISize size);

protected:
    bool hasImage() const { return image_.isValid(); }
    // Places the image at draw time after and during a size animation.
    void placeForDrawing(UISize drawnSize);

private:
    UIRect placement(UISize size) const;

    UIImage image_;
    UIRect imageRect_;
    int32_t contentMode_ = kModePixelSize;
    int32_t pendingRelayouts_ = -1;
    bool imageBelongsToDrawingContext_ = false;
};

class UIMaskedImageView : public UIImageView {
public:
    UIMaskedImageView(math::vec2 position, UISize size);
    ~UIMaskedImageView() override;

    UIRect onDrawBackground(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                            const UIRect& innerWidths) override;
    void onDraw(UIDrawContext& context) override;
    void onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                       const UIRect& innerWidths) override;
    bool pointInside(math::vec2 local, const UIEvent* event, int pointerIndex) const override;

    // Three points or more make the mask; fewer remove it.
    void setMaskPoints(const math::vec2* points, int count);
    const std::vector<math::vec2>& getMaskPoints() const { return maskPoints_; }
    bool hasMaskPolygon() const { return maskPolygon_ != nullptr; }

private:
    std::vector<math::vec2> maskPoints_;
    std::shared_ptr<UIPolygon> maskPolygon_;
};

// Writes `count` points on a circle, the first at the top, running clockwise on screen; answers count.
int makeCirclePoints(math::vec2 centre, float radius, math::vec2* points, int count);

// Even-odd test of a point against a polygon of float pairs; xIndex and yIndex say which component of a
// pair is horizontal and which vertical (0, 1 for {x, y}). Fewer than one point gives false.
bool pointInPolygon(const float* points, int count, math::vec2 point, int xIndex, int yIndex);

} // namespace ui
