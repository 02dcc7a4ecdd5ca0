#pragma once
// Test doubles for the video view states: a video whose current frame, analytics and PTZ commands the test
// controls and reads back, and a canvas that records what is drawn on it.
#include "gfx/canvas.h"
#include "video/deencap/vca_frame.h"
#include "video/session/video_manager.h"
#include "video/video_frame.h"
#include "video/view/video_view_event.h"

#include <string>
#include <vector>

namespace testing_support {

struct PtzCommand {
    std::string name; // "position", "angular", "speed", "step", "follow"
    float values[3] = {};
    bool skipRepeat = false;
    uint32_t flags = 0;
};

class ScriptedVideo : public video::IVideo {
public:
    ScriptedVideo();

    bool hasFrame = false;
    video::VideoFrame frame;
    bool hasAnalytics = false;
    video::VcaFrame analytics;
    uint32_t mode = 0;
    video::StreamDescriptor descriptor;
    std::vector<PtzCommand> commands;
    std::vector<video::RegionOfInterest> regions;

    const video::StreamDescriptor& getStreamDescriptor() const override { return descriptor; }
    bool setTileCount(uint32_t) override { return true; }
    void selectStream(uint32_t, const video::StreamSelection&) override {}
    uint32_t getMode(video::StreamSelection*) override { return mode; }
    bool isConnected() override { return true; }
    void setStatusCallback(video::VideoStatusCallback, void*) override {}
    bool copyCurrentFrame(video::VideoFrame& out) override;
    bool copyCurrentAnalytics(video::VcaFrame& out) override;
    void setSessionTag(uint32_t) override {}
    const video::FrameTiming& getFrameTiming() override { return timing_; }
    void sendFeedRequest() override {}
    uint32_t getProtocolSessionId() override { return 0; }
    bool setStreamSelection(const video::StreamSelection&, uint32_t) override { return true; }
    video::StreamSelection getStreamSelection() override { return {}; }
    bool getFeedStreamInfo(video::FeedStreamInfo&) override { return false; }
    void setFeedOption(uint32_t) override {}
    void seekReplay(uint64_t, const video::SeekOptions*) override {}
    void setReplayEventMask(uint32_t) override {}
    void setReplaySpeed(int32_t) override {}
    void stepReplay(int32_t) override {}
    int32_t getReplaySpeed() override { return 0; }
    bool saveConnectionState(video::IVideoConnectionState*) override { return false; }
    bool restoreConnectionState(const video::IVideoConnectionState*) override { return false; }
    video::RegionOfInterest getRegionOfInterest(uint32_t) override { return {}; }
    bool setRegionOfInterest(const video::RegionOfInterest& region, bool, uint32_t) override;
    void setPtzListener(video::PtzPresetListener, void*) override {}
    void ptzMoveToPosition(float pan, float tilt, float zoom, uint32_t flags, bool keepZoom,
                           bool flag2) override;
    void ptzSetFloatParameter(float) override {}
    void ptzSetIntParameter(uint32_t) override {}
    void ptzMoveAbsolute(float pan, float tilt, float zoom, bool skipRepeat) override;
    void ptzMoveContinuous(float pan, float tilt, float zoom, bool skipRepeat) override;
    void ptzStep(float pan, float tilt, float zoom) override;
    void ptzTrackObject(uint32_t objectId) override;
    void ptzStorePreset(uint32_t) override {}
    void ptzSetPresetName(uint32_t, const char16_t*) override {}
    void ptzClearPreset(uint32_t) override {}
    void ptzGotoPreset(uint32_t) override {}
    bool ptzIsPresetStored(uint32_t) override { return false; }
    bool ptzGetPreset(uint32_t, video::PtzPreset&) override { return false; }
    uint32_t ptzGetPresetCount() override { return 0; }
    bool ptzRefreshPresets() override { return false; }
    void startVcaSearch(uint32_t, uint32_t, const char*, uint32_t) override {}
    uint32_t getVcaSearchCount() override { return 0; }
    void cancelVcaSearch() override {}
    void setVcaSearchCallback(video::ForensicSearchCallback, void*) override {}
    void setTalkbackEnabled(bool, uint32_t) override {}
    bool isTalkbackEnabled() override { return false; }
    bool isAdvancing() override { return true; }

    // A frame of the given size with a PTZ position (pan, tilt, zoom) when `ptz` is set.
    void setFrame(uint16_t width, uint16_t height, bool ptz = false, float pan = 0, float tilt = 0,
                  float zoom = 1);
    // An object with a box and its box as outline.
    void addObject(uint32_t id, float left, float top, float right, float bottom, uint8_t rule = 0);

private:
    video::FrameTiming timing_{};
};

struct CanvasCall {
    std::string op;
    std::vector<math::vec2> points;
    gfx::CanvasColor stroke{};
    gfx::CanvasColor fill{};
    gfx::CanvasRect rect{};
    float width = 0;
};

class RecordingCanvas : public gfx::ICanvas {
public:
    std::vector<CanvasCall> calls;
    int clipDepth = 0;

    bool resize(uint32_t, uint32_t) override { return true; }
    void setSize(int, int) override {}
    int getWidth() const override { return 800; }
    int getHeight() const override { return 600; }
    float getScale() const override { return 1.0f; }
    void pushClipRect(const gfx::CanvasRect& rect) override;
    void popClipRect() override;
    void drawImage(int, uint32_t, uint32_t, const gfx::CanvasRect& destination, const gfx::CanvasRect&, float,
                   float) override;
    void strokeRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& color, float width) override;
    void fillRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& color) override;
    void drawRect(const gfx::CanvasRect& rect, const gfx::CanvasColor& stroke, const gfx::CanvasColor& fill,
                  float width) override;
    void strokeEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& color, float width) override;
    void fillEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& color) override;
    void drawEllipse(const gfx::CanvasRect& rect, const gfx::CanvasColor& stroke,
                     const gfx::CanvasColor& fill, float width) override;
    void drawPolyline(const math::vec2* points, int count, float width,
                      const gfx::CanvasColor& color) override;
    void strokePolygon(const math::vec2* points, int count, const gfx::CanvasColor& color,
                       float width) override;
    void fillPolygon(const math::vec2* points, int count, const gfx::CanvasColor& color) override;
    void drawPolygon(const math::vec2* points, int count, const gfx::CanvasColor& stroke,
                     const gfx::CanvasColor& fill, float width) override;
    void beginDraw() override {}
    void endDraw() override {}
    void setOrigin(math::vec2) override {}

    size_t count(const std::string& op) const;
};

// A touch event with one pointer (state from the kind) at (x, y).
video::VideoViewEvent touchEvent(uint32_t kind, float x, float y, uint64_t id = 1, int32_t taps = 1);
video::VideoViewEvent wheelEvent(float x, float y, float amount);

} // namespace testing_support
