#pragma once

#include "gfx/voronoi_diagram.h"
#include "ui/help_annotation.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <vector>

// The view of the help overlay: a dim layer over the window that collects the help annotations of every
// visible view of one screen, puts a round marker for each into free space near the point it explains (the
// space is shared out with a Voronoi diagram of all points), joins marker and point with an elbow line, and
// shows an annotation's text in a document panel when its marker is tapped.
//
// Call flow: UIHelpOverlay makes the pane once and builds it at every appearance (build); taps select a
// marker (showDetails) or return to the markers (hideDetails); a tap on empty space, a size change or a
// scale change runs the close action. Records refer to texts owned by the annotated views.
//
// Thread: main thread only.

namespace ui {

class UIHelpLayoutPane : public UIView {
public:
    static constexpr int kMaxRecords = 128;
    // Collection stops once more records than this were gathered.
    static constexpr int kCollectLimit = 124;
    static constexpr int kAnnotationsPerView = 4;
    static constexpr float kMarkerHalfSize = 20;
    static constexpr float kFadeSeconds = 0.3f;

    using Action = utils::FixedFunction<void()>;
    using CloseAction = utils::FixedFunction<void(UIHelpLayoutPane&)>;

    struct Record {
        std::uint64_t key = 0; // body pointer XOR title pointer
        UIHelpAnnotation annotation;
        math::vec2 anchor{0, 0}; // pane coordinates
        UIRect viewFrame{0, 0, 0, 0};
        bool covered = false;
    };

    struct Marker {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0; // the 40 x 40 box around the marker's centre
        math::vec2 anchor{0, 0};
        bool hidden = false;
        math::vec2 vertexSum{0, 0};
        int vertexCount = 0;
        math::vec2 farPoint{0, 0};
        float farDistance = 0; // squared

        math::vec2 centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
        bool contains(math::vec2 p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    };

    UIHelpLayoutPane(math::vec2 position, UISize size);
    ~UIHelpLayoutPane() override;

    void setCloseAction(CloseAction action) { closeAction_ = action; }
    void setHelpButtonAction(Action action) { helpButtonAction_ = action; }
    // Without action the corner button goes; with one it appears ("Corporate Information").
    void setExtraAction(Action action);

    // Collects the annotations of the target's subtree and lays out the markers; opened for a view, the
    // pane opens on the view's first annotation with a body.
    void build(const std::shared_ptr<UIView>& target, bool openedForView);
    void showDetails(int record, bool animated);
    void hideDetails(bool animated);
    // Hides the details and the help button and fades the markers.
    void hide();

    void onDraw(UIDrawContext& context) override;
    void onLayout(const UILayoutRecord& record) override;
    bool onEvent(const UIEvent& event) override;
    bool onPointerDown(const UIEvent& event) override;
    void onPointerMove(const UIEvent& event) override;
    void onPointerUp(const UIEvent& event) override;
    bool onPointerHover(const UIEvent& event) override;

    // ---- inspection
    const std::vector<Record>& records() const { return records_; }
    const std::vector<Marker>& markers() const { return markers_; }
    int selectedIndex() const { return selected_; }
    int hoveredIndex() const { return hovered_; }
    bool isOpenedOnDetails() const { return openedOnDetails_; }
    bool hasAnnotations() const { return hasAnnotations_; }
    float markerVisibility() const { return visibility_; }
    UIDocumentView* getDocumentView() const { return document_.get(); }
    bool isShowingDetails() const;
    UIButton* getCornerButton() const { return cornerButton_.get(); }
    UIIconButton* getHelpButton() const { return helpButton_.get(); }

    // Marker centres as the layout rule places them, for a centre c of a cell and its far point.
    static math::vec2 placeMarker(math::vec2 anchor, math::vec2 cellCentre, math::vec2 farPoint);

private:
    enum class CollectResult : int { Full = -1, Invisible = 0, Visible = 1 };

    CollectResult collect(UIView& view);
    void collectSubtree(UIView& view);
    void layoutMarkers();
    int markerAt(math::vec2 point) const;
    math::vec2 toPane(math::vec2 windowPoint) const;
    void runClose();

    static void onCellEdge(void* user, int siteIndex, const float* site, int edgeNumber, const float* ends);

    std::vector<Record> records_;
    UIRect area_{0, 0, 0, 0}; // the pane's window frame
    std::vector<math::vec2> extraPoints_;
    std::vector<Marker> markers_;
    gfx::VoronoiDiagram voronoi_;
    bool openedOnDetails_ = false;
    bool hasAnnotations_ = false;
    std::shared_ptr<UIDocumentView> document_;
    int selected_ = -1;
    int hovered_ = -1;
    animatable<float> visibility_{0.0f};
    std::shared_ptr<UIButton> cornerButton_;
    std::shared_ptr<UIIconButton> helpButton_;
    CloseAction closeAction_;
    Action helpButtonAction_;
    Action extraAction_;
    bool collectionFull_ = false;
    UISize builtSize_{0, 0};
};

} // namespace ui
