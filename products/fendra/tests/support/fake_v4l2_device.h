#pragma once
// Webcams made of recorded frames behind the V4L2 seam: each camera answers the ioctl sequence of a capture
// driver (QUERYCAP, ENUM_FMT, ENUM_FRAMESIZES, QUERYCTRL, S_FMT, REQBUFS, QUERYBUF, QBUF, DQBUF, STREAMON,
// STREAMOFF) and fills its mmap buffers with its frames in turn, one about every 20 ms. A camera can be
// unplugged while it streams: its node goes away, poll reports the hang-up and every call fails with ENODEV.
// Every ioctl is recorded by name.
//
// Threads: any; one lock guards the state.

#include "app/platform/v4l2_device.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

struct FakeWebcamMode {
    std::uint32_t fourcc = 0; // V4L2_PIX_FMT_YUYV, _NV12 or _MJPEG
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Played in turn; for raw formats each is exactly one picture of bytesperline x rows.
    std::vector<std::vector<std::uint8_t>> frames;
};

struct FakeWebcam {
    std::string name;
    std::vector<FakeWebcamMode> modes;
    bool focus = true;
    // Unplugged by itself after this many frames were dequeued (0: never).
    std::uint32_t unplugAfter = 0;
};

class FakeV4l2Device final : public app::V4l2Device {
public:
    FakeV4l2Device() = default;
    ~FakeV4l2Device() override;

    // Adds a camera as /dev/videoN (N counts from 0); answers its index.
    int addCamera(FakeWebcam camera);
    void unplug(int camera);
    // Replaces the recorded frames of one of the camera's modes (the next frame is the first of them).
    void setFrames(int camera, std::size_t mode, std::vector<std::vector<std::uint8_t>> frames);
    // Frames dequeued from the camera so far.
    std::uint32_t framesDelivered(int camera) const;
    // The ioctl names in the order they came ("VIDIOC_QUERYCAP", ...).
    std::vector<std::string> calls() const;
    // Descriptors still open and mappings not given back.
    int openCount() const;
    int mappedCount() const;

    std::vector<std::string> listNodes() override;
    int open(const char* path) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* map(int fd, std::size_t length, std::int64_t offset) override;
    int unmap(void* address, std::size_t length) override;
    int poll(int fd, int timeoutMs) override;

private:
    struct Camera {
        FakeWebcam setup;
        bool present = true;
        std::uint32_t delivered = 0;
    };
    struct Buffer {
        std::vector<std::uint8_t> memory;
        bool queued = false;
        std::uint32_t bytesUsed = 0;
        int mappings = 0;
    };
    struct Handle {
        int camera = -1;
        bool streaming = false;
        int mode = -1;
        std::uint32_t pitch = 0;
        std::uint32_t imageSize = 0;
        std::vector<Buffer> buffers;
        std::uint32_t nextFrame = 0;
        bool frameDue = false;
        bool open = true;
    };

    Handle* handleOf(int fd);
    int control(Handle& handle, unsigned long request, void* argument);
    int setFormat(Handle& handle, void* argument);
    int dequeue(Handle& handle, void* argument);
    bool gone(const Handle& handle) const;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Camera> cameras_;
    std::vector<std::unique_ptr<Handle>> handles_; // fd = index + the first number
    std::vector<std::string> calls_;
    int mapped_ = 0;
};

} // namespace testing_support
