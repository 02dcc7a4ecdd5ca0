#include "devicemanagement/adding/webcam_capture_manager.h"

#include "app/platform/v4l2_device.h"
#include "devicemanagement/adding/webcam_pixels.h"
#include "io/jpeg.h"
#include "sys/task_queue.h"
#include "sys/thread.h"
#include "sys/thread_checker.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

namespace devicemanagement {

namespace {

constexpr std::uint32_t kWebcamBufferCount = 4;
// How long the capture thread waits for a picture before it looks at its stop flag again.
constexpr int kWebcamPollMs = 100;
// Pictures larger than this are refused (a driver or a damaged JPEG claiming more).
constexpr std::uint64_t kWebcamMaxPixels = 4096ull * 4096ull;

struct WebcamNode {
    std::string path;
    std::string name;
};

struct WebcamPicture {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct WebcamMapping {
    void* address = nullptr;
    std::size_t length = 0;
};

std::uint32_t webcamFourcc(WebcamFormatKind kind) {
    switch (kind) {
    case WebcamFormatKind::Nv12:
        return V4L2_PIX_FMT_NV12;
    case WebcamFormatKind::Mjpeg:
        return V4L2_PIX_FMT_MJPEG;
    case WebcamFormatKind::Yuyv:
        break;
    }
    return V4L2_PIX_FMT_YUYV;
}

bool webcamKindOf(std::uint32_t fourcc, WebcamFormatKind& kind) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        kind = WebcamFormatKind::Yuyv;
        return true;
    case V4L2_PIX_FMT_NV12:
        kind = WebcamFormatKind::Nv12;
        return true;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        kind = WebcamFormatKind::Mjpeg;
        return true;
    default:
        return false;
    }
}

bool webcamNameHas(const std::string& name, const char* word) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(word) != std::string::npos;
}

// The nearest record of one kind: an exact area at once, else the smallest above, else the largest below.
bool webcamNearestOfKind(std::uint64_t area, WebcamFormatKind kind, const std::vector<WebcamFormat>& formats,
                         WebcamFormat& found, std::uint64_t& distance) {
    const WebcamFormat* above = nullptr;
    const WebcamFormat* below = nullptr;
    for (const WebcamFormat& format : formats) {
        if (format.kind != kind) {
            continue;
        }
        const std::uint64_t size = format.width * format.height;
        if (size == area) {
            found = format;
            distance = 0;
            return true;
        }
        if (size > area && (above == nullptr || size < above->width * above->height)) {
            above = &format;
        }
        if (size < area && (below == nullptr || size > below->width * below->height)) {
            below = &format;
        }
    }
    const WebcamFormat* pick = above != nullptr ? above : below;
    if (pick == nullptr) {
        return false;
    }
    found = *pick;
    const std::uint64_t size = pick->width * pick->height;
    distance = size > area ? size - area : area - size;
    return true;
}

class WebcamCaptureManagerImpl final : public WebcamCaptureManager {
public:
    explicit WebcamCaptureManagerImpl(const WebcamCaptureSetup& setup) : setup_(setup) {
        if (setup_.device == nullptr) {
            errorState_ = kWebcamNoMediaSupport;
            return;
        }
        enumerate();
    }

    ~WebcamCaptureManagerImpl() override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        stopCapture();
        if (setup_.mainQueue != nullptr) {
            setup_.mainQueue->invalidateContext(this, nullptr);
        }
    }

    std::uint32_t getDeviceCount() const override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        return static_cast<std::uint32_t>(nodes_.size());
    }

    std::string getDeviceName(std::int32_t device) const override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        return validDevice(device) ? nodes_[static_cast<std::size_t>(device)].name : std::string();
    }

    std::int32_t findRearCamera() override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        return findCamera("rear", "world", true);
    }
    std::int32_t findFrontCamera() override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        return findCamera("front", "user", false);
    }

    bool hasFocusControl(std::int32_t device) override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        if (!validDevice(device)) {
            return false;
        }
        const int fd = openNode(device);
        if (fd < 0) {
            return false;
        }
        bool found = false;
        for (const std::uint32_t id :
             {std::uint32_t{V4L2_CID_FOCUS_AUTO}, std::uint32_t{V4L2_CID_FOCUS_ABSOLUTE}}) {
            v4l2_queryctrl query{};
            query.id = id;
            if (app::v4l2Control(*setup_.device, fd, VIDIOC_QUERYCTRL, &query) == 0 &&
                (query.flags & V4L2_CTRL_FLAG_DISABLED) == 0) {
                found = true;
                break;
            }
        }
        setup_.device->close(fd);
        return found;
    }

    std::uint32_t getErrorState() const override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        return errorState_;
    }

    void refreshDevices() override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        if (setup_.device == nullptr || capturing_) {
            return;
        }
        nodes_.clear();
        enumerate();
    }

    bool startCapture(std::int32_t device, std::uint32_t width, std::uint32_t height,
                      std::int32_t mediaType) override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        if (errorState_ != kWebcamReady || !validDevice(device)) {
            return false;
        }
        stopCapture();
        std::vector<WebcamFormat> formats;
        WebcamFormat format;
        if (!listFormats(device, formats)) {
            return false;
        }
        if (mediaType < 0) {
            if (!chooseFormat(device, width, height, formats, format)) {
                return false;
            }
        } else if (static_cast<std::size_t>(mediaType) < formats.size()) {
            format = formats[static_cast<std::size_t>(mediaType)];
        } else {
            return false;
        }
        if (!openStream(device, format)) {
            closeStream();
            return false;
        }
        stop_.store(false);
        lost_.store(false);
        capturing_ = true;
        thread_ = sys::createThread("Webcam: capture", &WebcamCaptureManagerImpl::threadEntry, this);
        return true;
    }

    void stopCapture() override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        if (thread_ != nullptr) {
            stop_.store(true);
            sys::destroyThread(thread_);
            thread_ = nullptr;
        }
        closeStream();
        capturing_ = false;
        // A capture the caller ends is not reported as lost.
        lost_.store(false);
        std::lock_guard<std::mutex> lock(pictureLock_);
        pendingFresh_ = false;
    }

    bool isCapturing() const override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        return capturing_;
    }
    void setPaused(bool paused) override { paused_.store(paused); }
    bool isPaused() const override { return paused_.load(); }

    bool selectFormatForDevice(std::int32_t device, std::uint32_t width, std::uint32_t height,
                               WebcamFormat& chosen) override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        std::vector<WebcamFormat> formats;
        return listFormats(device, formats) && chooseFormat(device, width, height, formats, chosen);
    }

    bool chooseFormat(std::int32_t device, std::uint32_t width, std::uint32_t height,
                      const std::vector<WebcamFormat>& formats, WebcamFormat& chosen) override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        if (!chooseWebcamFormat(width, height, formats, chosen)) {
            return false;
        }
        chosen.device = device;
        return true;
    }

    bool listFormats(std::int32_t device, std::vector<WebcamFormat>& formats) override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        formats.clear();
        if (!validDevice(device)) {
            return false;
        }
        const int fd = openNode(device);
        if (fd < 0) {
            return false;
        }
        for (std::uint32_t index = 0;; ++index) {
            v4l2_fmtdesc description{};
            description.index = index;
            description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (app::v4l2Control(*setup_.device, fd, VIDIOC_ENUM_FMT, &description) != 0) {
                break;
            }
            WebcamFormatKind kind = WebcamFormatKind::Yuyv;
            if (webcamKindOf(description.pixelformat, kind)) {
                listSizes(fd, description.pixelformat, kind, formats);
            }
        }
        setup_.device->close(fd);
        return true;
    }

    void subscribeFrames(WebcamFrameCallback callback, void* context) override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        if (callback == nullptr) {
            return;
        }
        std::lock_guard<std::recursive_mutex> lock(subscriptionLock_);
        subscribers_.push_back({callback, context, false});
    }

    void unsubscribeFrames(WebcamFrameCallback callback, void* context) override {
        KV_ASSERT_OWNER_THREAD(ownerThread_);
        std::lock_guard<std::recursive_mutex> lock(subscriptionLock_);
        for (Subscriber& entry : subscribers_) {
            if (entry.context == context && (callback == nullptr || entry.callback == callback)) {
                entry.removed = true;
            }
        }
        if (!dispatching_) {
            std::erase_if(subscribers_, [](const Subscriber& entry) { return entry.removed; });
        }
    }

private:
    struct Subscriber {
        WebcamFrameCallback callback;
        void* context;
        bool removed;
    };

    // What the driver agreed to.
    struct StreamFormat {
        WebcamFormatKind kind = WebcamFormatKind::Yuyv;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t pitch = 0;
    };

    bool validDevice(std::int32_t device) const {
        return device >= 0 && static_cast<std::size_t>(device) < nodes_.size();
    }

    int openNode(std::int32_t device) {
        return setup_.device->open(nodes_[static_cast<std::size_t>(device)].path.c_str());
    }

    void enumerate() {
        for (const std::string& path : setup_.device->listNodes()) {
            const int fd = setup_.device->open(path.c_str());
            if (fd < 0) {
                continue;
            }
            v4l2_capability capability{};
            if (app::v4l2Control(*setup_.device, fd, VIDIOC_QUERYCAP, &capability) == 0) {
                const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                                               ? capability.device_caps
                                               : capability.capabilities;
                if ((caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0) {
                    const char* card = reinterpret_cast<const char*>(capability.card);
                    nodes_.push_back({path, std::string(card, strnlen(card, sizeof capability.card))});
                }
            }
            setup_.device->close(fd);
        }
        errorState_ = nodes_.empty() ? kWebcamNoDevice : kWebcamReady;
    }

    void listSizes(int fd, std::uint32_t fourcc, WebcamFormatKind kind, std::vector<WebcamFormat>& formats) {
        const auto add = [&](std::uint32_t width, std::uint32_t height) {
            if (width == 0 || height == 0 || static_cast<std::uint64_t>(width) * height > kWebcamMaxPixels) {
                return;
            }
            WebcamFormat format;
            format.mediaType = formats.size();
            format.width = width;
            format.height = height;
            format.kind = kind;
            formats.push_back(format);
        };
        for (std::uint32_t index = 0;; ++index) {
            v4l2_frmsizeenum size{};
            size.index = index;
            size.pixel_format = fourcc;
            if (app::v4l2Control(*setup_.device, fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) {
                break;
            }
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                add(size.discrete.width, size.discrete.height);
                continue;
            }
            // A range: its smallest and its largest size.
            add(size.stepwise.min_width, size.stepwise.min_height);
            add(size.stepwise.max_width, size.stepwise.max_height);
            break;
        }
    }

    std::int32_t findCamera(const char* word, const char* otherWord, bool largest) {
        if (nodes_.empty()) {
            return -1;
        }
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (webcamNameHas(nodes_[i].name, word) || webcamNameHas(nodes_[i].name, otherWord)) {
                return static_cast<std::int32_t>(i);
            }
        }
        std::int32_t best = 0;
        std::uint64_t bestArea = largest ? 0 : std::numeric_limits<std::uint64_t>::max();
        int ties = 0;
        bool lastUsable = false;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            std::vector<WebcamFormat> formats;
            if (!listFormats(static_cast<std::int32_t>(i), formats) || formats.empty()) {
                lastUsable = false;
                continue;
            }
            const WebcamFormat* biggest = &formats.front();
            for (const WebcamFormat& format : formats) {
                if (format.width > biggest->width || format.height > biggest->height) {
                    biggest = &format;
                }
            }
            lastUsable = true;
            const std::uint64_t area = biggest->width * biggest->height;
            if (largest ? area > bestArea : area < bestArea) {
                bestArea = area;
                best = static_cast<std::int32_t>(i);
            } else if (area == bestArea) {
                ++ties;
            }
        }
        return ties == 0 && lastUsable ? best : 0;
    }

    bool openStream(std::int32_t device, const WebcamFormat& format) {
        app::V4l2Device& v4l2 = *setup_.device;
        fd_ = openNode(device);
        if (fd_ < 0) {
            return false;
        }
        v4l2_format agreed{};
        agreed.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        agreed.fmt.pix.width = static_cast<std::uint32_t>(format.width);
        agreed.fmt.pix.height = static_cast<std::uint32_t>(format.height);
        agreed.fmt.pix.pixelformat = webcamFourcc(format.kind);
        agreed.fmt.pix.field = V4L2_FIELD_NONE;
        if (app::v4l2Control(v4l2, fd_, VIDIOC_S_FMT, &agreed) != 0) {
            return false;
        }
        WebcamFormatKind kind = format.kind;
        const v4l2_pix_format& pix = agreed.fmt.pix;
        if (!webcamKindOf(pix.pixelformat, kind) || kind != format.kind || pix.width == 0 ||
            pix.height == 0 || static_cast<std::uint64_t>(pix.width) * pix.height > kWebcamMaxPixels) {
            return false;
        }
        stream_.kind = kind;
        stream_.width = pix.width;
        stream_.height = pix.height;
        const std::uint32_t minimumPitch = kind == WebcamFormatKind::Yuyv ? pix.width * 2 : pix.width;
        stream_.pitch = kind == WebcamFormatKind::Mjpeg ? 0 : std::max(pix.bytesperline, minimumPitch);

        v4l2_requestbuffers request{};
        request.count = kWebcamBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (app::v4l2Control(v4l2, fd_, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) {
            return false;
        }
        requested_ = true;
        for (std::uint32_t index = 0; index < request.count; ++index) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = index;
            if (app::v4l2Control(v4l2, fd_, VIDIOC_QUERYBUF, &buffer) != 0 || buffer.length == 0) {
                return false;
            }
            void* address = v4l2.map(fd_, buffer.length, buffer.m.offset);
            if (address == nullptr) {
                return false;
            }
            mappings_.push_back({address, buffer.length});
            if (app::v4l2Control(v4l2, fd_, VIDIOC_QBUF, &buffer) != 0) {
                return false;
            }
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (app::v4l2Control(v4l2, fd_, VIDIOC_STREAMON, &type) != 0) {
            return false;
        }
        streaming_ = true;
        return true;
    }

    void closeStream() {
        if (fd_ < 0) {
            return;
        }
        app::V4l2Device& v4l2 = *setup_.device;
        if (streaming_) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            (void)app::v4l2Control(v4l2, fd_, VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        for (const WebcamMapping& mapping : mappings_) {
            v4l2.unmap(mapping.address, mapping.length);
        }
        mappings_.clear();
        if (requested_) {
            v4l2_requestbuffers release{};
            release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            release.memory = V4L2_MEMORY_MMAP;
            (void)app::v4l2Control(v4l2, fd_, VIDIOC_REQBUFS, &release);
            requested_ = false;
        }
        v4l2.close(fd_);
        fd_ = -1;
    }

    static void threadEntry(void* self) { static_cast<WebcamCaptureManagerImpl*>(self)->run(); }

    void run() {
        app::V4l2Device& v4l2 = *setup_.device;
        while (!stop_.load()) {
            const int ready = v4l2.poll(fd_, kWebcamPollMs);
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            if (ready < 0) {
                endLost();
                return;
            }
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (app::v4l2Control(v4l2, fd_, VIDIOC_DQBUF, &buffer) != 0) {
                if (errno == EAGAIN) {
                    continue;
                }
                endLost();
                return;
            }
            if (buffer.index < mappings_.size() && !paused_.load() &&
                (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0) {
                const WebcamMapping& mapping = mappings_[buffer.index];
                takePicture(static_cast<const std::uint8_t*>(mapping.address),
                            std::min<std::size_t>(buffer.bytesused, mapping.length));
            }
            if (app::v4l2Control(v4l2, fd_, VIDIOC_QBUF, &buffer) != 0) {
                endLost();
                return;
            }
        }
    }

    void endLost() {
        lost_.store(true);
        post();
    }

    // One picture from the driver: to the subscribers, then converted for the preview.
    void takePicture(const std::uint8_t* data, std::size_t size) {
        WebcamFrame frame;
        frame.width = stream_.width;
        frame.height = stream_.height;
        frame.pitch = stream_.pitch;
        if (stream_.kind == WebcamFormatKind::Mjpeg) {
            if (!decodeJpeg(data, size, frame)) {
                return;
            }
        } else {
            const std::size_t rows = stream_.kind == WebcamFormatKind::Nv12
                                         ? stream_.height + (stream_.height + 1) / 2
                                         : stream_.height;
            if (size < static_cast<std::size_t>(stream_.pitch) * rows) {
                return; // a short picture: dropped
            }
            frame.pixels = data;
            frame.layout = stream_.kind == WebcamFormatKind::Nv12 ? 0 : 1;
            back_.width = frame.width;
            back_.height = frame.height;
            back_.rgba.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
            if (stream_.kind == WebcamFormatKind::Nv12) {
                webcamNv12ToRgba(data, frame.pitch, frame.width, frame.height, back_.rgba.data());
            } else {
                webcamYuyvToRgba(data, frame.pitch, frame.width, frame.height, back_.rgba.data());
            }
        }
        notifySubscribers(frame);
        {
            std::lock_guard<std::mutex> lock(pictureLock_);
            std::swap(back_, pending_);
            pendingFresh_ = true;
        }
        post();
    }

    bool decodeJpeg(const std::uint8_t* data, std::size_t size, WebcamFrame& frame) {
        const io::JPEGImage info = io::readJPEGInfo(data, size);
        if (info.width == 0 || info.height == 0 ||
            static_cast<std::uint64_t>(info.width) * info.height > kWebcamMaxPixels) {
            return false;
        }
        back_.rgba.resize(static_cast<std::size_t>(info.width) * info.height * 4);
        const io::JPEGImage image =
            io::decodeJPEGInto(data, size, back_.rgba.data(), back_.rgba.size(), io::kJPEGPixelRGBA, 0);
        if (image.kind == 0 || image.pixels == nullptr) {
            return false; // damaged: dropped
        }
        back_.width = image.width;
        back_.height = image.height;
        luma_.resize(static_cast<std::size_t>(image.width) * image.height);
        webcamRgbaToLuma(image.pixels, image.stride, image.width, image.height, luma_.data());
        if (image.stride != image.width * 4) {
            // Rows of the preview are packed.
            for (std::uint32_t row = 1; row < image.height; ++row) {
                std::memmove(back_.rgba.data() + static_cast<std::size_t>(row) * image.width * 4,
                             image.pixels + static_cast<std::size_t>(row) * image.stride, image.width * 4);
            }
        }
        frame.pixels = luma_.data();
        frame.width = image.width;
        frame.height = image.height;
        frame.pitch = image.width;
        frame.layout = 0;
        return true;
    }

    void notifySubscribers(const WebcamFrame& frame) {
        std::lock_guard<std::recursive_mutex> lock(subscriptionLock_);
        dispatching_ = true;
        const std::size_t count = subscribers_.size();
        for (std::size_t i = 0; i < count; ++i) {
            const Subscriber entry = subscribers_[i];
            if (!entry.removed) {
                entry.callback(entry.context, frame);
            }
        }
        dispatching_ = false;
        std::erase_if(subscribers_, [](const Subscriber& entry) { return entry.removed; });
    }

    void post() {
        if (setup_.mainQueue == nullptr || posted_.exchange(true)) {
            return;
        }
        if (setup_.mainQueue->dispatch(&WebcamCaptureManagerImpl::onReadSample, this, nullptr, 0,
                                       "WebcamCaptureManagerImpl::OnReadSample") !=
            sys::DispatchResult::Queued) {
            posted_.store(false);
        }
    }

    static void onReadSample(void* context, void*, std::uint64_t) {
        KV_ASSERT_OWNER_THREAD(static_cast<WebcamCaptureManagerImpl*>(context)->ownerThread_);
        static_cast<WebcamCaptureManagerImpl*>(context)->showNewest();
    }

    // Main thread: the newest picture to the preview, or the end of a capture whose camera went away.
    void showNewest() {
        posted_.store(false);
        if (lost_.exchange(false)) {
            stopCapture();
            if (setup_.lost) {
                setup_.lost();
            }
            return;
        }
        bool fresh = false;
        {
            std::lock_guard<std::mutex> lock(pictureLock_);
            if (pendingFresh_) {
                std::swap(front_, pending_);
                pendingFresh_ = false;
                fresh = true;
            }
        }
        if (fresh && capturing_ && setup_.preview) {
            setup_.preview(front_.rgba.data(), front_.width, front_.height, front_.width * 4);
        }
    }

    WebcamCaptureSetup setup_;
    std::vector<WebcamNode> nodes_;
    std::uint32_t errorState_ = kWebcamReady;

    // The open stream: set up and torn down on the main thread while the capture thread is not running.
    int fd_ = -1;
    bool requested_ = false;
    bool streaming_ = false;
    bool capturing_ = false;
    StreamFormat stream_;
    std::vector<WebcamMapping> mappings_;
    sys::Thread* thread_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> posted_{false};

    // Written by the capture thread only.
    WebcamPicture back_;
    std::vector<std::uint8_t> luma_;
    // "Webcam: texture queue": the picture handed from the capture thread to the main thread.
    std::mutex pictureLock_;
    WebcamPicture pending_;
    bool pendingFresh_ = false;
    // Main thread only.
    WebcamPicture front_;

    // "WebcamSubscriptionMutex": recursive so that a callback may unsubscribe.
    std::recursive_mutex subscriptionLock_;
    std::vector<Subscriber> subscribers_;
    bool dispatching_ = false;
    sys::ThreadChecker ownerThread_; // the main thread: its operations and posted tasks
};

} // namespace

std::unique_ptr<WebcamCaptureManager> createWebcamCaptureManager(const WebcamCaptureSetup& setup) {
    return std::make_unique<WebcamCaptureManagerImpl>(setup);
}

bool chooseWebcamFormat(std::uint32_t width, std::uint32_t height, const std::vector<WebcamFormat>& formats,
                        WebcamFormat& chosen) {
    const std::uint64_t area = static_cast<std::uint64_t>(width) * height;
    bool found = false;
    std::uint64_t bestDistance = 0;
    for (const WebcamFormatKind kind :
         {WebcamFormatKind::Nv12, WebcamFormatKind::Yuyv, WebcamFormatKind::Mjpeg}) {
        WebcamFormat candidate;
        std::uint64_t distance = 0;
        if (!webcamNearestOfKind(area, kind, formats, candidate, distance)) {
            continue;
        }
        if (!found || distance < bestDistance) {
            chosen = candidate;
            bestDistance = distance;
            found = true;
        }
        if (bestDistance == 0) {
            break;
        }
    }
    return found;
}

} // namespace devicemanagement
