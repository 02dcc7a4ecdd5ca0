#pragma once
// Video managers against simulated cameras: a headless render system for the decoders' pictures, the test
// thread's task queue as main task queue, a device manager, and a record of every status each video gets.
#include "audio/audio_fwd.h"
#include "support/device_fixture.h"
#include "video/session/video_manager.h"

#include <map>
#include <memory>
#include <vector>

namespace gfx {
struct RenderSystem;
}

namespace testing_support {

// Every status a video received, in order.
struct StatusLog {
    static void callback(void* user, video::Video* video, const video::VideoStatusEvent& event);
    std::vector<video::VideoStatusEvent> events;
    int count(uint32_t kind) const;
    std::vector<uint32_t> kinds() const;
};

class SessionFixture {
public:
    // The video manager hands `audioManager` to talkback channels and `timings` to every session. The render
    // system loads the shader libraries of `shaderFolder` (none when null: pictures are decoded, not drawn).
    explicit SessionFixture(audio::IAudioManager* audioManager = nullptr,
                            const video::VideoSessionTimings& timings = {},
                            const char* shaderFolder = nullptr);
    ~SessionFixture();
    SessionFixture(const SessionFixture&) = delete;
    SessionFixture& operator=(const SessionFixture&) = delete;

    // A camera on loopback host `host` with `lines`, added to the device manager and ready.
    // `tweak` may change the camera's options before it starts.
    video::Device* addCamera(int host, std::vector<camsim::VideoLine> lines, uint32_t line = 1,
                             const std::function<void(camsim::CameraOptions&)>& tweak = {});
    camsim::Camera& camera(size_t index = 0) { return *cameras_.at(index); }

    video::IVideo* connect(video::Device* device, uint32_t options = 0, uint32_t streamNumber = 0);
    StatusLog& log(video::IVideo* video) { return *logs_.at(video); }
    void disconnect(video::IVideo* video);

    // Runs the main loop's work (tasks, the video manager's update, the render system) until `done`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30000ms);
    // Runs until the video shows a decoded picture; its size goes to width and height.
    bool waitForPicture(video::IVideo* video, uint32_t& width, uint32_t& height,
                        std::chrono::milliseconds timeout = 30000ms);

    ManagerFixture devices;
    video::VideoManager* manager = nullptr;

private:
    std::string shaderDir_;
    gfx::RenderSystem* rs_ = nullptr;
    std::vector<std::unique_ptr<camsim::Camera>> cameras_;
    std::vector<std::unique_ptr<CameraDescriptor>> descriptors_;
    std::map<video::IVideo*, std::unique_ptr<StatusLog>> logs_;
};

camsim::VideoLine smallLine(camsim::VideoCodec codec, int width = 160, int height = 120);

} // namespace testing_support
