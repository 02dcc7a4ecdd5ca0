// The whole application in this process, on an X server of the benchmark's own (Xvfb), driven the way a user
// drives it (the screen driver's events through the window), with a saved project of 500 cameras of which
// four are simulated cameras on loopback addresses of this process, sending pictures encoded beforehand (the
// others on loopback addresses where nothing answers):
//
// - /Journey/OpenProject: from the start screen through the project list into the project's workspace.
// - /Journey/ScrollDeviceList: the workspace's device list dragged down and back up. The window draws each
//   frame only where it changed; once the list is back at rest, what the X server shows must equal a whole
//   redraw of the same screen (else the journey fails).
// - /Journey/WheelDeviceList: the same list turned down and back up by the mouse wheel, a notch every other
//   pass in bursts, as a user spins a wheel; at rest again, the same check against a whole redraw.
// - /Journey/OpenConfiguration: a simulated camera tapped in the list, its configuration's menu shown (for
//   five seconds, as long as the image setup's video).
// - /Journey/ImageSetup: that camera's image settings opened and its live video shown for a few seconds.
//   The cameras' certificates are in the application's store, as if accepted before; the application's
//   device manager, which checks against the store while no project is open, reaches each camera once at
//   the start screen and so approves them for the process. (An open project's connection manager checks
//   without the store and would ask the user for each camera instead.)
//   Each journey's time is the 99th percentile of its main-loop passes (the pass's work: input, update,
//   render and present, not the idle wait after it), with p50_ms, max_ms and frames as counters and
//   goal_ms the frame budget of 16 ms, and shown and shown_share the frames shown and the mean share of the
//   window each copied to it (its damage). A frame-time percentile has no natural peer in this process: each
//   is reported against its goal (within_goal is 1 when it is under it).
// - /PeakMemory: with the project open and four live videos (the image setup's and more sessions through
//   the application's video manager to the other simulated cameras) running for a few seconds, the process's
//   peak resident memory (VmHWM) as peak_rss_MB, against the goal of 1 GB (within_goal). No peer either.
//
// Later journeys run the earlier ones first (untimed) when they are run alone. Without Xvfb or a GL 4.5
// context the benchmark says so and skips.

#include "app/platform/application.h"
#include "app/platform/screen_driver.h"
#include "app/platform/ui_window_sdl.h"
#include "projects/project_text.h"
#include "support/bench_program.h"
#include "support/camera_stream.h"
#include "support/device_fixture.h"
#include "support/project_test_support.h"
#include "sys/cert_store.h"
#include "ui/animation.h"
#include "video/session/video_manager.h"
#include "video/video_frame.h"
#include "video/video_view.h"
#include "voqplus/wire.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>
// After SDL and the rest: the X11 headers define macros (None, Bool) that other headers use as names.
#include "support/x11_window_pixels.h"

namespace {

constexpr int kFramesCameras = 500;
constexpr int kFramesLiveCameras = 4;
constexpr int kFramesFirstHost = 140;
constexpr double kFramesGoalMs = 16.0;
constexpr double kFramesMemoryGoalMb = 1024.0;
constexpr int kFramesStepTimeoutMs = 60000;
constexpr int kFramesLiveSeconds = 5;
// The configuration's menu is shown as long as the image setup's video, so that the journey's p99 is a
// percentile of some 300 passes and not its single worst one.
constexpr int kFramesConfigurationSeconds = 5;
constexpr int kFramesVideoWidth = 1280;
constexpr int kFramesVideoHeight = 720;
constexpr int kFramesVideoRate = 10;
// The wheel journey: bursts of notches, one every other main-loop pass, with a pause between bursts.
constexpr int kFramesWheelBursts = 4;
constexpr int kFramesWheelNotchesPerBurst = 20;
constexpr int kFramesWheelNotchMs = 32;
constexpr int kFramesWheelPauseMs = 400;
// Further notches up, a burst at a time, until the list is back at its top.
constexpr int kFramesWheelReturnBursts = 20;
// Three seconds of pictures, played in turn.
constexpr int kFramesEncodedPictures = 30;
constexpr const char* kFramesProjectName = "Harbour 500";
constexpr const char* kFramesProjectPassword = "Quay-Side-500";
constexpr const char* kFramesFailureShot = "/tmp/program_frames_bench_failure.png";
// The image setup with its live video, as the journey left it.
constexpr const char* kFramesImageSetupShot = "/tmp/program_frames_bench_image_setup.png";

using Clock = std::chrono::steady_clock;

std::uint32_t framesAddress(const std::string& text) {
    in_addr address{};
    (void)inet_pton(AF_INET, text.c_str(), &address);
    std::uint32_t value = 0;
    std::memcpy(&value, &address, sizeof value);
    return value;
}

// The project of 500 cameras, saved into the home the way the program keeps it, by a projects manager of the
// benchmark's own. The first four cameras are the simulated ones (their addresses, accounts and MAC
// addresses); every other one is on a loopback address of its own where nothing listens.
bool framesSaveProject(const testing_support::KelvaraHome& home,
                       const std::vector<std::unique_ptr<camsim::Camera>>& cameras) {
    return bench::saveBenchProject(
        home, kFramesProjectName, kFramesProjectPassword, kFramesCameras,
        [&](project::Device& device, int i) {
            if (i < static_cast<int>(cameras.size())) {
                const camsim::Camera& camera = *cameras[static_cast<std::size_t>(i)];
                device.ipAddress = framesAddress(camera.address());
                const camsim::Mac mac = camera.mac();
                std::copy(mac.begin(), mac.end(), device.macAddress);
                project::copyText(device.servicePassword, camera.options().servicePassword.c_str());
                project::copyText(device.userPassword, camera.options().userPassword.c_str());
                project::copyText(device.livePassword, camera.options().livePassword.c_str());
                project::copyText(device.loginPassword, camera.options().servicePassword.c_str());
                device.takeSettingsFromCamera = 0;
            } else {
                device.ipAddress =
                    framesAddress("127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
            }
        });
}

// The DER form of a PEM certificate; empty when it is none.
std::vector<std::uint8_t> framesDer(const std::string& pem) {
    std::vector<std::uint8_t> der;
    BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = input != nullptr ? PEM_read_bio_X509(input, nullptr, nullptr, nullptr) : nullptr;
    const int length = certificate != nullptr ? i2d_X509(certificate, nullptr) : 0;
    if (length > 0) {
        der.resize(static_cast<std::size_t>(length));
        std::uint8_t* out = der.data();
        (void)i2d_X509(certificate, &out);
    }
    X509_free(certificate);
    BIO_free(input);
    return der;
}

double framesPeakResidentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0;
}

double framesPercentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t at =
        std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
    return values[at];
}

enum class FramesStage { Started, ProjectOpen, Scrolled, Wheeled, Configuration, ImageSetup, Failed };

// The application, its home, its X server and its cameras, kept for the whole run: the journeys follow one
// another as a user's session does.
class FramesSession {
public:
    static FramesSession& get() {
        static FramesSession session;
        return session;
    }

    // Runs the journeys up to `stage` that have not run yet; false (with the reason) when one failed.
    bool reach(FramesStage stage, std::string* reason) {
        while (stage_ != FramesStage::Failed && static_cast<int>(stage_) < static_cast<int>(stage)) {
            frames_.clear();
            shownFrames_ = 0;
            shownShares_ = 0;
            if (!runNext()) {
                stage_ = FramesStage::Failed;
            }
        }
        if (stage_ == FramesStage::Failed) {
            *reason = failure_;
            return false;
        }
        return true;
    }
    // The pass times of the journey that ran last (ms).
    const std::vector<double>& frames() const { return frames_; }
    // Of the frames that journey showed, how many, and the mean share of the window each copied to it
    // (its damage).
    std::uint64_t shownFrames() const { return shownFrames_; }
    double meanShownShare() const { return shownFrames_ == 0 ? 0 : shownShares_ / double(shownFrames_); }
    app::LinuxApp& application() { return program_.application(); }
    // The pictures the image setup's video view showed in its journey.
    std::uint64_t imageSetupPictures() const { return imageSetupPictures_; }
    // Why the image setup did not show; empty when it did.
    const std::string& imageSetupFailure() const { return imageSetupFailure_; }
    std::vector<std::unique_ptr<camsim::Camera>>& cameras() { return cameras_; }
    // One main-loop pass, timed, then the idle wait the main loop makes.
    void pass() {
        const bool once = true;
        const Clock::time_point start = Clock::now();
        program_.application().run(&once);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        frames_.push_back(ms);
        noteShownFrame();
        if (ms < kFramesGoalMs) {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kFramesGoalMs - ms));
        }
    }
    void noteShownFrame() {
        const gfx::RHISwapChainDesc desc = program_.application().getWindow()->swapChainDesc();
        if (desc.presents == presents_ || desc.width == 0 || desc.height == 0) {
            return;
        }
        presents_ = desc.presents;
        ++shownFrames_;
        const gfx::RHIPresentRegion& shown = desc.lastPresent;
        shownShares_ += shown.width == 0 ? 1.0
                                         : double(shown.width) * double(shown.height) /
                                               (double(desc.width) * double(desc.height));
    }
    void runFor(int milliseconds) {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < end) {
            pass();
        }
    }
    ~FramesSession() {
        program_.close();
        cameras_.clear();
    }

private:
    FramesSession() {
        if (!start()) {
            stage_ = FramesStage::Failed;
        }
    }

    // What the window showed when a journey failed is kept beside the log.
    bool fail(const std::string& reason) {
        failure_ = program_.describeFailure("program_frames_bench", reason, kFramesFailureShot);
        return false;
    }

    bool start() {
        std::string reason;
        if (!program_.prepare("kv-program-frames", &reason)) {
            return fail(reason);
        }
        // The cameras send pictures encoded beforehand, as a real camera's are encoded on the camera: the
        // simulated cameras' encoders would otherwise share the program's cores.
        const auto units = std::make_shared<const std::vector<std::vector<uint8_t>>>(
            bench_support::makeCameraStream(camsim::VideoCodec::H264, kFramesVideoWidth, kFramesVideoHeight,
                                            kFramesEncodedPictures)
                .accessUnits);
        if (units->empty()) {
            return fail("the simulated cameras' encoder is not available");
        }
        for (int i = 0; i < kFramesLiveCameras; ++i) {
            camsim::CameraOptions options = testing_support::deviceCameraOptions(kFramesFirstHost + i);
            camsim::VideoLine line;
            line.codec = camsim::VideoCodec::H264;
            line.width = kFramesVideoWidth;
            line.height = kFramesVideoHeight;
            line.framesPerSecond = kFramesVideoRate;
            line.encodedUnits = units;
            options.lines = {line};
            // The program finds its cameras by its network scan, on loopback at the standard group and port.
            options.scanPort = voqplus::wire::kDefaultDiscoveryPort;
            const camsim::CertificatePair certificate = camsim::makeSelfSignedCertificate(options.address);
            options.certificatePem = certificate.certificatePem;
            options.privateKeyPem = certificate.privateKeyPem;
            cameras_.push_back(testing_support::voq::startCamera(options));
            if (!cameras_.back()) {
                return fail("a simulated camera did not start");
            }
        }
        if (!framesSaveProject(program_.home(), cameras_)) {
            return fail("the project of 500 cameras was not saved");
        }
        if (!program_.createApplication(&reason)) {
            return fail(reason);
        }
        // The installer accepted the cameras' certificates before: they are in the application's store.
        for (const std::unique_ptr<camsim::Camera>& camera : cameras_) {
            const std::vector<std::uint8_t> der = framesDer(camera->options().certificatePem);
            if (der.empty() || program_.application().getServices().certStore->addCertificate(
                                   der.data(), static_cast<std::uint32_t>(der.size()), sys::kCertEncodingDer,
                                   0, sys::kCertAddSession) == sys::kCertAddFailed) {
                return fail("a camera's certificate was not taken");
            }
        }
        program_.startAppRoot([this] { pass(); });
        if (!reachCamerasOnce()) {
            return fail("the application's device manager did not reach the simulated cameras");
        }
        if (!program_.driver().waitFor("Continue", true, kFramesStepTimeoutMs)) {
            return fail("the start screen did not come up");
        }
        runFor(1000);
        return true;
    }

    // Each camera reached once through the application's device manager, which checks certificates against
    // the store while no project is open and approves the cameras' for this process. An open project's
    // connection manager checks without the store (it asks the user instead): the approvals made here are
    // what lets its connections, the image setup's and the further live videos through without asking.
    bool reachCamerasOnce() {
        video::DeviceManager& manager = *program_.application().getServices().deviceManager;
        std::vector<std::unique_ptr<testing_support::CameraDescriptor>> descriptors;
        std::vector<video::Device*> devices;
        for (const std::unique_ptr<camsim::Camera>& camera : cameras_) {
            descriptors.push_back(
                testing_support::describe(*camera, "service", camera->options().servicePassword.c_str(), 0));
            video::Device* device = manager.createDevice(descriptors.back()->desc, -1);
            if (device == nullptr) {
                return false;
            }
            manager.addDevice(device);
            devices.push_back(device);
        }
        const bool ready = program_.driver().waitUntil(
            [&] {
                return std::all_of(devices.begin(), devices.end(),
                                   [](video::Device* d) { return d->getState() == video::DS_Ready; });
            },
            kFramesStepTimeoutMs);
        for (video::Device* device : devices) {
            manager.removeDevice(device, true);
        }
        return ready;
    }

    // Whether the window, drawn frame by frame where it changed, shows what one whole redraw shows (at rest;
    // the check's own passes are not counted).
    bool shownEqualsWholeRedraw() {
        const std::size_t counted = frames_.size();
        const std::uint64_t shownCounted = shownFrames_;
        const double sharesCounted = shownShares_;
        (void)program_.driver().waitUntil([] { return !ui::UIAnimation::manager().needsUpdate(); },
                                          kFramesStepTimeoutMs);
        runFor(500);
        ui::UIWindowSDL& window = *program_.application().getWindow();
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window.getSdlWindow(), &width, &height);
        const std::vector<std::uint32_t> shown =
            testing_support::x11WindowPixels(window.getSdlWindow(), width, height);
        window.setNeedsWholeRedraw();
        pass();
        const std::vector<std::uint32_t> whole =
            testing_support::x11WindowPixels(window.getSdlWindow(), width, height);
        frames_.resize(counted);
        shownFrames_ = shownCounted;
        shownShares_ = sharesCounted;
        const std::size_t differing = static_cast<std::size_t>(std::inner_product(
            shown.begin(), shown.end(), whole.begin(), std::size_t{0}, std::plus<>(),
            [](std::uint32_t a, std::uint32_t b) { return a != b ? std::size_t{1} : std::size_t{0}; }));
        std::printf(
            "program_frames_bench: the scrolled list drawn by its damage against a whole redraw: %zu of "
            "%zu pixels differ\n",
            differing, shown.size());
        return !shown.empty() && shown.size() == whole.size() && differing == 0;
    }

    // Whether the list, at rest, shows the first camera's row at `top` again.
    bool firstRowBackAt(float top) {
        (void)program_.driver().waitUntil([] { return !ui::UIAnimation::manager().needsUpdate(); },
                                          kFramesStepTimeoutMs);
        const ui::UIView* row = program_.driver().find(bench::benchCameraName(0));
        return row != nullptr && app::ScreenDriver::frameOf(*row)[1] >= top - 0.5f;
    }

    // Taps until `then` is there, or with `present` false until it is gone (a tap during a transition is
    // not taken).
    bool tapUntil(const std::string& query, const std::string& then, bool present = true) {
        return program_.driver().waitUntil(
            [&] {
                if ((program_.driver().find(then) != nullptr) == present) {
                    return true;
                }
                (void)program_.driver().waitUntil([] { return !ui::UIAnimation::manager().needsUpdate(); },
                                                  5000);
                if (program_.driver().tap(query)) {
                    return program_.driver().waitFor(then, present, 2000);
                }
                return false;
            },
            kFramesStepTimeoutMs);
    }

    // Bursts of wheel notches over the list at `at`, `clicks` each (negative: down the list).
    void wheelBursts(math::vec2 at, int bursts, int clicks) {
        for (int burst = 0; burst < bursts; ++burst) {
            for (int i = 0; i < kFramesWheelNotchesPerBurst; ++i) {
                program_.driver().wheel(at, clicks);
                runFor(kFramesWheelNotchMs);
            }
            runFor(kFramesWheelPauseMs);
        }
    }

    bool wheelDeviceList() {
        const ui::UIView* row = program_.driver().find(bench::benchCameraName(0));
        if (row == nullptr) {
            return fail("no device list");
        }
        const std::vector<float> frame = app::ScreenDriver::frameOf(*row);
        const math::vec2 at{frame[0] + frame[2] / 2, frame[1] + frame[3] * 3};
        wheelBursts(at, kFramesWheelBursts, -1);
        wheelBursts(at, kFramesWheelBursts, 1);
        for (int i = 0; i < kFramesWheelReturnBursts && !firstRowBackAt(frame[1]); ++i) {
            wheelBursts(at, 1, 1);
        }
        if (!firstRowBackAt(frame[1])) {
            return fail("the device list did not wheel back to its top");
        }
        if (!shownEqualsWholeRedraw()) {
            return fail("the window drawn by its damage differs from a whole redraw after the wheel");
        }
        return true;
    }

    bool runNext() {
        switch (stage_) {
        case FramesStage::Started:
            if (!tapUntil("Continue", kFramesProjectName) ||
                !tapUntil(kFramesProjectName, "Enter password")) {
                return fail("the project list did not offer the project");
            }
            // The project is protected: its password is typed and confirmed.
            program_.driver().type(kFramesProjectPassword);
            runFor(200);
            if (!program_.driver().key("enter") ||
                !program_.driver().waitFor("projwo0-1#UIView", true, kFramesStepTimeoutMs) ||
                !program_.driver().waitFor(bench::benchCameraName(0), true, kFramesStepTimeoutMs)) {
                return fail("the project did not open into its workspace");
            }
            runFor(1000);
            stage_ = FramesStage::ProjectOpen;
            return true;
        case FramesStage::ProjectOpen: {
            const ui::UIView* row = program_.driver().find(bench::benchCameraName(0));
            if (row == nullptr) {
                return fail("no device list");
            }
            const std::vector<float> frame = app::ScreenDriver::frameOf(*row);
            const float x = frame[0] + frame[2] / 2;
            const float top = frame[1] + frame[3];
            const float bottom = top + 300;
            for (int i = 0; i < 8; ++i) {
                program_.driver().drag({x, bottom}, {x, top}, 12);
                runFor(500);
            }
            // Back up to the first camera, where it was at the start: a fling goes further than the finger,
            // and the list holds rows a little beyond what it shows.
            for (int i = 0; i < 40 && !firstRowBackAt(frame[1]); ++i) {
                program_.driver().drag({x, top}, {x, bottom}, 12);
                runFor(500);
            }
            if (!firstRowBackAt(frame[1])) {
                return fail("the device list did not scroll back to its top");
            }
            if (!shownEqualsWholeRedraw()) {
                return fail("the window drawn by its damage differs from a whole redraw");
            }
            stage_ = FramesStage::Scrolled;
            return true;
        }
        case FramesStage::Scrolled:
            if (!wheelDeviceList()) {
                return false;
            }
            stage_ = FramesStage::Wheeled;
            return true;
        case FramesStage::Wheeled:
            if (!tapUntil(bench::benchCameraName(0), "Image settings")) {
                return fail("the camera's configuration did not open");
            }
            runFor(kFramesConfigurationSeconds * 1000);
            stage_ = FramesStage::Configuration;
            return true;
        case FramesStage::Configuration:
            // Without image settings the session goes on (the memory is measured all the same): only this
            // journey reports the failure.
            stage_ = FramesStage::ImageSetup;
            if (!tapUntil("Image settings", "Basic setup", false)) {
                const camsim::Camera& camera = *cameras_.front();
                imageSetupFailure_ = "image settings did not open (the camera saw " +
                                     std::to_string(camera.connectionCount()) + " connections, " +
                                     std::to_string(camera.loginCount()) + " log-ins)";
                if (program_.driver().screenshot(kFramesFailureShot)) {
                    imageSetupFailure_ += " (the window: " + std::string(kFramesFailureShot) + ")";
                }
                std::fprintf(stderr, "program_frames_bench: %s\n", imageSetupFailure_.c_str());
                return true;
            }
            runFor(kFramesLiveSeconds * 1000);
            (void)program_.driver().screenshot(kFramesImageSetupShot);
            if (const auto* view = dynamic_cast<const app::UIVideoView*>(
                    program_.driver().find("liveview0-1#UIVideoView"))) {
                imageSetupPictures_ = view->convertedFrames();
            }
            return true;
        default:
            return fail("no further journey");
        }
    }

    std::vector<std::unique_ptr<camsim::Camera>> cameras_;
    bench::BenchProgram program_;
    FramesStage stage_ = FramesStage::Started;
    std::vector<double> frames_;
    std::uint64_t presents_ = 0;
    std::uint64_t shownFrames_ = 0;
    double shownShares_ = 0;
    std::string failure_;
    std::string imageSetupFailure_;
    std::uint64_t imageSetupPictures_ = 0;
};

void framesJourney(benchmark::State& state, FramesStage stage, const char* journey) {
    FramesSession& session = FramesSession::get();
    std::string reason;
    std::vector<double> frames;
    std::uint64_t shown = 0;
    double shownShare = 0;
    for (auto _ : state) {
        if (!session.reach(stage, &reason)) {
            state.SkipWithError(reason.c_str());
            return;
        }
        if (stage == FramesStage::ImageSetup && !session.imageSetupFailure().empty()) {
            state.SkipWithError(session.imageSetupFailure().c_str());
            return;
        }
        frames = session.frames();
        shown = session.shownFrames();
        shownShare = session.meanShownShare();
        state.SetIterationTime(framesPercentile(frames, 0.99) / 1000.0);
    }
    const double p99 = framesPercentile(frames, 0.99);
    state.counters["p99_ms"] = p99;
    state.counters["p50_ms"] = framesPercentile(frames, 0.5);
    state.counters["max_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["goal_ms"] = kFramesGoalMs;
    state.counters["within_goal"] = p99 < kFramesGoalMs ? 1 : 0;
    state.counters["shown"] = static_cast<double>(shown);
    state.counters["shown_share"] = shownShare;
    std::printf("program_frames_bench: %s: p99 %.1f ms over %zu passes, %llu frames shown copying %.1f %% of "
                "the window each (goal: under %.0f ms)\n",
                journey, p99, frames.size(), static_cast<unsigned long long>(shown), shownShare * 100,
                kFramesGoalMs);
}

void BM_Journey_OpenProject(benchmark::State& state) {
    framesJourney(state, FramesStage::ProjectOpen, "OpenProject");
}
void BM_Journey_ScrollDeviceList(benchmark::State& state) {
    framesJourney(state, FramesStage::Scrolled, "ScrollDeviceList");
}
void BM_Journey_WheelDeviceList(benchmark::State& state) {
    framesJourney(state, FramesStage::Wheeled, "WheelDeviceList");
}
void BM_Journey_OpenConfiguration(benchmark::State& state) {
    framesJourney(state, FramesStage::Configuration, "OpenConfiguration");
}
void BM_Journey_ImageSetup(benchmark::State& state) {
    framesJourney(state, FramesStage::ImageSetup, "ImageSetup");
}
BENCHMARK(BM_Journey_OpenProject)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK(BM_Journey_ScrollDeviceList)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK(BM_Journey_WheelDeviceList)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK(BM_Journey_OpenConfiguration)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK(BM_Journey_ImageSetup)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

// Sessions through the application's own video manager to the simulated cameras the image setup does not
// show, so that four live videos run with the project open.
void BM_PeakMemory(benchmark::State& state) {
    FramesSession& session = FramesSession::get();
    std::string reason;
    if (!session.reach(FramesStage::ImageSetup, &reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    app::ApplicationServices& services = session.application().getServices();
    std::vector<std::unique_ptr<testing_support::CameraDescriptor>> descriptors;
    std::vector<video::Device*> devices;
    std::vector<video::IVideo*> videos;
    double peak = 0;
    int pictures = 0;
    int readyDevices = 0;
    // The image setup's live view is one of the four when it showed.
    const int liveView = session.imageSetupFailure().empty() ? 1 : 0;
    for (auto _ : state) {
        for (int i = liveView; i < kFramesLiveCameras; ++i) {
            const camsim::Camera& camera = *session.cameras()[static_cast<std::size_t>(i)];
            descriptors.push_back(
                testing_support::describe(camera, "service", camera.options().servicePassword.c_str()));
            video::Device* device = services.deviceManager->createDevice(descriptors.back()->desc, -1);
            if (device != nullptr) {
                services.deviceManager->addDevice(device);
                devices.push_back(device);
            }
        }
        const Clock::time_point ready = Clock::now() + std::chrono::milliseconds(kFramesStepTimeoutMs);
        while (Clock::now() < ready && std::any_of(devices.begin(), devices.end(), [](video::Device* d) {
                   return d->getState() != video::DS_Ready;
               })) {
            session.pass();
        }
        for (video::Device* device : devices) {
            video::StreamDescriptor descriptor;
            descriptor.device = device;
            video::IVideo* video =
                video::connectVideo(services.videoManager, descriptor, video::StreamSelection{});
            if (video != nullptr) {
                video->selectStream(0, video::StreamSelection{});
                videos.push_back(video);
            }
        }
        session.runFor(kFramesLiveSeconds * 1000);
        for (video::IVideo* video : videos) {
            video::VideoFrame frame;
            pictures += video->copyCurrentFrame(frame) ? 1 : 0;
        }
        pictures += session.imageSetupPictures() > 0 ? 1 : 0;
        peak = framesPeakResidentMb();
        readyDevices =
            liveView + static_cast<int>(std::count_if(devices.begin(), devices.end(), [](video::Device* d) {
                return d->getState() == video::DS_Ready;
            }));
        state.SetIterationTime(peak / 1000.0);
    }
    for (video::IVideo* video : videos) {
        video::disconnectVideo(video);
    }
    for (video::Device* device : devices) {
        services.deviceManager->removeDevice(device, true);
    }
    state.counters["peak_rss_MB"] = peak;
    state.counters["goal_MB"] = kFramesMemoryGoalMb;
    state.counters["within_goal"] = peak < kFramesMemoryGoalMb ? 1 : 0;
    state.counters["live_videos"] = liveView + static_cast<int>(videos.size());
    state.counters["devices_ready"] = readyDevices;
    state.counters["sessions_with_picture"] = pictures;
    // A session that never showed a picture holds less than a live one: the line says how many did.
    std::printf(
        "program_frames_bench: peak resident memory %.0f MB with %d cameras and %d video sessions asked for, "
        "%d of them ready and %d with a picture (goal: under %.0f MB)\n",
        peak, kFramesCameras, liveView + static_cast<int>(videos.size()), readyDevices, pictures,
        kFramesMemoryGoalMb);
    if (pictures < kFramesLiveCameras) {
        state.SkipWithError("fewer than four live videos showed a picture");
    }
}
BENCHMARK(BM_PeakMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

} // namespace
