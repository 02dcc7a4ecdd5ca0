#include "devicemanagement/configuration/preview_fetcher.h"

#include "cfg/device_discovery_manager.h"
#include "io/jpeg.h"
#include "model/device_data.h"
#include "net/http.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "ui/run_loop.h"
#include "utils/ip_address.h"
#include "video/device.h"
#include "video/device_manager.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kPreviewTaskName[] = "PreviewFetcher::onHttpResponse";
// Found by the network scan.
constexpr std::uint32_t kPreviewScannedBit = 0x1;
// Reachable over the control protocol.
constexpr std::uint32_t kPreviewReachableBit = 0x2;
// Cameras of product codes up to this one send no thumbnails through the scan.
constexpr std::uint8_t kPreviewLastCodeWithoutThumbnails = 15;
// No service access, initial password pending: the camera cannot answer a login yet.
constexpr std::uint32_t kPreviewBlockingFlags = 0x2 | 0x4;

std::uint32_t previewRetrievedAddress(const model::DeviceData& device) {
    bool set = false;
    const std::uint32_t address = device.getIpAddress(model::DCV_RetrievedValue, &set);
    return set ? address : 0;
}

} // namespace

// What the HTTP thread hands to the main thread: the picture record followed by its rows.
struct PreviewFetcher::Delivery {
    std::uint32_t generation;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t stride;
    // Without a picture: whether the camera answered at all.
    std::uint32_t answered;
};

PreviewFetcher::PreviewFetcher(const AppServices& services) : services_(services) {
    listener_ =
        // Every evaluation of the camera lands here, also the one after it has been found and read.
        std::make_shared<model::ConnectionStateObserver>([this](model::DeviceData* device,
                                                                model::EDeviceConnectionState,
                                                                model::EDeviceConnectionState) {
            if (device == nullptr) {
                return;
            }
            if (device->getConfigurationState() == model::EDeviceConfigurationState::FoundInLocalNetwork) {
                startFetch();
            } else if (pictureDelivered_) {
                // The camera is no longer reached: its last picture is not shown as if it were live.
                stopFetch();
            }
        });
    if (services_.discovery != nullptr) {
        thumbnailListening_ = services_.discovery->addThumbnailListener(&PreviewFetcher::onThumbnail, this);
    }
}

PreviewFetcher::~PreviewFetcher() {
    active_ = false;
    stopFetch();
    setDevice(nullptr);
    destroyConnection();
    leaveRunLoop();
    if (thumbnailListening_) {
        services_.discovery->removeThumbnailListener(&PreviewFetcher::onThumbnail, this);
    }
    listener_.reset();
}

void PreviewFetcher::setDevice(model::DeviceData* device) {
    if (device_ != nullptr) {
        stopFetch();
        destroyConnection();
        device_->setConnectionStateObserver({});
        responseCount_ = 0;
    }
    device_ = device;
    if (device_ != nullptr) {
        device_->setConnectionStateObserver(listener_);
        startFetch();
    }
}

bool PreviewFetcher::isCameraReached(const model::DeviceData* device) {
    return device != nullptr &&
           device->getConfigurationState() == model::EDeviceConfigurationState::FoundInLocalNetwork;
}

std::uint32_t PreviewFetcher::cameraLineCount(const model::DeviceData* device) {
    return device != nullptr ? device->getLineCount() : 0;
}

void PreviewFetcher::setRequestedSize(std::uint32_t width, std::uint32_t height, float scale) {
    requestedWidth_ = width;
    requestedHeight_ = height;
    scale_ = scale;
}

bool PreviewFetcher::ensureConnection(const char* baseUrl, const char* user, const char* password) {
    if (connection_ != nullptr &&
        (connectionBase_ != baseUrl || !connectionCredentials_->matches(user, password))) {
        destroyConnection();
    }
    if (connection_ != nullptr) {
        return true;
    }
    connectionCredentials_ = net::createHTTPCredentials(services_.heap, user, password);
    if (connectionCredentials_ == nullptr) {
        return false;
    }
    connection_ = net::createHTTPConnection(services_.heap, baseUrl, connectionCredentials_, 0);
    if (connection_ == nullptr) {
        destroyConnection();
        return false;
    }
    connectionBase_ = baseUrl;
    return true;
}

void PreviewFetcher::destroyConnection() {
    if (connection_ != nullptr) {
        net::destroyHTTPConnection(connection_);
        connection_ = nullptr;
    }
    if (connectionCredentials_ != nullptr) {
        net::destroyHTTPCredentials(connectionCredentials_);
        connectionCredentials_ = nullptr;
    }
    connectionBase_.clear();
}

bool PreviewFetcher::startFetch() {
    if (!active_ || device_ == nullptr || state_.load() != kIdle) {
        return false;
    }
    if (!isCameraReached(device_)) {
        // The camera is found no longer (its configuration state changes without a connection state the
        // listener hears of): a picture still shown is taken down rather than left standing as "Ready".
        if (pictureDelivered_) {
            stopFetch();
        }
        return false;
    }
    if (device_->hasStateFlags(model::SF_CertificatePending)) {
        // Nothing of a camera whose certificate waits for the user is shown, not even the scan's thumbnail;
        // the fetcher looks again after the refresh time and starts once the certificate is accepted.
        if (!heldForCertificate_ && imageCallback_) {
            heldForCertificate_ = true;
            pictureDelivered_ = false;
            imageCallback_(nullptr, 0, 0, 0);
        }
        enterWaiting();
        return false;
    }
    heldForCertificate_ = false;
    const std::uint32_t actions = device_->getAvailableActions();
    const bool httpAllowed =
        (actions & kPreviewReachableBit) != 0 && (device_->getStateFlags() & kPreviewBlockingFlags) == 0;
    bool started = false;
    // Once the camera has answered over HTTP, its own pictures are preferred to the scan's thumbnails.
    if ((actions & kPreviewScannedBit) != 0 && !(httpAllowed && responseCount_.load() > 0)) {
        started = requestThumbnail(httpAllowed);
    }
    if (httpAllowed && startHttpFetch()) {
        started = true;
    }
    return started;
}

bool PreviewFetcher::requestThumbnail(bool httpAllowed) {
    cfg::DeviceDiscoveryManager* discovery = services_.discovery;
    bool macSet = false;
    const std::uint8_t* mac = device_->getMacAddress(model::DCV_RetrievedValue, &macSet);
    cfg::DiscoveredDevice found{};
    if (discovery == nullptr || !thumbnailListening_ || !macSet || mac == nullptr ||
        !discovery->findDevice(mac, found) || found.thumbnailOverScan != 1 ||
        found.deviceType <= kPreviewLastCodeWithoutThumbnails) {
        return false;
    }
    state_.exchange(kFetching);
    const std::uint32_t generation = generation_.load();
    const cfg::ThumbnailResult answer =
        discovery->requestThumbnail(found.mac, static_cast<std::uint16_t>(line_), !httpAllowed);
    thumbnailRequest_ = answer.requestNumber;
    // A thumbnail at hand is the scan's last picture, not an answer of the camera: it is shown at once only
    // while nothing is shown. Once a picture is up, only the answer to the request replaces it; else a
    // camera that went away would come back "Ready" with its last picture at every fetch.
    if (answer.data != nullptr && answer.length > 0 && !pictureDelivered_) {
        io::JPEGImage image = decodePicture(services_.heap, answer.data, answer.length);
        if (image.kind == io::kJPEGPixelRGBA && imageCallback_) {
            pictureDelivered_ = true;
            imageCallback_(image.pixels, image.width, image.height, image.stride);
        }
        io::freeDecodedJPEG(&image);
    }
    // The image callback may have stopped the fetch or changed the camera.
    if (generation != generation_.load() || state_.load() != kFetching) {
        return false;
    }
    if (thumbnailRequest_ < 0) {
        // Nothing will answer: the fetch is not started by this route.
        state_.exchange(kIdle);
        return false;
    }
    return true;
}

void PreviewFetcher::onThumbnail(void* context, std::uint16_t request, const std::uint8_t* jpeg,
                                 std::uint64_t length) {
    static_cast<PreviewFetcher*>(context)->thumbnailArrived(request, jpeg, length);
}

void PreviewFetcher::thumbnailArrived(std::uint16_t request, const std::uint8_t* jpeg, std::uint64_t length) {
    // Request numbers are compared on the 8 bits the scan keeps.
    if (state_.load() != kFetching || thumbnailRequest_ < 0 ||
        (static_cast<std::uint16_t>(thumbnailRequest_) & 0xFF) != (request & 0xFF)) {
        return;
    }
    ++responseCount_;
    io::JPEGImage image = decodePicture(services_.heap, jpeg, length);
    const std::uint32_t generation = generation_.load();
    state_.exchange(kDelivering);
    thumbnailRequest_ = -1;
    const bool decoded = image.kind == io::kJPEGPixelRGBA;
    if (decoded && imageCallback_) {
        pictureDelivered_ = true;
        imageCallback_(image.pixels, image.width, image.height, image.stride);
    } else if (!decoded && failureCallback_) {
        // The scan reports a request that timed out or failed without any picture bytes: the camera did not
        // answer, as when a camera that went away is still in the scan's list.
        failureCallback_(jpeg != nullptr && length != 0);
    }
    io::freeDecodedJPEG(&image);
    // A callback that stopped the fetch or changed the camera has already left the fetcher idle.
    if (generation == generation_.load() && state_.load() == kDelivering) {
        state_.exchange(kIdle);
        enterWaiting();
    }
}

bool PreviewFetcher::startHttpFetch() {
    const model::WlanAccess& wlan = device_->wlanAccess();
    char base[200];
    const char* user = device_->getLoginUserName();
    const char* password = device_->getLoginPassword();
    if (wlan.address == 0 && wlan.kind == 2) {
        // A remote record of its own: its host, port and login. Its secret goes only into the credentials.
        if (wlan.host[0] == 0) {
            return false;
        }
        std::snprintf(base, sizeof base, "https://%s:%u", wlan.host,
                      unsigned{wlan.port != 0 ? wlan.port : port_});
        user = wlan.user;
        password = wlan.password;
    } else {
        const std::uint32_t address = wlan.address != 0 ? wlan.address : previewRetrievedAddress(*device_);
        if (!model::DeviceData::isAddressValid(address)) {
            return false;
        }
        std::uint8_t bytes[4];
        std::memcpy(bytes, &address, 4);
        char dotted[16];
        net::ipv4ToString(bytes, dotted, sizeof dotted);
        if (port_ == kHttpsPort) {
            std::snprintf(base, sizeof base, "https://%s", dotted);
        } else {
            std::snprintf(base, sizeof base, "https://%s:%u", dotted, unsigned{port_});
        }
    }
    if (!ensureConnection(base, user != nullptr ? user : "", password != nullptr ? password : "")) {
        return false;
    }
    char path[96];
    const auto width = static_cast<std::uint32_t>(static_cast<float>(requestedWidth_) * scale_);
    const auto height = static_cast<std::uint32_t>(static_cast<float>(requestedHeight_) * scale_);
    if (requestedWidth_ != 0 && requestedHeight_ != 0) {
        std::snprintf(path, sizeof path, "/snap.jpg?JpegCam=%u&JpegSize=%ux%u", line_, width, height);
    } else if (requestedWidth_ != 0) {
        std::snprintf(path, sizeof path, "/snap.jpg?JpegCam=%u&JpegSize=%ux", line_, width);
    } else if (requestedHeight_ != 0) {
        std::snprintf(path, sizeof path, "/snap.jpg?JpegCam=%u&JpegSize=x%u", line_, height);
    } else {
        std::snprintf(path, sizeof path, "/snap.jpg");
    }
    lastPath_ = path;
    const bool thumbnailPending = state_.exchange(kFetching) == kFetching;
    net::HTTPRequestDesc desc;
    desc.responseHandler = &PreviewFetcher::onHttpResponse;
    desc.context = this;
    desc.userData = reinterpret_cast<void*>(static_cast<std::uintptr_t>(generation_.load()));
    desc.flags = net::kHTTPFlagNoPlainBasic;
    // The camera's own certificate, as its control connection approved it (on whichever port that connection
    // runs); without one, only a certificate the user accepted for this host.
    std::uint8_t pin[net::kHTTPPinnedDigestSize];
    const bool pinned =
        services_.deviceManager != nullptr && services_.deviceManager->getPinnedCertificate(base, pin);
    desc.certificateCheck = video::kDeviceHTTPCertificateChecks;
    desc.pinnedCertificate = pinned ? pin : nullptr;
    if (net::createHTTPRequest(connection_, path, &desc) == nullptr) {
        if (!thumbnailPending) {
            state_.exchange(kIdle);
        }
        return false;
    }
    return true;
}

void PreviewFetcher::onHttpResponse(net::HTTPRequest*, std::uint32_t result,
                                    const net::HTTPResponse& response) {
    auto* self = static_cast<PreviewFetcher*>(response.context);
    const auto generation = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(response.userData));
    if (self->state_.load() != kFetching || generation != self->generation_.load()) {
        return;
    }
    ++self->responseCount_;
    sys::TaskQueueManaged* queue = self->services_.mainQueue;
    if (result == net::kHTTPResultOk && response.bodyData != nullptr && response.bodySize > 0) {
        io::JPEGImage image = decodePicture(self->services_.heap, response.bodyData,
                                            static_cast<std::uint64_t>(response.bodySize));
        {
            bool posted = false;
            if (image.kind == io::kJPEGPixelRGBA && image.pixels != nullptr && image.width != 0 &&
                image.height != 0) {
                const std::uint64_t rows = std::uint64_t{image.height} * image.stride;
                void* memory = nullptr;
                const sys::AuxHandle handle = queue->allocateAux(sizeof(Delivery) + rows, 8, &memory);
                if (handle != sys::kInvalidAuxHandle) {
                    Delivery delivery{generation, image.width, image.height, image.stride, 1};
                    std::memcpy(memory, &delivery, sizeof delivery);
                    std::memcpy(static_cast<std::uint8_t*>(memory) + sizeof delivery, image.pixels, rows);
                    posted = queue->dispatchAuxHandle(&PreviewFetcher::onDelivered, self, handle,
                                                      kPreviewTaskName) == sys::DispatchResult::Queued;
                }
            }
            io::freeDecodedJPEG(&image);
            if (posted) {
                return;
            }
        }
    }
    // An answer of the camera (an error, a damaged picture) or none at all (refused, timed out).
    const Delivery failed{generation, 0, 0, 0, result == net::kHTTPResultOk ? 1u : 0u};
    queue->dispatch(&PreviewFetcher::onFailed, self, &failed, sizeof failed, kPreviewTaskName);
}

io::JPEGImage PreviewFetcher::decodePicture(utils::IHeap* heap, const void* data, std::uint64_t length) {
    if (data == nullptr || length == 0) {
        return {};
    }
    const io::JPEGImage info = io::readJPEGInfo(data, length);
    if (info.width == 0 || info.height == 0 || info.width > kMaxPictureSide ||
        info.height > kMaxPictureSide || std::uint64_t{info.width} * info.height > kMaxPicturePixels) {
        return {};
    }
    io::JPEGImage image = io::decodeJPEG(heap, data, length, io::kJPEGPixelRGBA, 0, 0, 0);
    if (image.kind != io::kJPEGPixelRGBA || image.pixels == nullptr || image.width == 0 ||
        image.height == 0) {
        io::freeDecodedJPEG(&image);
        return {};
    }
    return image;
}

void PreviewFetcher::onDelivered(void* context, void* payload, std::uint64_t size) {
    auto* self = static_cast<PreviewFetcher*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    if (payload == nullptr || size < sizeof(Delivery)) {
        return;
    }
    Delivery delivery;
    std::memcpy(&delivery, payload, sizeof delivery);
    if (std::uint64_t{delivery.height} * delivery.stride + sizeof delivery > size) {
        return;
    }
    self->finishFetch(&delivery);
}

void PreviewFetcher::onFailed(void* context, void* payload, std::uint64_t size) {
    auto* self = static_cast<PreviewFetcher*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    Delivery failed{};
    if (payload == nullptr || size < sizeof failed) {
        return;
    }
    std::memcpy(&failed, payload, sizeof failed);
    failed.width = 0;
    self->finishFetch(&failed);
}

void PreviewFetcher::finishFetch(const Delivery* delivery) {
    // An answer to a fetch that was stopped or belongs to an earlier camera.
    if (delivery->generation != generation_.load() || state_.load() != kFetching) {
        return;
    }
    state_.exchange(kDelivering);
    thumbnailRequest_ = -1;
    if (delivery->width != 0 && imageCallback_) {
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(delivery) + sizeof(Delivery);
        pictureDelivered_ = true;
        imageCallback_(pixels, delivery->width, delivery->height, delivery->stride);
    } else if (delivery->width == 0 && failureCallback_) {
        failureCallback_(delivery->answered != 0);
    }
    // A callback that stopped the fetch or changed the camera has already left the fetcher idle.
    if (delivery->generation != generation_.load() || state_.load() != kDelivering) {
        return;
    }
    state_.exchange(kIdle);
    enterWaiting();
}

void PreviewFetcher::scheduleNext() {
    if (state_.load() == kIdle) {
        enterWaiting();
    }
}

void PreviewFetcher::enterWaiting() {
    if (!active_ || state_.load() != kIdle) {
        return;
    }
    state_.exchange(kWaiting);
    elapsed_ = 0;
    if (services_.runLoop != nullptr && !inRunLoop_) {
        inRunLoop_ = services_.runLoop->addItem(this);
    }
}

void PreviewFetcher::leaveRunLoop() {
    if (inRunLoop_ && services_.runLoop != nullptr) {
        services_.runLoop->removeItem(this);
    }
    inRunLoop_ = false;
}

std::int32_t PreviewFetcher::onRunLoopUpdate(std::uint32_t elapsedMs, std::uint64_t) {
    if (state_.load() != kWaiting) {
        inRunLoop_ = false;
        return kUnregister;
    }
    elapsed_ += elapsedMs;
    if (elapsed_ < kRefreshMs) {
        return kKeepRunning;
    }
    state_.exchange(kIdle);
    elapsed_ = 0;
    startFetch();
    if (state_.load() == kWaiting) {
        return kKeepRunning; // still waiting: the camera's certificate is not accepted yet
    }
    // Whether or not a request went out, the fetcher polls no more: a finished fetch or a later trigger
    // brings it back.
    inRunLoop_ = false;
    return kUnregister;
}

void PreviewFetcher::stopFetch() {
    pictureDelivered_ = false;
    heldForCertificate_ = false;
    state_.exchange(kIdle);
    elapsed_ = 0;
    leaveRunLoop();
    ++generation_;
    thumbnailRequest_ = -1;
    if (connection_ != nullptr) {
        net::cancelPendingHTTPRequests(connection_);
    }
    if (services_.mainQueue != nullptr) {
        services_.mainQueue->invalidateContext(this, nullptr);
    }
    if (imageCallback_) {
        imageCallback_(nullptr, 0, 0, 0);
    }
}
