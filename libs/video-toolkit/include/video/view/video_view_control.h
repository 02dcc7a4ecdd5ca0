#pragma once
// The view control of a video view: view instances (rectangular areas of the view, each showing the frame or
// a zoomed section of it, with its own coordinate mapping) laid out in a grid, layers above them (overlays
// and interaction states) that draw shapes and take pointer input, and the draw style that turns both into
// canvas drawing.
//
// Coordinates: source coordinates are normalised to the frame ((0, 0) top left, (1, 1) bottom right);
// instance coordinates are normalised to an instance's picture; view coordinates are pixels of the view.
// Rectangles are (left, top, right, bottom); the empty rectangle is (0, 0, -1, -1). Shape colours are
// 0xAARRGGBB words.
//
// Thread: main thread only.
#include "gfx/canvas.h"
#include "io/io_fwd.h"
#include "math/types.h"
#include "sys/thread_checker.h"
#include "video/video_fwd.h"
#include "video/view/video_view_event.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace video {

struct ViewRect {
    float left = 0;
    float top = 0;
    float right = -1;
    float bottom = -1;

    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool isEmpty() const { return right < left || bottom < top; }
    // Edges included.
    bool contains(float x, float y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

inline constexpr ViewRect kEmptyViewRect{0, 0, -1, -1};

// Built by the video view once per update (pass 1) and once per draw (pass 2).
struct VideoViewDrawParams {
    math::vec2 size{0, 0}; // view size (pass 1) or frame size (pass 2)
    int image = 0;
    float imageRect[4] = {0, 0, 1, 1};
    int chromaImage = 0;
    float chromaRect[4] = {0, 0, 1, 1};
    const VideoFrame* frame = nullptr;
    float uiScale = 1.0f;
    uint32_t pass = 0;
};

inline constexpr uint32_t kShapePolyline = 0;
inline constexpr uint32_t kShapeRectangle = 1; // two corner points
inline constexpr uint32_t kShapePolygon = 2;

struct VideoViewShape {
    uint32_t kind = kShapePolyline;
    uint64_t count = 0;
    math::vec2* points = nullptr;
    uint32_t strokeColour = 0;
    uint32_t fillColour = 0;
    uint32_t markerStep = 0; // 0: no markers
    float width = 1.0f;
    bool clipToSource = false;
};

// What layers get when they draw.
struct VideoViewDrawInfo {
    ViewInstance* activeInstance = nullptr;
    ViewInstanceSet* instanceSet = nullptr;
    ViewRect viewRect;
    math::vec2 size{0, 0};
    VideoViewDrawStyle* drawStyle = nullptr;
    const VideoViewShape* highlight = nullptr; // the active instance's outline while it shows, else null
};

// Turns images and shapes into canvas drawing; the video view sets `canvas` while it draws.
class VideoViewDrawStyle {
public:
    virtual ~VideoViewDrawStyle() = default;
    virtual void drawImage(const VideoViewDrawParams& params, const ViewRect& destination) = 0;
    // Pass flags: 1 the shapes with clipToSource set, 2 those without. Returns the number drawn.
    virtual size_t drawShapes(const VideoViewShape* shapes, size_t count, uint32_t passFlags) = 0;

    gfx::ICanvas* canvas = nullptr;
};

class VideoViewDrawStyleDefault : public VideoViewDrawStyle {
public:
    void drawImage(const VideoViewDrawParams& params, const ViewRect& destination) override;
    size_t drawShapes(const VideoViewShape* shapes, size_t count, uint32_t passFlags) override;
};

gfx::CanvasColor shapeColour(uint32_t argb);

// The base of every overlay and interaction layer of a view control.
class VideoViewLayer {
public:
    virtual ~VideoViewLayer() = default;
    virtual void observeEvent(VideoViewEvent& event, ViewInstanceSet* set);
    // The first layer (highest order first) that returns true captures the gesture.
    virtual bool handleEvent(VideoViewEvent& event, ViewInstanceSet* set);
    // 1 asks for another redraw.
    virtual int draw(gfx::ICanvas* canvas, const VideoViewDrawInfo& info);
    virtual void update(float seconds);
    virtual void setViewSize(math::vec2 size);
    // With the control's set when attached, when the set or the video changes; null when detached.
    virtual void attach(ViewInstanceSet* set);
    // Once per update that has a picture to show, before the view draws.
    virtual void prepareRender(math::vec2 viewSize, const VideoViewDrawParams& params);

    // Removes every entry of this layer from its control.
    void removeFromControl();

    IVideo* video() const { return video_; }
    VideoViewControl* control() const { return control_; }
    int32_t order() const { return order_; }

private:
    friend class VideoViewControl;
    IVideo* video_ = nullptr;
    VideoViewControl* control_ = nullptr;
    int32_t order_ = 0;
};

struct ViewInstanceDescriptor {
    uint64_t kind = 0; // 2: region of interest
    uint8_t column = 0;
    uint8_t row = 0;
    uint8_t columnSpan = 1;
    uint8_t rowSpan = 1;
};

inline constexpr uint64_t kViewInstanceRegionOfInterest = 2;

// What an instance saves of itself (createData) and takes back when it is created with it (setData), kept
// in a tagged archive.
class ViewInstanceData {
public:
    virtual ~ViewInstanceData() = default;
    virtual bool write(io::Archiver& archive) const = 0;
    // False for a missing or damaged record; the data is then unchanged.
    virtual bool read(io::Unarchiver& archive) = 0;
};

// One area of a video view with its own mapping between source and instance coordinates, and a fixed store
// of the overlay shapes that layers add while drawing.
class ViewInstance {
public:
    static constexpr size_t SHAPE_SIZE = 32;
    static constexpr size_t VTX_SIZE = 1375;

    explicit ViewInstance(const ViewInstanceDescriptor& descriptor) : descriptor_(descriptor) {}
    virtual ~ViewInstance() = default;
    ViewInstance(const ViewInstance&) = delete;
    ViewInstance& operator=(const ViewInstance&) = delete;

    // Bits shared with another instance's kind allow a gesture to be carried over from this instance to it.
    virtual uint64_t capabilities() const { return 0; }
    // What the instance saves of itself; none for an instance that saves nothing.
    virtual std::unique_ptr<ViewInstanceData> createData() const { return nullptr; }
    virtual void setData(const ViewInstanceData* data) { (void)data; }
    virtual ViewRect getBounds() const { return bounds_; }
    virtual ViewRect getPictureRect() const { return bounds_; }
    virtual float getMagnification(math::vec2 point) const {
        (void)point;
        return 1.0f;
    }
    // Copies the shape and its points into the store; false when the store is full and there is no style
    // to flush it through.
    virtual bool addShape(VideoViewDrawStyle* style, const VideoViewShape& shape);
    virtual void toSource(const math::vec2* points, size_t count, math::vec2* out) const;
    // Returns how many points survive the mapping (written to the front of `out`).
    virtual size_t fromSource(const math::vec2* points, size_t count, math::vec2* out) const;
    virtual bool handleEvent(VideoViewEvent& event, math::vec2 point, ViewInstance* source) = 0;
    virtual void beginDraw(gfx::ICanvas* canvas) { (void)canvas; }
    virtual int draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) = 0;
    virtual void endDraw(gfx::ICanvas* canvas) { (void)canvas; }
    virtual void prepareFrame(const VideoViewDrawParams& params) { (void)params; }
    virtual bool update(float seconds) {
        (void)seconds;
        return false;
    }
    virtual void onBoundsChanged(int row, int columnEnd) {
        (void)row;
        (void)columnEnd;
    }
    virtual void reset() {}
    virtual void onVideoRestarted() { reset(); }

    void viewToNormalized(const math::vec2* points, size_t count, math::vec2* out) const;
    void normalizedToView(const math::vec2* points, size_t count, math::vec2* out) const;
    void highlight();
    void flushShapes(VideoViewDrawStyle* style);
    void activate();
    void deactivate();

    const ViewInstanceDescriptor& descriptor() const { return descriptor_; }
    IVideo* video() const { return video_; }
    VideoViewControl* control() const { return control_; }
    size_t shapeCount() const { return shapeCount_; }
    const VideoViewShape& shape(size_t index) const { return shapes_[index]; }

protected:
    ViewInstanceDescriptor descriptor_;
    ViewRect bounds_;
    IVideo* video_ = nullptr;
    VideoViewControl* control_ = nullptr;

private:
    friend class VideoViewControl;
    VideoViewShape shapes_[SHAPE_SIZE];
    size_t shapeCount_ = 0;
    math::vec2 pool_[VTX_SIZE] = {};
    size_t poolUsed_ = 0;
};

// The plain instance: the frame letterboxed in its bounds, no input.
class DefaultViewInstance : public ViewInstance {
public:
    using ViewInstance::ViewInstance;
    ViewRect getPictureRect() const override { return pictureRect_; }
    bool handleEvent(VideoViewEvent& event, math::vec2 point, ViewInstance* source) override;
    int draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) override;

private:
    ViewRect pictureRect_;
};

class ViewInstanceFactory {
public:
    virtual ~ViewInstanceFactory() = default;
    virtual ViewInstance* create(const ViewInstanceDescriptor& descriptor, const ViewInstanceData* data) = 0;
    virtual void destroy(ViewInstance* instance) = 0;
};

// Region-of-interest instances for kind 2, plain instances for every other kind.
class DefaultViewInstanceFactory : public ViewInstanceFactory {
public:
    ViewInstance* create(const ViewInstanceDescriptor& descriptor, const ViewInstanceData* data) override;
    void destroy(ViewInstance* instance) override;
};

class ViewInstanceSet {
public:
    // Without a factory the process-wide default factory serves.
    explicit ViewInstanceSet(ViewInstanceFactory* factory = nullptr);
    ~ViewInstanceSet();
    ViewInstanceSet(const ViewInstanceSet&) = delete;
    ViewInstanceSet& operator=(const ViewInstanceSet&) = delete;

    ViewInstance* createInstance(const ViewInstanceDescriptor& descriptor,
                                 const ViewInstanceData* data = nullptr);
    void clear();
    size_t size() const { return instances_.size(); }
    ViewInstance* at(size_t index) const { return instances_[index]; }

private:
    ViewInstanceFactory* factory_;
    std::vector<ViewInstance*> instances_;
};

// Maps points between view and state coordinates; the identity here.
class IVideoViewStateTransform {
public:
    virtual ~IVideoViewStateTransform() = default;
    virtual math::vec2 viewToState(math::vec2 point) const { return point; }
    virtual math::vec2 stateToView(math::vec2 point) const { return point; }
};

class VideoViewControl {
public:
    static constexpr size_t VERTEX_NUM = 42;

    VideoViewControl();
    VideoViewControl(const VideoViewControl&) = delete;
    VideoViewControl& operator=(const VideoViewControl&) = delete;

    // Layers with equal order: the one added later comes first.
    void addLayer(VideoViewLayer* layer, int32_t order);
    void removeLayer(VideoViewLayer* layer);
    void setViewInstances(ViewInstanceSet* set);
    void setVideo(IVideo* video);
    void setViewSize(math::vec2 size);
    // Routes the event to the layers of order up to `maximumOrder` and then to the instances; the event
    // is always marked handled.
    void dispatchEvent(VideoViewEvent& event, int32_t maximumOrder);
    int draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params);
    void update(float seconds);
    void prepareFrame(math::vec2 viewSize, const VideoViewDrawParams& params);
    // Status kind 9 (the video runs again) restarts the instances.
    void onVideoEvent(IVideo* video, uint32_t statusKind);
    void highlightActiveInstance(ViewInstance* instance);
    void setActiveInstance(ViewInstance* instance);

    ViewInstanceSet* instanceSet() const { return instanceSet_; }
    IVideo* video() const { return video_; }
    ViewRect viewRect() const { return viewRect_; }
    ViewInstance* activeInstance() const { return activeInstance_; }
    VideoViewLayer* capturedLayer() const { return capturedLayer_; }
    void clearCapturedLayer() { capturedLayer_ = nullptr; }
    float highlightTime() const { return highlightTime_; }
    size_t layerCount() const { return layers_.size(); }
    VideoViewLayer* layerAt(size_t index) const { return layers_[index].layer; }

private:
    struct Entry {
        VideoViewLayer* layer;
        int32_t order;
    };
    void layoutInstances();
    void attachLayers();
    void detachEntry(size_t index);
    ViewInstance* chooseInstance(VideoViewEvent& event, math::vec2& point);

    std::vector<Entry> layers_;
    ViewInstanceSet* instanceSet_ = nullptr;
    IVideo* video_ = nullptr;
    ViewRect viewRect_{0, 0, 800, 600};
    ViewInstance* activeInstance_ = nullptr;
    VideoViewLayer* capturedLayer_ = nullptr;
    ViewInstance* transferInstance_ = nullptr;
    math::vec2 clampPoint_{0, 0};
    math::vec2 lastPoint_{0, 0};
    math::vec2 highlightOutline_[VERTEX_NUM] = {};
    float highlightTime_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// Carries a view point from one instance into another through source coordinates; true when the second
// instance's mapping kept the point. With toView the result is in view coordinates, else normalised.
bool pointCarryOver(const ViewInstance& from, const ViewInstance& to, math::vec2 point, math::vec2& out,
                    bool toView);
// count points from start to end, both included; count at least 2.
size_t sampleLine(math::vec2* out, size_t count, math::vec2 start, math::vec2 end);
// The outline of a rectangle for room of n points: 4k + 2 points with k = (n - 1) / 4, the last equal to the
// first.
size_t sampleRectOutline(math::vec2* out, size_t n, const ViewRect& rect);
// Passes the event to the layers below `layer` and to the instances.
void forwardBelow(VideoViewLayer& layer, VideoViewEvent& event);
// The same with the event turned into a touch begin.
void forwardBelowAsBegin(VideoViewLayer& layer, VideoViewEvent& event);

} // namespace video
