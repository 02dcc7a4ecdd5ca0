#include "support/view_fakes.h"

#include "video/view/video_view_event.h"

namespace testing_support {

ScriptedVideo::ScriptedVideo() = default;

bool ScriptedVideo::copyCurrentFrame(video::VideoFrame& out) {
    if (!hasFrame) {
        return false;
    }
    out = frame;
    return true;
}

bool ScriptedVideo::copyCurrentAnalytics(video::VcaFrame& out) {
    if (!hasAnalytics) {
        return false;
    }
    out = analytics;
    return true;
}

bool ScriptedVideo::setRegionOfInterest(const video::RegionOfInterest& region, bool, uint32_t) {
    regions.push_back(region);
    return true;
}

void ScriptedVideo::ptzMoveToPosition(float pan, float tilt, float zoom, uint32_t flags, bool keepZoom,
                                      bool flag2) {
    PtzCommand c{"position", {pan, tilt, zoom}, false, flags};
    c.flags |= (keepZoom ? 0x100u : 0u) | (flag2 ? 0x10000u : 0u);
    commands.push_back(c);
}

void ScriptedVideo::ptzMoveAbsolute(float pan, float tilt, float zoom, bool skipRepeat) {
    commands.push_back({"angular", {pan, tilt, zoom}, skipRepeat, 0});
}

void ScriptedVideo::ptzMoveContinuous(float pan, float tilt, float zoom, bool skipRepeat) {
    commands.push_back({"speed", {pan, tilt, zoom}, skipRepeat, 0});
}

void ScriptedVideo::ptzStep(float pan, float tilt, float zoom) {
    commands.push_back({"step", {pan, tilt, zoom}, false, 0});
}

void ScriptedVideo::ptzTrackObject(uint32_t objectId) {
    commands.push_back({"follow", {static_cast<float>(objectId), 0, 0}, false, 0});
}

void ScriptedVideo::setFrame(uint16_t width, uint16_t height, bool ptz, float pan, float tilt, float zoom) {
    hasFrame = true;
    frame = video::VideoFrame{};
    frame.frameNumber = 1;
    frame.width = width;
    frame.height = height;
    if (ptz) {
        frame.flags |= video::VFF_CameraPosition;
        frame.cameraPosition[0] = pan;
        frame.cameraPosition[1] = tilt;
        frame.cameraPosition[2] = zoom;
    }
}

void ScriptedVideo::addObject(uint32_t id, float left, float top, float right, float bottom, uint8_t rule) {
    hasAnalytics = true;
    video::VcaObject& o = analytics.objects[analytics.objectCount++];
    o.id = id;
    o.left = left;
    o.top = top;
    o.right = right;
    o.bottom = bottom;
    o.marker = rule;
    o.firstPoint = analytics.pointCount * 2;
    o.outlinePoints = 4;
    const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (const auto& c : corners) {
        analytics.points[analytics.pointCount][0] = c[0];
        analytics.points[analytics.pointCount][1] = c[1];
        ++analytics.pointCount;
    }
}

void RecordingCanvas::pushClipRect(const gfx::CanvasRect& rect) {
    ++clipDepth;
    calls.push_back({"pushClip", {}, {}, {}, rect, 0});
}

void RecordingCanvas::popClipRect() {
    --clipDepth;
    calls.push_back({"popClip", {}, {}, {}, {}, 0});
}

void RecordingCanvas::drawImage(int, uint32_t, uint32_t, const gfx::CanvasRect& destination,
                                const gfx::CanvasRect&, float, float) {
    calls.push_back({"image", {}, {}, {}, destination, 0});
}

void RecordingCanvas::strokeRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& color, float width) {
    calls.push_back({"strokeRect", {}, color, {}, rect, width});
}

void RecordingCanvas::fillRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& color) {
    calls.push_back({"fillRect", {}, {}, color, rect, 0});
}

void RecordingCanvas::drawRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& stroke,
                               const gfx::CanvasColor& fill, float width) {
    calls.push_back({"drawRect", {}, stroke, fill, rect, width});
}

void RecordingCanvas::strokeEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& color, float width) {
    calls.push_back({"strokeEllipse", {}, color, {}, rect, width});
}

void RecordingCanvas::fillEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& color) {
    calls.push_back({"fillEllipse", {}, {}, color, rect, 0});
}

void RecordingCanvas::drawEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& stroke,
                                  const gfx::CanvasColor& fill, float width) {
    calls.push_back({"drawEllipse", {}, stroke, fill, rect, width});
}

void RecordingCanvas::drawPolyline(const math::vec2* points, int count, float width,
                                   const gfx::CanvasColor& color) {
    calls.push_back({"polyline", {points, points + count}, color, {}, {}, width});
}

void RecordingCanvas::strokePolygon(const math::vec2* points, int count, const gfx::CanvasColor& color,
                                    float width) {
    calls.push_back({"strokePolygon", {points, points + count}, color, {}, {}, width});
}

void RecordingCanvas::fillPolygon(const math::vec2* points, int count, const gfx::CanvasColor& color) {
    calls.push_back({"fillPolygon", {points, points + count}, {}, color, {}, 0});
}

void RecordingCanvas::drawPolygon(const math::vec2* points, int count, const gfx::CanvasColor& stroke,
                                  const gfx::CanvasColor& fill, float width) {
    calls.push_back({"drawPolygon", {points, points + count}, stroke, fill, {}, width});
}

size_t RecordingCanvas::count(const std::string& op) const {
    size_t n = 0;
    for (const CanvasCall& c : calls) {
        n += c.op == op ? 1 : 0;
    }
    return n;
}

video::VideoViewEvent touchEvent(uint32_t kind, float x, float y, uint64_t id, int32_t taps) {
    video::VideoViewEvent event;
    event.kind = kind;
    event.pointerCount = 1;
    event.pointers[0].id = id;
    event.pointers[0].x = x;
    event.pointers[0].y = y;
    event.pointers[0].tapCount = taps;
    switch (kind) {
    case video::kViewEventTouchBegin:
        event.pointers[0].state = video::kViewPointerDown;
        break;
    case video::kViewEventTouchEnd:
        event.pointers[0].state = video::kViewPointerUp;
        break;
    case video::kViewEventCancel:
        event.pointers[0].state = video::kViewPointerCancelled;
        break;
    default:
        event.pointers[0].state = video::kViewPointerMoved;
        break;
    }
    return event;
}

video::VideoViewEvent wheelEvent(float x, float y, float amount) {
    video::VideoViewEvent event;
    event.kind = video::kViewEventMouse;
    event.action = video::kViewMouseWheel;
    event.wheel = amount;
    event.deviceKind = video::kViewDeviceMouse;
    event.pointerCount = 1;
    event.pointers[0].x = x;
    event.pointers[0].y = y;
    return event;
}

} // namespace testing_support
