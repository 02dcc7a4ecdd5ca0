#include "support/fake_v4l2_device.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace testing_support {

namespace {

constexpr int kFakeV4l2FirstFd = 7000;
constexpr std::uint32_t kFakeV4l2OffsetStep = 0x10000;
constexpr std::uint32_t kFakeV4l2MaxBuffers = 8;
constexpr auto kFakeV4l2FrameInterval = std::chrono::milliseconds(20);

const char* fakeV4l2CallName(unsigned long request) {
    switch (request) {
    case VIDIOC_QUERYCAP:
        return "VIDIOC_QUERYCAP";
    case VIDIOC_ENUM_FMT:
        return "VIDIOC_ENUM_FMT";
    case VIDIOC_ENUM_FRAMESIZES:
        return "VIDIOC_ENUM_FRAMESIZES";
    case VIDIOC_QUERYCTRL:
        return "VIDIOC_QUERYCTRL";
    case VIDIOC_S_FMT:
        return "VIDIOC_S_FMT";
    case VIDIOC_G_FMT:
        return "VIDIOC_G_FMT";
    case VIDIOC_REQBUFS:
        return "VIDIOC_REQBUFS";
    case VIDIOC_QUERYBUF:
        return "VIDIOC_QUERYBUF";
    case VIDIOC_QBUF:
        return "VIDIOC_QBUF";
    case VIDIOC_DQBUF:
        return "VIDIOC_DQBUF";
    case VIDIOC_STREAMON:
        return "VIDIOC_STREAMON";
    case VIDIOC_STREAMOFF:
        return "VIDIOC_STREAMOFF";
    default:
        return "other";
    }
}

int fakeV4l2Fail(int error) {
    errno = error;
    return -1;
}

} // namespace

FakeV4l2Device::~FakeV4l2Device() = default;

int FakeV4l2Device::addCamera(FakeWebcam camera) {
    std::lock_guard<std::mutex> lock(lock_);
    cameras_.push_back({std::move(camera), true, 0});
    return static_cast<int>(cameras_.size()) - 1;
}

void FakeV4l2Device::unplug(int camera) {
    std::lock_guard<std::mutex> lock(lock_);
    cameras_.at(static_cast<std::size_t>(camera)).present = false;
    changed_.notify_all();
}

void FakeV4l2Device::setFrames(int camera, std::size_t mode, std::vector<std::vector<std::uint8_t>> frames) {
    std::lock_guard<std::mutex> lock(lock_);
    cameras_.at(static_cast<std::size_t>(camera)).setup.modes.at(mode).frames = std::move(frames);
    for (const std::unique_ptr<Handle>& handle : handles_) {
        if (handle->camera == camera) {
            handle->nextFrame = 0;
        }
    }
}

std::uint32_t FakeV4l2Device::framesDelivered(int camera) const {
    std::lock_guard<std::mutex> lock(lock_);
    return cameras_.at(static_cast<std::size_t>(camera)).delivered;
}

std::vector<std::string> FakeV4l2Device::calls() const {
    std::lock_guard<std::mutex> lock(lock_);
    return calls_;
}

int FakeV4l2Device::openCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return static_cast<int>(
        std::count_if(handles_.begin(), handles_.end(),
                      [](const std::unique_ptr<Handle>& handle) { return handle->open; }));
}

int FakeV4l2Device::mappedCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return mapped_;
}

std::vector<std::string> FakeV4l2Device::listNodes() {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::string> nodes;
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
        if (cameras_[i].present) {
            nodes.push_back("/dev/video" + std::to_string(i));
        }
    }
    return nodes;
}

int FakeV4l2Device::open(const char* path) {
    std::lock_guard<std::mutex> lock(lock_);
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
        if (cameras_[i].present && path == "/dev/video" + std::to_string(i)) {
            auto handle = std::make_unique<Handle>();
            handle->camera = static_cast<int>(i);
            handles_.push_back(std::move(handle));
            return kFakeV4l2FirstFd + static_cast<int>(handles_.size()) - 1;
        }
    }
    return fakeV4l2Fail(ENOENT);
}

int FakeV4l2Device::close(int fd) {
    std::lock_guard<std::mutex> lock(lock_);
    Handle* handle = handleOf(fd);
    if (handle == nullptr) {
        return fakeV4l2Fail(EBADF);
    }
    handle->open = false;
    handle->streaming = false;
    return 0;
}

FakeV4l2Device::Handle* FakeV4l2Device::handleOf(int fd) {
    const int index = fd - kFakeV4l2FirstFd;
    if (index < 0 || index >= static_cast<int>(handles_.size()) ||
        !handles_[static_cast<std::size_t>(index)]->open) {
        return nullptr;
    }
    return handles_[static_cast<std::size_t>(index)].get();
}

bool FakeV4l2Device::gone(const Handle& handle) const {
    return !cameras_[static_cast<std::size_t>(handle.camera)].present;
}

int FakeV4l2Device::ioctl(int fd, unsigned long request, void* argument) {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.emplace_back(fakeV4l2CallName(request));
    Handle* handle = handleOf(fd);
    if (handle == nullptr) {
        return fakeV4l2Fail(EBADF);
    }
    if (gone(*handle)) {
        return fakeV4l2Fail(ENODEV);
    }
    return control(*handle, request, argument);
}

int FakeV4l2Device::control(Handle& handle, unsigned long request, void* argument) {
    const FakeWebcam& camera = cameras_[static_cast<std::size_t>(handle.camera)].setup;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* capability = static_cast<v4l2_capability*>(argument);
        std::memset(capability, 0, sizeof *capability);
        std::strncpy(reinterpret_cast<char*>(capability->driver), "fakecam", sizeof capability->driver - 1);
        std::strncpy(reinterpret_cast<char*>(capability->card), camera.name.c_str(),
                     sizeof capability->card - 1);
        capability->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        capability->capabilities = capability->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* description = static_cast<v4l2_fmtdesc*>(argument);
        std::vector<std::uint32_t> fourccs;
        for (const FakeWebcamMode& mode : camera.modes) {
            if (std::find(fourccs.begin(), fourccs.end(), mode.fourcc) == fourccs.end()) {
                fourccs.push_back(mode.fourcc);
            }
        }
        if (description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description->index >= fourccs.size()) {
            return fakeV4l2Fail(EINVAL);
        }
        description->pixelformat = fourccs[description->index];
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        std::uint32_t seen = 0;
        for (const FakeWebcamMode& mode : camera.modes) {
            if (mode.fourcc == size->pixel_format && seen++ == size->index) {
                size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                size->discrete.width = mode.width;
                size->discrete.height = mode.height;
                return 0;
            }
        }
        return fakeV4l2Fail(EINVAL);
    }
    case VIDIOC_QUERYCTRL: {
        auto* query = static_cast<v4l2_queryctrl*>(argument);
        if (camera.focus && (query->id == V4L2_CID_FOCUS_AUTO || query->id == V4L2_CID_FOCUS_ABSOLUTE)) {
            query->flags = 0;
            return 0;
        }
        return fakeV4l2Fail(EINVAL);
    }
    case VIDIOC_S_FMT:
        return setFormat(handle, argument);
    case VIDIOC_REQBUFS: {
        auto* request = static_cast<v4l2_requestbuffers*>(argument);
        if (request->memory != V4L2_MEMORY_MMAP || handle.streaming || handle.mode < 0) {
            return fakeV4l2Fail(EINVAL);
        }
        handle.buffers.clear();
        request->count = std::min(request->count, kFakeV4l2MaxBuffers);
        handle.buffers.resize(request->count);
        for (Buffer& buffer : handle.buffers) {
            buffer.memory.assign(handle.imageSize, 0);
        }
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (buffer->index >= handle.buffers.size()) {
            return fakeV4l2Fail(EINVAL);
        }
        buffer->length = handle.imageSize;
        buffer->m.offset = buffer->index * kFakeV4l2OffsetStep;
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (buffer->index >= handle.buffers.size() || handle.buffers[buffer->index].queued) {
            return fakeV4l2Fail(EINVAL);
        }
        handle.buffers[buffer->index].queued = true;
        return 0;
    }
    case VIDIOC_DQBUF:
        return dequeue(handle, argument);
    case VIDIOC_STREAMON:
        if (handle.buffers.empty()) {
            return fakeV4l2Fail(EINVAL);
        }
        handle.streaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        handle.streaming = false;
        handle.frameDue = false;
        for (Buffer& buffer : handle.buffers) {
            buffer.queued = false;
        }
        return 0;
    default:
        return fakeV4l2Fail(ENOTTY);
    }
}

int FakeV4l2Device::setFormat(Handle& handle, void* argument) {
    auto* format = static_cast<v4l2_format*>(argument);
    const FakeWebcam& camera = cameras_[static_cast<std::size_t>(handle.camera)].setup;
    if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || camera.modes.empty()) {
        return fakeV4l2Fail(EINVAL);
    }
    if (handle.streaming) {
        return fakeV4l2Fail(EBUSY);
    }
    v4l2_pix_format& pix = format->fmt.pix;
    // The asked mode, else the first of its pixel format, else the driver's first mode.
    int chosen = -1;
    for (std::size_t i = 0; i < camera.modes.size(); ++i) {
        const FakeWebcamMode& mode = camera.modes[i];
        if (mode.fourcc == pix.pixelformat &&
            (chosen < 0 || (mode.width == pix.width && mode.height == pix.height))) {
            chosen = static_cast<int>(i);
        }
    }
    handle.mode = chosen < 0 ? 0 : chosen;
    const FakeWebcamMode& mode = camera.modes[static_cast<std::size_t>(handle.mode)];
    pix.pixelformat = mode.fourcc;
    pix.width = mode.width;
    pix.height = mode.height;
    pix.field = V4L2_FIELD_NONE;
    if (mode.fourcc == V4L2_PIX_FMT_YUYV) {
        pix.bytesperline = mode.width * 2;
        pix.sizeimage = mode.width * mode.height * 2;
    } else if (mode.fourcc == V4L2_PIX_FMT_NV12) {
        pix.bytesperline = mode.width;
        pix.sizeimage = mode.width * (mode.height + (mode.height + 1) / 2);
    } else {
        pix.bytesperline = 0;
        std::size_t largest = static_cast<std::size_t>(mode.width) * mode.height;
        for (const std::vector<std::uint8_t>& frame : mode.frames) {
            largest = std::max(largest, frame.size());
        }
        pix.sizeimage = static_cast<std::uint32_t>(largest);
    }
    handle.pitch = pix.bytesperline;
    handle.imageSize = pix.sizeimage;
    handle.nextFrame = 0;
    return 0;
}

int FakeV4l2Device::dequeue(Handle& handle, void* argument) {
    auto* out = static_cast<v4l2_buffer*>(argument);
    auto queued = std::find_if(handle.buffers.begin(), handle.buffers.end(),
                               [](const Buffer& buffer) { return buffer.queued; });
    if (!handle.streaming || !handle.frameDue || queued == handle.buffers.end()) {
        return fakeV4l2Fail(EAGAIN);
    }
    Camera& camera = cameras_[static_cast<std::size_t>(handle.camera)];
    const FakeWebcamMode& mode = camera.setup.modes[static_cast<std::size_t>(handle.mode)];
    std::uint32_t used = 0;
    if (!mode.frames.empty()) {
        const std::vector<std::uint8_t>& frame = mode.frames[handle.nextFrame++ % mode.frames.size()];
        used = static_cast<std::uint32_t>(std::min(frame.size(), queued->memory.size()));
        std::memcpy(queued->memory.data(), frame.data(), used);
    }
    queued->queued = false;
    handle.frameDue = false;
    const auto index = static_cast<std::uint32_t>(queued - handle.buffers.begin());
    std::memset(out, 0, sizeof *out);
    out->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    out->memory = V4L2_MEMORY_MMAP;
    out->index = index;
    out->bytesused = used;
    out->length = handle.imageSize;
    out->sequence = camera.delivered;
    ++camera.delivered;
    if (camera.setup.unplugAfter != 0 && camera.delivered >= camera.setup.unplugAfter) {
        camera.present = false;
        changed_.notify_all();
    }
    return 0;
}

void* FakeV4l2Device::map(int fd, std::size_t length, std::int64_t offset) {
    std::lock_guard<std::mutex> lock(lock_);
    Handle* handle = handleOf(fd);
    const auto index = static_cast<std::size_t>(offset / kFakeV4l2OffsetStep);
    if (handle == nullptr || offset < 0 || index >= handle->buffers.size() ||
        length > handle->buffers[index].memory.size()) {
        errno = EINVAL;
        return nullptr;
    }
    ++handle->buffers[index].mappings;
    ++mapped_;
    return handle->buffers[index].memory.data();
}

int FakeV4l2Device::unmap(void* address, std::size_t) {
    std::lock_guard<std::mutex> lock(lock_);
    for (const std::unique_ptr<Handle>& handle : handles_) {
        for (Buffer& buffer : handle->buffers) {
            if (buffer.mappings > 0 && buffer.memory.data() == address) {
                --buffer.mappings;
                --mapped_;
                return 0;
            }
        }
    }
    return fakeV4l2Fail(EINVAL);
}

int FakeV4l2Device::poll(int fd, int timeoutMs) {
    std::unique_lock<std::mutex> lock(lock_);
    Handle* handle = handleOf(fd);
    if (handle == nullptr) {
        return fakeV4l2Fail(EBADF);
    }
    const auto hasQueued = [handle] {
        return std::any_of(handle->buffers.begin(), handle->buffers.end(),
                           [](const Buffer& buffer) { return buffer.queued; });
    };
    if (!gone(*handle) && handle->streaming && handle->frameDue && hasQueued()) {
        return 1;
    }
    // The next frame comes one frame interval later, or the wait ends with the camera unplugged.
    const auto wait =
        std::min<std::chrono::milliseconds>(std::chrono::milliseconds(timeoutMs), kFakeV4l2FrameInterval);
    changed_.wait_for(lock, wait, [&] { return gone(*handle); });
    if (gone(*handle)) {
        return fakeV4l2Fail(ENODEV);
    }
    if (handle->streaming && hasQueued() && wait >= kFakeV4l2FrameInterval) {
        handle->frameDue = true;
        return 1;
    }
    return 0;
}

} // namespace testing_support
