#include "support/session_fixture.h"

#include "gfx/render_system.h"
#include "net/http.h"
#include "sys/thread.h"
#include "video/video_frame.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace testing_support {

void StatusLog::callback(void* user, video::Video*, const video::VideoStatusEvent& event) {
    static_cast<StatusLog*>(user)->events.push_back(event);
}

int StatusLog::count(uint32_t kind) const {
    int n = 0;
    for (const auto& e : events) {
        n += e.kind == kind ? 1 : 0;
    }
    return n;
}

std::vector<uint32_t> StatusLog::kinds() const {
    std::vector<uint32_t> out;
    for (const auto& e : events) {
        out.push_back(e.kind);
    }
    return out;
}

camsim::VideoLine smallLine(camsim::VideoCodec codec, int width, int height) {
    camsim::VideoLine line;
    line.codec = codec;
    line.width = width;
    line.height = height;
    line.framesPerSecond = 10;
    return line;
}

SessionFixture::SessionFixture(audio::IAudioManager* audioManager, const video::VideoSessionTimings& timings,
                               const char* shaderFolder) {
    setenv("KV_ASSERT_DIALOG", "0", 1);
    sys::setMainTaskQueue(devices.queue.get());
    net::initHTTP(nullptr, nullptr);
    shaderDir_ =
        (std::filesystem::temp_directory_path() / ("kv-session-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(shaderDir_);
    gfx::RenderSystemDesc desc;
    desc.shaderFolder = shaderFolder != nullptr ? shaderFolder : shaderDir_.c_str();
    rs_ = gfx::rsCreateRenderSystem(nullptr, desc);
    video::VideoManagerDesc managerDesc;
    managerDesc.deviceManager = devices.manager;
    managerDesc.audioManager = audioManager;
    managerDesc.sessionTimings = timings;
    manager = video::createVideoManager(managerDesc);
}

SessionFixture::~SessionFixture() {
    for (auto& [video, log] : logs_) {
        video::disconnectVideo(video);
    }
    logs_.clear();
    video::destroyVideoManager(manager);
    if (rs_ != nullptr) {
        gfx::rsExecute();
        gfx::rsDestroyRenderSystem(rs_);
    }
    std::filesystem::remove_all(shaderDir_);
    net::shutdownHTTP();
    sys::setMainTaskQueue(nullptr);
}

video::Device* SessionFixture::addCamera(int host, std::vector<camsim::VideoLine> lines, uint32_t line,
                                         const std::function<void(camsim::CameraOptions&)>& tweak) {
    camsim::CameraOptions options = deviceCameraOptions(host);
    options.lines = std::move(lines);
    if (tweak) {
        tweak(options);
    }
    cameras_.push_back(testing_support::voq::startCamera(options));
    if (!cameras_.back()) {
        return nullptr;
    }
    descriptors_.push_back(describe(*cameras_.back(), "service", "service-pw"));
    descriptors_.back()->desc.line = line;
    video::Device* device = devices.add(*descriptors_.back());
    if (device == nullptr) {
        return nullptr;
    }
    if (!devices.waitForState(device, video::DS_Ready)) {
        // Callers fail on the null device; the benchmarks share this fixture without gtest, so the reason
        // goes to stderr, which the test run shows beside the failure.
        std::fprintf(stderr, "the device for camera %d stayed in state %d; the camera took %d requests\n",
                     host, int(device->getState()), int(cameras_.back()->requestCount()));
        return nullptr;
    }
    return device;
}

video::IVideo* SessionFixture::connect(video::Device* device, uint32_t options, uint32_t streamNumber) {
    video::StreamDescriptor descriptor;
    descriptor.device = device;
    descriptor.options = options;
    descriptor.streamNumber = streamNumber;
    video::IVideo* video = video::connectVideo(manager, descriptor, video::StreamSelection{});
    auto log = std::make_unique<StatusLog>();
    video->setStatusCallback(StatusLog::callback, log.get());
    logs_[video] = std::move(log);
    return video;
}

void SessionFixture::disconnect(video::IVideo* video) {
    video::disconnectVideo(video);
    logs_.erase(video);
}

bool SessionFixture::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        devices.queue.get()->execute(-1);
        video::updateVideoManager(manager);
        if (rs_ != nullptr) {
            gfx::rsExecute();
        }
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        sys::sleep(2);
    }
}

bool SessionFixture::waitForPicture(video::IVideo* video, uint32_t& width, uint32_t& height,
                                    std::chrono::milliseconds timeout) {
    return runUntil(
        [&] {
            video::VideoFrame frame;
            if (!video->copyCurrentFrame(frame) || frame.width == 0) {
                return false;
            }
            width = frame.width;
            height = frame.height;
            return true;
        },
        timeout);
}

} // namespace testing_support
