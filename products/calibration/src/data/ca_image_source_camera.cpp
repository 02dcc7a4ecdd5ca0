#include "data/ca_image_source_camera.h"

#include "data/ca_image_source_capture.h"
#include "sys/clock.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "utils/ip_address.h"
#include "video/device.h"
#include "video/device_manager.h"
#include "video/session/connection_state.h"
#include "video/session/video_manager.h"
#include "video/video_frame.h"
#include "voqplus/client.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool caCameraIsZeroMac(const uint8_t mac[6]) {
    return std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0; });
}

// The state is read again once this much video time (90 kHz) has passed.
constexpr uint32_t kCaCameraRefreshTicks = 90000;
// How long pictures are held back while the head moves to a preset.
constexpr uint64_t kCaCameraPresetWaitSeconds = 10;
constexpr uint16_t kCaCameraHeadServer = 6;

void caCameraIbrelWrite(voqplus::VoqClient& client, uint16_t object, uint32_t value, bool wide) {
    voqplus::VoqOutputStream payload;
    payload.writeOctet(0x80);
    payload.writeUShort(kCaCameraHeadServer);
    payload.writeUShort(object);
    payload.writeOctet(2);
    if (wide) {
        payload.writeULong(value);
    } else {
        payload.writeUShort(static_cast<uint16_t>(value));
    }
    client.sendRequest(0, kCaIbrelWrite, client.getSessionId(), 0, payload, voqplus::noResponse());
}

} // namespace

ImageSourceCamera::ImageSourceCamera(utils::IHeap* heap, const CaCameraServices& services,
                                     const char* capturePath)
    : CaImageSource(heap), services_(services) {
    status_ = {CaImageSourceConnectionStatus::Disconnected,
               CaImageSourceConnectionStatus::DetailNeverConnected, 0};
    picture_.setServices(services_.imageProcessing, services_.imageConvert);
    if (services_.devices != nullptr) {
        services_.devices->addEventListener(&ImageSourceCamera::onDeviceEvents, this);
    }
    connectionState_ = video::createVideoConnectionState(this->heap());
    createCapture(capturePath);
}

ImageSourceCamera::~ImageSourceCamera() {
    KV_ASSERT_OWNER_THREAD(thread_);
    closeVideo();
    destroyCapture();
    uploader_.reset();
    removeDevice();
    if (sys::mainTaskQueue() != nullptr) {
        sys::mainTaskQueue()->invalidateContext(this, nullptr);
    }
    if (services_.devices != nullptr) {
        services_.devices->removeEventListener(&ImageSourceCamera::onDeviceEvents, this);
    }
    video::destroyVideoConnectionState(connectionState_);
}

bool ImageSourceCamera::configure(const CaCameraConnectParams& params) {
    KV_ASSERT_OWNER_THREAD(thread_);
    closeVideo();
    // What the video of another camera (or other parameters) did is no place to reconnect to.
    connectionStateSaved_ = false;
    removeDevice();
    status_.detail = CaImageSourceConnectionStatus::DetailNone;
    macMismatch_ = false;
    std::snprintf(address_, sizeof address_, "%s", params.address);
    preferFullResolution_ = params.preferFullResolution;
    videoInput_ = params.videoInput;
    std::memcpy(mac_, params.mac, sizeof mac_);
    relvaneDeviceId_ = params.relvaneDeviceId;
    relvaneDeviceIdLow_ = params.relvaneDeviceIdLow;

    net::IPAddress address;
    if (address.parse(address_) == nullptr || !address.isValid()) {
        host_[0] = 0;
        return false;
    }
    std::snprintf(host_, sizeof host_, "%s", address.hostname);
    pendingCertificate_ = {};
    if (services_.devices == nullptr) {
        return false;
    }
    video::NetworkAccess access;
    access.init();
    if (!access.setFromAddress(address, 0)) {
        return false;
    }
    video::DeviceDesc desc;
    sys::generateUUID(&desc.deviceId);
    desc.networkAccess = &access;
    desc.secure = address.isHttps() ? 1 : 0;
    std::memcpy(desc.expectedMac, mac_, sizeof mac_);
    desc.line = videoInput_;
    // Local access: the address given is where the camera answers.
    device_ = services_.devices->createDevice(desc, 0);
    if (device_ == nullptr) {
        return false;
    }
    services_.devices->addDevice(device_);
    device_->setEnabledFeatures(-1, 0xFFFFFFFFu);
    return true;
}

bool ImageSourceCamera::connect(uint16_t line) {
    KV_ASSERT_OWNER_THREAD(thread_);
    closeVideo();
    videoLine_ = line;
    if (device_ == nullptr || services_.videos == nullptr) {
        return false;
    }
    video::StreamDescriptor descriptor;
    descriptor.device = device_;
    descriptor.streamNumber = line;
    if (capture_ != nullptr) {
        descriptor.rawPacket = &ImageSourceCamera::onRawPacket;
        descriptor.rawPacketUser = this;
    }
    video_ = video::connectVideo(services_.videos, descriptor, video::StreamSelection{});
    if (video_ == nullptr) {
        return false;
    }
    video_->setStatusCallback(&ImageSourceCamera::onVideoStatus, this);
    attachRecordings();
    // A new video stays stopped until a mode is chosen: without this the camera is never asked to stream.
    video_->selectStream(0, streamSelection());
    const uint32_t codes[] = {kCaIbrelNotification};
    device_->getClient().subscribeMessageCallback(&ImageSourceCamera::onIbrelMessage, this, codes, 1);
    return true;
}

// Head notifications: server 6, object 304, member 'p' with {u16 preset + 1, u16 state (2 reached), ...}.
void ImageSourceCamera::onIbrelMessage(void* user, const voqplus::VoqHeader& header,
                                       voqplus::VoqInputStream& payload) {
    uint16_t server = 0;
    uint16_t object = 0;
    uint8_t member = 0;
    uint16_t preset = 0;
    uint16_t state = 0;
    if (header.code != kCaIbrelNotification || payload.remaining() <= 5 || !payload.readUShort(server) ||
        !payload.readUShort(object) || !payload.readOctet(member) || server != 6 || object != 304 ||
        member != 'p' || payload.remaining() + 5 <= 13 || !payload.readUShort(preset) ||
        !payload.readUShort(state) || state != 2 || preset == 0 || sys::mainTaskQueue() == nullptr) {
        return;
    }
    const uint16_t reached = static_cast<uint16_t>(preset - 1);
    sys::mainTaskQueue()->dispatch(&ImageSourceCamera::onPresetReached, user, &reached, sizeof reached,
                                   "Notify Preset Reached");
}

void ImageSourceCamera::onPresetReached(void* context, void* payload, uint64_t size) {
    auto* self = static_cast<ImageSourceCamera*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    uint16_t reached = 0;
    if (size == sizeof reached) {
        std::memcpy(&reached, payload, sizeof reached);
        if (self->movingToPreset_ && reached == self->awaitedPreset_) {
            self->movingToPreset_ = false;
        }
    }
}

// The automatic selection at full scale; the pipeline picks the line's stream.
video::StreamSelection ImageSourceCamera::streamSelection() const {
    return video::StreamSelection{};
}

void ImageSourceCamera::disconnect() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (video_ == nullptr) {
        return;
    }
    // A video that has no session yet has nothing to keep; an older state must not come back instead.
    connectionStateSaved_ = connectionState_ != nullptr && video_->saveConnectionState(connectionState_);
    closeVideo();
}

void ImageSourceCamera::reconnect() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!connect(videoLine_) || !connectionStateSaved_) {
        return;
    }
    // A video still waiting for its device keeps a copy and applies it once it connects.
    video_->restoreConnectionState(connectionState_);
    connectionStateSaved_ = false;
}

void ImageSourceCamera::closeVideo() {
    if (video_ == nullptr) {
        return;
    }
    detachRecordings();
    video::disconnectVideo(video_);
    video_ = nullptr;
    lastFrameId_ = -1;
    if (device_ != nullptr) {
        device_->getClient().unsubscribeMessageCallback(this);
    }
    stopQuery();
    setStatus(CaImageSourceConnectionStatus::Disconnected, CaImageSourceConnectionStatus::DetailNone);
}

void ImageSourceCamera::removeDevice() {
    uploader_.reset();
    if (device_ != nullptr) {
        // No answer or message handler of this source runs once this returns.
        device_->getClient().unsubscribeMessageCallback(this);
        device_->getClient().unregisterCallback(nullptr, this);
    }
    if (device_ != nullptr && services_.devices != nullptr) {
        services_.devices->removeDevice(device_, true);
    }
    device_ = nullptr;
}

bool ImageSourceCamera::statusForDeviceState(int32_t deviceState, CaImageSourceConnectionStatus* status) {
    using S = CaImageSourceConnectionStatus;
    struct Row {
        int32_t deviceState;
        int32_t state;
        int32_t detail;
    };
    static constexpr Row kRows[] = {
        {video::DS_Gathering, S::Connecting, S::DetailNone},
        {video::DS_Connecting, S::Connecting, S::DetailNone},
        {video::DS_Disconnected, S::Disconnected, S::DetailNone},
        {video::DS_Lost, S::Failed, S::DetailNone},
        {video::DS_Unauthorized, S::Failed, S::DetailLoginFailed},
        {video::DS_CertificatePending, S::Failed, S::DetailUntrustedCertificate},
        {video::DS_FirmwareTooOld, S::Failed, S::DetailFirmwareNotSupported},
        {video::DS_UnsupportedDevice, S::Failed, S::DetailDeviceNotSupported},
        {video::DS_IdentityMismatch, S::Failed, S::DetailMacMismatch},
    };
    for (const Row& row : kRows) {
        if (row.deviceState == deviceState) {
            *status = {row.state, row.detail, 0};
            return true;
        }
    }
    return false;
}

void ImageSourceCamera::onDeviceEvents(void* user, const video::DeviceEvent* events, int32_t count) {
    auto* self = static_cast<ImageSourceCamera*>(user);
    for (int32_t i = 0; i < count; ++i) {
        const video::DeviceEvent& event = events[i];
        if (event.type == video::DE_StateChanged && event.device == self->device_ &&
            self->device_ != nullptr) {
            self->handleDeviceState();
        } else if (event.type == video::DE_CertificatePending && event.pending.certificate != nullptr) {
            self->keepPendingCertificate(*event.pending.certificate);
        }
    }
}

// The event names no device: the certificate is this camera's when it was presented by its host. The
// record the event names is copied, since it is freed once resolved.
void ImageSourceCamera::keepPendingCertificate(const video::PendingCertificate& certificate) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (host_[0] == 0 || std::strcmp(certificate.host, host_) != 0) {
        return;
    }
    pendingCertificate_.state = 0;
    pendingCertificate_.address = certificate.url[0] != 0 ? certificate.url : certificate.host;
    pendingCertificate_.der =
        deviceCertificateDer(certificate.bytes, certificate.size, static_cast<uint32_t>(certificate.format));
}

bool ImageSourceCamera::getPendingCertificate(DeviceCertificateRecord* record) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (device_ == nullptr || device_->getState() != video::DS_CertificatePending ||
        pendingCertificate_.der.empty()) {
        return false;
    }
    *record = pendingCertificate_;
    return true;
}

bool ImageSourceCamera::acceptPendingCertificate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    // The pending record is looked up by the camera's host when the user decides: the one an event named
    // may have been resolved elsewhere and freed since.
    if (device_ == nullptr || services_.devices == nullptr ||
        device_->getState() != video::DS_CertificatePending) {
        return false;
    }
    setStatus(CaImageSourceConnectionStatus::Connecting, CaImageSourceConnectionStatus::DetailNone);
    return services_.devices->resolvePendingCertificatesOfHost(host_, video::kCertDecisionAlways);
}

void ImageSourceCamera::handleDeviceState() {
    KV_ASSERT_OWNER_THREAD(thread_);
    const int32_t state = device_->getState();
    if (state == video::DS_Ready) {
        checkMac();
        return;
    }
    CaImageSourceConnectionStatus status;
    if (state == video::DS_IdentityMismatch) {
        macMismatch_ = true;
    }
    if (statusForDeviceState(state, &status) && !macMismatch_) {
        setStatus(status.state, status.detail);
    } else if (macMismatch_) {
        setStatus(CaImageSourceConnectionStatus::Failed, CaImageSourceConnectionStatus::DetailMacMismatch);
    }
}

// The device checks the MAC itself only when its manager asks for identity checks; the calibration must never
// work on (or upload to) another camera than the one chosen, so the gathered MAC is compared here as well.
void ImageSourceCamera::checkMac() {
    video::DeviceInfo info;
    if (macMismatch_ || device_ == nullptr || caCameraIsZeroMac(mac_) || !device_->copyDeviceInfo(info) ||
        caCameraIsZeroMac(info.mac)) {
        return;
    }
    if (std::memcmp(info.mac, mac_, sizeof mac_) != 0) {
        macMismatch_ = true;
        setStatus(CaImageSourceConnectionStatus::Failed, CaImageSourceConnectionStatus::DetailMacMismatch);
    }
}

void ImageSourceCamera::onVideoStatus(void* user, video::Video*, const video::VideoStatusEvent& event) {
    static_cast<ImageSourceCamera*>(user)->handleVideoStatus(event.kind);
}

void ImageSourceCamera::handleVideoStatus(uint32_t kind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    checkMac();
    if (macMismatch_) {
        return;
    }
    switch (kind) {
    case video::VS_WaitingForDevice:
        if (!keepDeviceQuestion()) {
            setStatus(CaImageSourceConnectionStatus::Connecting, CaImageSourceConnectionStatus::DetailNone);
        }
        break;
    case video::VS_ConnectionLost:
        if (!keepDeviceQuestion()) {
            setStatus(CaImageSourceConnectionStatus::Disconnected, CaImageSourceConnectionStatus::DetailNone);
        }
        break;
    case video::VS_Connected:
        // Already connected: the query keeps running as it is.
        if (status_.state != CaImageSourceConnectionStatus::Connected) {
            videoConnected();
        }
        break;
    case video::VS_ResolutionNotSupported:
    case video::VS_CodecNotSupported:
        video_->selectStream(0, video::StreamSelection{});
        break;
    default:
        break;
    }
}

// The video's news may come after the device's: a device that waits for the user (a certificate to trust,
// a login that failed, a camera not supported) says so until its state changes again, which may be never
// without the user.
bool ImageSourceCamera::keepDeviceQuestion() {
    CaImageSourceConnectionStatus status;
    if (device_ == nullptr || !statusForDeviceState(device_->getState(), &status) ||
        status.state != CaImageSourceConnectionStatus::Failed ||
        status.detail == CaImageSourceConnectionStatus::DetailNone) {
        return false;
    }
    setStatus(status.state, status.detail);
    return true;
}

void ImageSourceCamera::videoConnected() {
    if (recordings_ == nullptr) {
        attachRecordings();
    }
    frame_.lens = {};
    video::DeviceInfo info;
    if (device_->getState() == video::DS_Ready && device_->copyDeviceInfo(info) &&
        info.firmwareVersion > kMinCalibrationFirmware) {
        frame_.lens.lens = info.calibrationIntrinsics;
        frame_.lens.pose = info.calibrationPose;
        frame_.lens.changeFlags |= CaFrameLensData::CHANGED_LENS | CaFrameLensData::CHANGED_POSE;
        pendingFrameFlags_ |= FRAME_POSE_CHANGED | FRAME_LENS_CHANGED;
    }
    capabilities_ = 0;
    if (device_->copyDeviceInfo(info) && info.capabilities.hasCapability2 != 0) {
        capabilities_ |= CaImageSourceInfo::CAPS_PTZ;
        video_->ptzRefreshPresets();
    }
    startFullQuery();
    setStatus(CaImageSourceConnectionStatus::Connected, CaImageSourceConnectionStatus::DetailNone);
}

void ImageSourceCamera::sendQueryRequest(const CaStateRequest& request) {
    voqplus::VoqClient& client = device_->getClient();
    voqplus::VoqOutputStream payload;
    payload.write(request.payload.data(), request.payload.size());
    // The tag carries the numeric argument: orientation answers are told apart by it.
    client.sendRequest(0, request.code, client.getSessionId(), request.number, payload,
                       &ImageSourceCamera::onVoqResponse, this,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(request.number)));
}

// Every request is counted before the first is sent: an early answer must not find the count at 0 while
// requests of the same query are still to be sent.
void ImageSourceCamera::sendQueryRequests(const std::vector<CaStateRequest>& requests) {
    pendingRequests_ += static_cast<int32_t>(requests.size());
    for (const CaStateRequest& request : requests) {
        sendQueryRequest(request);
    }
}

void ImageSourceCamera::startFullQuery() {
    if (device_ == nullptr) {
        return;
    }
    stopQuery();
    {
        sys::ScopedLock lock(queryMutex_);
        query_ = CaCameraStateData{};
    }
    queryState_ = RQS_Full;
    const uint16_t line = videoInput_ == 0 ? 1 : videoInput_;
    sendQueryRequests(caFullStateRequests(line, line));
}

// Answers still outstanding from an earlier query are dropped, not parsed into this one.
void ImageSourceCamera::startRefreshQuery() {
    if (device_ == nullptr || video_ == nullptr) {
        return;
    }
    device_->getClient().unregisterCallback(&ImageSourceCamera::onVoqResponse, this);
    pendingRequests_ = 0;
    queryState_ = RQS_Refresh;
    uint32_t flags = 0;
    {
        sys::ScopedLock lock(queryMutex_);
        flags = query_.flags;
    }
    const uint16_t line = videoInput_ == 0 ? 1 : videoInput_;
    sendQueryRequests(caRefreshStateRequests(flags, line, line));
}

void ImageSourceCamera::stopQuery() {
    if (device_ != nullptr) {
        device_->getClient().unregisterCallback(&ImageSourceCamera::onVoqResponse, this);
    }
    if (sys::mainTaskQueue() != nullptr) {
        sys::mainTaskQueue()->invalidate(this, &ImageSourceCamera::onQueryComplete, nullptr);
        sys::mainTaskQueue()->invalidate(this, &ImageSourceCamera::onPresetReached, nullptr);
    }
    pendingRequests_ = 0;
    queryState_ = RQS_Idle;
    refreshStartSet_ = false;
}

void ImageSourceCamera::onVoqResponse(void* user, const voqplus::VoqHeader& header,
                                      voqplus::VoqInputStream& payload) {
    static_cast<ImageSourceCamera*>(user)->queryAnswer(header, payload);
}

void ImageSourceCamera::queryAnswer(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
    if (header.result == 0) {
        std::vector<CaStateRequest> followUps;
        {
            sys::ScopedLock lock(queryMutex_);
            caParseStateAnswer(&query_, header.code,
                               static_cast<uint16_t>(reinterpret_cast<uintptr_t>(header.tag)),
                               payload.current(), static_cast<uint32_t>(payload.remaining()), &followUps);
        }
        // Counted before this answer is, so that the query cannot look complete in between.
        sendQueryRequests(followUps);
    }
    if (--pendingRequests_ == 0 && sys::mainTaskQueue() != nullptr) {
        sys::mainTaskQueue()->dispatch(&ImageSourceCamera::onQueryComplete, this, nullptr, 0,
                                       "ImageSourceCamera::onVoqResponse");
    }
}

void ImageSourceCamera::onQueryComplete(void* context, void*, uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<ImageSourceCamera*>(context)->thread_);
    static_cast<ImageSourceCamera*>(context)->queryComplete();
}

void ImageSourceCamera::queryComplete() {
    if (queryState_ == RQS_Idle) {
        return;
    }
    // The results are taken as they are now; a refresh started below writes into the record meanwhile.
    CaCameraStateData results;
    {
        sys::ScopedLock lock(queryMutex_);
        results = query_;
    }
    if (queryState_ == RQS_Full) {
        queryState_ = RQS_FullAnswered;
        startRefreshQuery();
    }
    std::copy(std::begin(results.profiles), std::end(results.profiles), std::begin(published_.profiles));
    if (queryState_ == RQS_Refresh) {
        published_ = results;
        caApplyCameraState(results, &frame_.sensor);
        refreshStartSet_ = false;
        queryState_ = RQS_RefreshAnswered;
        status_.stateKnown = 1;
    } else {
        status_.stateKnown = queryState_ > RQS_Full ? 1 : 0;
    }
}

void ImageSourceCamera::setStatus(int32_t state, int32_t detail) {
    status_ = {state, detail, 0};
    markModified(MODIFIED_CONNECTION);
}

int32_t ImageSourceCamera::emptyFrame(CaFrame* frame) const {
    *frame = CaFrame{};
    return FRAME_REPLACED_ALL;
}

int32_t ImageSourceCamera::getFrame(CaFrame* frame) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (macMismatch_) {
        return emptyFrame(frame);
    }
    if (movingToPreset_) {
        if (sys::ticksNow() - movingSince_ < kCaCameraPresetWaitSeconds * sys::ticksFrequency()) {
            return emptyFrame(frame);
        }
        movingToPreset_ = false;
    }
    if (frozen_ != 0 || video_ == nullptr) {
        return 0;
    }
    video::VideoFrame picture;
    const bool taken = takePicture(&picture);
    // Until the camera's state is known no picture is handed out, so that none goes without its sensor data.
    // The capture keeps its last picture while it has no new one.
    if (!taken || queryState_ <= RQS_Full) {
        return showCapture_ ? 0 : emptyFrame(frame);
    }
    int32_t flags = 0;
    if (static_cast<int64_t>(picture.frameNumber) != lastFrameId_) {
        lastFrameId_ = static_cast<int64_t>(picture.frameNumber);
        lastFrameTime_ = picture.rtpTimestamp;
        frame_.image = picture_.convert(picture);
        frame_.width = picture.width;
        frame_.height = picture.height;
        frame_.metadata = picture.metadata;
        frame_.lens.changeFlags |= CaFrameLensData::CHANGED_LENS;
        frame_.lens.lens.widthRatio = 1.0f;
        frame_.lens.lens.heightRatio = static_cast<float>(picture.height) / static_cast<float>(picture.width);
        frame_.lens.lens.sensorWidth = 0;
        frame_.lens.lens.sensorHeight = 0;
        CaFrameSensorData::updateFromMetadata(frame_.metadata, &frame_.sensor,
                                              CaFrameSensorData::GROUP_HEAD_ORIENTATION |
                                                  CaFrameSensorData::GROUP_IMAGE_WINDOW);
        // Without a sensor reading the head's tilt and roll stand in for the line orientation.
        if ((frame_.metadata.header.flags & video::FrameMetadataHeader::FlagPanTilt) != 0 &&
            (published_.flags & CaCameraStateData::FLAG_LINE_ORIENTATION) == 0) {
            frame_.sensor.caps |= CaFrameSensorData::CAPS_INCLINATION;
            frame_.sensor.orientation1 = CaOrientationReading{};
            frame_.sensor.orientation1.tilt = frame_.sensor.headAngles[1];
            frame_.sensor.orientation1.roll = frame_.sensor.headAngles[2];
        }
        flags = FRAME_HEADER_CHANGED;
        if (queryState_ == RQS_RefreshAnswered) {
            if (!refreshStartSet_) {
                refreshStart_ = lastFrameTime_;
                refreshStartSet_ = true;
            } else if (lastFrameTime_ - refreshStart_ > kCaCameraRefreshTicks) {
                startRefreshQuery();
            }
        }
    }
    flags |= static_cast<int32_t>(pendingFrameFlags_);
    pendingFrameFlags_ = 0;
    if (flags == 0) {
        return 0;
    }
    frame->frameId = frame->frameId + 1;
    if ((flags & FRAME_HEADER_CHANGED) != 0) {
        frame->image = frame_.image;
        frame->width = frame_.width;
        frame->height = frame_.height;
        frame->metadata = frame_.metadata;
        frame->sensor = frame_.sensor;
    }
    if ((flags & FRAME_LENS_CHANGED) != 0) {
        frame->lens.lens = frame_.lens.lens;
        frame->lens.changeFlags |= CaFrameLensData::CHANGED_LENS;
    }
    if ((flags & FRAME_POSE_CHANGED) != 0) {
        frame->lens.pose = frame_.lens.pose;
        frame->lens.changeFlags |= CaFrameLensData::CHANGED_POSE;
    }
    return flags;
}

int32_t ImageSourceCamera::trackingModeNumber(uint8_t value) {
    static constexpr int32_t kModes[] = {5, 4, 1, 2, 6, 3, 7};
    return value < std::size(kModes) ? kModes[value] : 8;
}

bool ImageSourceCamera::switchMode(uint32_t mode) {
    if (video_->getMode(nullptr) == mode) {
        return false;
    }
    video_->selectStream(mode, streamSelection());
    // The session's replay components may only exist once the video is up.
    if (recordings_ == nullptr) {
        attachRecordings();
    }
    return true;
}

// Pan, tilt and zoom written to the head: scaled (radians x 10000, zoom x 100) or as raw values.
CaImageSourceTicket ImageSourceCamera::ptzWrite(const CaImageSourceCommand& command, bool raw) {
    CaImageSourceTicket ticket;
    voqplus::VoqClient& client = device_->getClient();
    if (raw) {
        caCameraIbrelWrite(client, 274, command.values.valueA, false);
        caCameraIbrelWrite(client, 275, command.values.valueB, false);
        caCameraIbrelWrite(client, 277, command.values.valueC, false);
        return ticket;
    }
    float v[3];
    std::memcpy(&v[0], &command.values.valueA, sizeof(float));
    std::memcpy(&v[1], &command.values.valueB, sizeof(float));
    std::memcpy(&v[2], &command.values.valueC, sizeof(float));
    const auto truncated = [](double x) {
        // Out-of-range values wrap like their low bits would; NaN gives 0.
        return std::isfinite(x)
                   ? static_cast<uint32_t>(static_cast<int64_t>(std::fmod(std::trunc(x), 4294967296.0)))
                   : 0u;
    };
    caCameraIbrelWrite(client, 274, truncated(double{v[0]} * 10000) & 0xFFFF, false);
    caCameraIbrelWrite(client, 275, truncated(double{v[1]} * 10000) & 0xFFFF, false);
    caCameraIbrelWrite(client, 277, truncated(double{v[2]} * 100), true);
    return ticket;
}

// valueA the preset index (0-based), valueB an explicit profile slot (0: the profile bound to the preset).
CaImageSourceTicket ImageSourceCamera::deleteProfileCalibration(const CaImageSourceCommand& command) {
    CaImageSourceTicket ticket;
    uint32_t slot = command.values.valueB;
    if (slot == 0) {
        for (const CaAnalyticsProfile& p : published_.profiles) {
            if (p.slot != 0 && p.preset == command.values.valueA + 1) {
                slot = static_cast<uint32_t>(p.slot);
                break;
            }
        }
    }
    if (slot == 0 || slot >= kCaStateCalibrationSlots) {
        ticket.status = CaImageSourceTicket::Failed;
        return ticket;
    }
    voqplus::VoqClient& client = device_->getClient();
    voqplus::VoqOutputStream payload;
    const uint8_t header[] = {0x80, 0x01, 0x60, static_cast<uint8_t>(slot)};
    payload.write(header, sizeof header);
    client.sendRequest(0, kCaCalibrationWrite, client.getSessionId(), videoInput_, payload,
                       voqplus::noResponse());
    ticket.status = CaImageSourceTicket::Done;
    return ticket;
}

CaImageSourceTicket ImageSourceCamera::executeCommand(const CaImageSourceCommand& command) {
    KV_ASSERT_OWNER_THREAD(thread_);
    using C = CaImageSourceCommand;
    CaImageSourceTicket ticket;
    const bool needsDevice = command.kind == C::SetCredentials || command.kind == C::DeleteProfileCalibration;
    const bool needsVideo = (command.kind >= C::PtzContinuous && command.kind <= C::GetPresetList) ||
                            command.kind == C::ShowLive || command.kind == C::ShowReplay ||
                            (command.kind >= C::ReplaySpeed && command.kind <= C::GetReplayState);
    if (command.kind == C::ShowCapture ||
        (command.kind >= C::StartCapture && command.kind <= C::GetCaptureStatus)) {
        return captureCommand(command);
    }
    if ((needsDevice || needsVideo) && device_ == nullptr) {
        return ticket;
    }
    if (needsVideo && video_ == nullptr) {
        return ticket;
    }
    switch (command.kind) {
    case C::SetCredentials: {
        const auto* user = static_cast<const char*>(command.pointers.pointerA);
        const auto* password = static_cast<const char*>(command.pointers.pointerB);
        if (user != nullptr && password != nullptr) {
            device_->setCredentials(user, password);
        }
        device_->reconnect(true);
        break;
    }
    case C::PtzContinuous: {
        float v[3];
        std::memcpy(v, &command.values, sizeof v);
        video_->ptzMoveContinuous(v[0], v[1], v[2], false);
        break;
    }
    case C::PtzAbsolute:
    case C::PtzAbsoluteRaw:
        return ptzWrite(command, command.kind == C::PtzAbsoluteRaw);
    case C::GoToPresetAndWait:
        movingToPreset_ = true;
        awaitedPreset_ = static_cast<uint16_t>(command.values.valueA);
        movingSince_ = sys::ticksNow();
        [[fallthrough]];
    case C::GoToPreset:
        video_->ptzGotoPreset(command.values.valueA);
        break;
    case C::GetPresetList: {
        auto* list = static_cast<CaPresetList*>(command.pointers.pointerA);
        if (list == nullptr) {
            return ticket;
        }
        *list = CaPresetList{};
        list->changeCounter = eventCounter_;
        const uint32_t count = std::min<uint32_t>(video_->ptzGetPresetCount(), 16);
        for (uint32_t i = 0; i < count; ++i) {
            video::PtzPreset preset;
            if (!video_->ptzGetPreset(i, preset)) {
                continue;
            }
            CaPresetEntry& e = list->presets[i];
            std::copy(std::begin(preset.name), std::begin(preset.name) + 20, e.name);
            e.flag = preset.stored;
            e.values[0] = preset.rawPan;
            e.values[1] = preset.rawTilt;
            e.values[2] = preset.rawZoom;
            std::memcpy(&e.values[3], &preset.pan, sizeof(float));
            std::memcpy(&e.values[4], &preset.tilt, sizeof(float));
            std::memcpy(&e.values[5], &preset.zoom, sizeof(float));
        }
        std::copy(std::begin(published_.profiles), std::end(published_.profiles), list->profiles);
        break;
    }
    case C::StorePresetChangeCounter:
        if (command.pointers.pointerA != nullptr) {
            *static_cast<uint64_t*>(command.pointers.pointerA) = eventCounter_;
        }
        return ticket;
    case C::UploadCalibration: {
        const auto* request = static_cast<const CaCalibrationUploadRequest*>(command.pointers.pointerA);
        video::DeviceInfo info;
        if (macMismatch_ || request == nullptr || device_ == nullptr || !device_->copyDeviceInfo(info)) {
            ticket.status = CaImageSourceTicket::Failed;
            return ticket;
        }
        const uint64_t id =
            uploader_.start(&device_->getClient(), videoInput_, *request, &published_.calibrations[0]);
        if (id == 0) {
            ticket.status = CaImageSourceTicket::Failed;
            return ticket;
        }
        return {CaImageSourceTicket::Running, id, 0};
    }
    case C::GetProfileCalibrations: {
        auto* out = static_cast<CaProfileCalibrations*>(command.pointers.pointerA);
        if (out != nullptr) {
            std::copy(std::begin(published_.calibrations), std::end(published_.calibrations), out->slots);
            out->privateData = published_.privateData;
        }
        break;
    }
    case C::DeleteProfileCalibration:
        return deleteProfileCalibration(command);
    case C::GetTrackingMode: {
        auto* out = static_cast<CaTrackingMode*>(command.pointers.pointerA);
        if (out != nullptr) {
            const uint8_t mode = published_.trackingMode;
            out->trackingFlag = published_.trackingFlag;
            out->threeDTracking = (mode == 2 || mode == 3 || mode == 5) ? 1 : 0;
            out->mode = trackingModeNumber(mode);
        }
        break;
    }
    case C::ShowLive:
    case C::ShowReplay:
        if (showCapture_) {
            showCapture_ = false;
            lastFrameId_ = -1;
        }
        switchMode(command.kind == C::ShowLive ? 0 : 1);
        break;
    case C::Freeze:
        frozen_ = static_cast<uint8_t>(command.values.valueA);
        break;
    case C::ReplaySpeed:
        switchMode(1);
        video_->setReplaySpeed(static_cast<int32_t>(command.values.valueA));
        break;
    case C::ReplaySeek:
        switchMode(1);
        video_->seekReplay(command.wideValue, nullptr);
        break;
    case C::GetReplayState: {
        auto* out = static_cast<CaReplayState*>(command.pointers.pointerA);
        if (out != nullptr) {
            out->lastFrameTime = lastFrameTime_;
            out->replayState = static_cast<uint32_t>(video_->getReplaySpeed());
        }
        break;
    }
    default:
        return ticket;
    }
    ticket.status = CaImageSourceTicket::Done;
    return ticket;
}

void ImageSourceCamera::getInfo(CaImageSourceInfo* info) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    *info = CaImageSourceInfo{};
    info->kind = TypeCamera;
    net::IPAddress address;
    if (address.parse(address_) != nullptr) {
        address.toString(info->location, sizeof info->location, false);
    }
    if (device_ != nullptr) {
        const char16_t* name = device_->getName();
        for (size_t i = 0; name != nullptr && name[i] != 0 && i + 1 < std::size(info->name); ++i) {
            info->name[i] = name[i];
        }
        device_->getMacAddress(info->mac);
    }
    if (caCameraIsZeroMac(info->mac)) {
        std::memcpy(info->mac, mac_, sizeof mac_);
    }
    info->capabilities = capabilities_;
    info->videoInput = videoInput_;
    info->relvaneDeviceId = relvaneDeviceId_;
    info->relvaneDeviceIdLow = relvaneDeviceIdLow_;
    std::snprintf(info->host, sizeof info->host, "%s", host_);
}

CaImageSourceState ImageSourceCamera::getState() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    CaImageSourceState state;
    state.status = status_;
    if (showsCapture()) {
        state.displayMode = CaImageSourceState::DisplayCapture;
    } else if (video_ != nullptr) {
        const uint32_t mode = video_->getMode(nullptr);
        state.displayMode = mode == 0   ? CaImageSourceState::DisplayLive
                            : mode == 1 ? CaImageSourceState::DisplayReplay
                                        : CaImageSourceState::DisplayNothing;
    }
    state.recording = capture_ != nullptr && capture_->isRecording() ? 1 : 0;
    state.frozen = frozen_;
    state.movingToPreset = movingToPreset_ ? 1 : 0;
    return state;
}
