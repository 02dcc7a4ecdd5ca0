#pragma once
// The pictures of a local camera (a webcam, or a tablet's front or rear camera) over V4L2 with mmap
// streaming: the capture devices, their YUYV, NV12 and MJPEG formats, the choice of a format close to a
// requested size and the capture itself. Every picture's raw pixels go to the frame subscribers on the
// capture thread; the newest picture goes as RGBA rows to the preview sink on the main thread, which uploads
// it (one picture at a time: pictures the main thread has not taken yet are replaced by newer ones). A camera
// that goes away while it streams ends the capture and is reported to the lost handler on the main thread.
//
// Threads: every operation on the main thread (the main task queue's), except setPaused and isPaused, which
// any thread may call (the frame subscribers ask isPaused on the capture thread); the frame subscribers on
// the capture thread "Webcam: capture", whose subscription lock they run under.

#include "app/app_fwd.h"
#include "sys/sys_fwd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devicemanagement {

enum class WebcamFormatKind : std::uint32_t { Yuyv = 1, Nv12 = 2, Mjpeg = 3 };

// One size of one pixel format of a device.
struct WebcamFormat {
    std::int64_t device = -1;    // -1 while only listed
    std::uint64_t mediaType = 0; // index in the device's format list
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    WebcamFormatKind kind = WebcamFormatKind::Yuyv;
};

// A picture handed to the frame subscribers: layout 0 is planar with the luminance in the first plane (NV12,
// or the luminance of a decoded JPEG picture), layout 1 packed YUYV whose even bytes are the luminance.
struct WebcamFrame {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pitch = 0;
    std::uint32_t layout = 0;
};

enum WebcamErrorState : std::uint32_t {
    kWebcamReady = 0,
    kWebcamNoDevice = 1,
    kWebcamCallFailed = 3,
    kWebcamNoMediaSupport = 4,
};

using WebcamFrameCallback = void (*)(void* context, const WebcamFrame& frame);

struct WebcamCaptureSetup {
    app::V4l2Device* device = nullptr; // not owned
    sys::TaskQueueManaged* mainQueue = nullptr;
    // The newest picture as RGBA rows (stride bytes apart), on the main thread.
    std::function<void(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                       std::uint32_t stride)>
        preview;
    // The streaming camera went away or stopped answering; the capture has ended.
    std::function<void()> lost;
};

class WebcamCaptureManager {
public:
    virtual ~WebcamCaptureManager() = default;
    virtual std::uint32_t getDeviceCount() const = 0;
    // The device's name as its driver gives it; empty for an index out of range.
    virtual std::string getDeviceName(std::int32_t device) const = 0;
    // By name ("rear", "world" / "front", "user"), else by the largest picture size; -1 without devices.
    virtual std::int32_t findRearCamera() = 0;
    virtual std::int32_t findFrontCamera() = 0;
    virtual bool hasFocusControl(std::int32_t device) = 0;
    virtual std::uint32_t getErrorState() const = 0;
    // Lists the devices again (cameras plugged in or unplugged since); nothing while a capture runs.
    virtual void refreshDevices() = 0;
    // `mediaType`: the index in listFormats, or -1 for the format nearest to width x height.
    virtual bool startCapture(std::int32_t device, std::uint32_t width, std::uint32_t height,
                              std::int32_t mediaType) = 0;
    virtual void stopCapture() = 0;
    virtual bool isCapturing() const = 0;
    // While paused pictures are dropped; clearing it takes the next picture at once.
    virtual void setPaused(bool paused) = 0;
    virtual bool isPaused() const = 0;
    virtual bool selectFormatForDevice(std::int32_t device, std::uint32_t width, std::uint32_t height,
                                       WebcamFormat& chosen) = 0;
    virtual bool chooseFormat(std::int32_t device, std::uint32_t width, std::uint32_t height,
                              const std::vector<WebcamFormat>& formats, WebcamFormat& chosen) = 0;
    virtual bool listFormats(std::int32_t device, std::vector<WebcamFormat>& formats) = 0;
    virtual void subscribeFrames(WebcamFrameCallback callback, void* context) = 0;
    // A null callback removes every subscription of the context. After it returns no callback of the
    // removed entries runs (from inside a callback: after the current round).
    virtual void unsubscribeFrames(WebcamFrameCallback callback, void* context) = 0;
};

// Lists the devices at once; a machine without any gives the error state kWebcamNoDevice.
std::unique_ptr<WebcamCaptureManager> createWebcamCaptureManager(const WebcamCaptureSetup& setup);

// The format rule: among NV12 an exact size is taken at once, else the smallest larger one, else the largest
// smaller one; YUYV and then MJPEG are searched the same way and replace the choice only when nearer.
bool chooseWebcamFormat(std::uint32_t width, std::uint32_t height, const std::vector<WebcamFormat>& formats,
                        WebcamFormat& chosen);

} // namespace devicemanagement
