#include "data/ca_image_source_camera.h"

#include "utils/ip_address.h"
#include "video/device.h"
#include "video/device_manager.h"
#include "video/session/video_manager.h"
#include "video/video_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool caCameraIsZeroMac(const uint8_t mac[6]) {
    return std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0; });
}

} // namespace

ImageSourceCamera::ImageSourceCamera(utils::IHeap* heap, const CaCameraServices& services)
    : CaImageSource(heap), services_(services) {
    status_ = {CaImageSourceConnectionStatus::Disconnected,
               CaImageSourceConnectionStatus::DetailNeverConnected, 0};
    if (services_.devices != nullptr) {
        services_.devices->addEventListener(&ImageSourceCamera::onDeviceEvents, this);
    }
}

ImageSourceCamera::~ImageSourceCamera() {
    disconnect();
    removeDevice();
    if (services_.devices != nullptr) {
        services_.devices->removeEventListener(&ImageSourceCamera::onDeviceEvents, this);
    }
}

bool ImageSourceCamera::configure(const CaCameraConnectParams& params) {
    disconnect();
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
    disconnect();
    videoLine_ = line;
    if (device_ == nullptr || services_.videos == nullptr) {
        return false;
    }
    video::StreamDescriptor descriptor;
    descriptor.device = device_;
    descriptor.streamNumber = line;
    video_ = video::connectVideo(services_.videos, descriptor, video::StreamSelection{});
    if (video_ == nullptr) {
        return false;
    }
    video_->setStatusCallback(&ImageSourceCamera::onVideoStatus, this);
    // A new video stays stopped until a mode is chosen: without this the camera is never asked to stream.
    video_->selectStream(0, streamSelection());
    return true;
}

// The automatic selection at full scale; the pipeline picks the line's stream.
video::StreamSelection ImageSourceCamera::streamSelection() const {
    return video::StreamSelection{};
}

void ImageSourceCamera::disconnect() {
    if (video_ == nullptr) {
        return;
    }
    video::disconnectVideo(video_);
    video_ = nullptr;
    lastFrameId_ = -1;
    setStatus(CaImageSourceConnectionStatus::Disconnected, CaImageSourceConnectionStatus::DetailNone);
}

void ImageSourceCamera::reconnect() {
    connect(videoLine_);
}

void ImageSourceCamera::removeDevice() {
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
        if (events[i].type == video::DE_StateChanged && events[i].device == self->device_ &&
            self->device_ != nullptr) {
            self->handleDeviceState();
        }
    }
}

void ImageSourceCamera::handleDeviceState() {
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
    checkMac();
    if (macMismatch_) {
        return;
    }
    switch (kind) {
    case video::VS_WaitingForDevice:
        setStatus(CaImageSourceConnectionStatus::Connecting, CaImageSourceConnectionStatus::DetailNone);
        break;
    case video::VS_ConnectionLost:
        setStatus(CaImageSourceConnectionStatus::Disconnected, CaImageSourceConnectionStatus::DetailNone);
        break;
    case video::VS_Connected:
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

void ImageSourceCamera::videoConnected() {
    frame_.lens = {};
    video::DeviceInfo info;
    if (device_->getState() == video::DS_Ready && device_->copyDeviceInfo(info) &&
        info.firmwareVersion > kMinCalibrationFirmware) {
        frame_.lens.lens = info.calibrationIntrinsics;
        frame_.lens.pose = info.calibrationPose;
        frame_.lens.changeFlags |= CaFrameLensData::CHANGED_LENS | CaFrameLensData::CHANGED_POSE;
        pendingFrameFlags_ |= FRAME_POSE_CHANGED | FRAME_LENS_CHANGED;
    }
    setStatus(CaImageSourceConnectionStatus::Connected, CaImageSourceConnectionStatus::DetailNone);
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
    if (macMismatch_) {
        return emptyFrame(frame);
    }
    if (video_ == nullptr) {
        return 0;
    }
    int32_t flags = 0;
    video::VideoFrame picture;
    if (video_->copyCurrentFrame(picture) && picture.width != 0 && picture.height != 0) {
        if (static_cast<int64_t>(picture.frameNumber) != lastFrameId_) {
            lastFrameId_ = static_cast<int64_t>(picture.frameNumber);
            frame_.image = picture.texturePlane;
            frame_.width = picture.width;
            frame_.height = picture.height;
            frame_.metadata = picture.metadata;
            frame_.lens.changeFlags |= CaFrameLensData::CHANGED_LENS;
            frame_.lens.lens.widthRatio = 1.0f;
            frame_.lens.lens.heightRatio =
                static_cast<float>(picture.height) / static_cast<float>(picture.width);
            frame_.lens.lens.sensorWidth = 0;
            frame_.lens.lens.sensorHeight = 0;
            CaFrameSensorData::updateFromMetadata(frame_.metadata, &frame_.sensor,
                                                  CaFrameSensorData::GROUP_HEAD_ORIENTATION |
                                                      CaFrameSensorData::GROUP_IMAGE_WINDOW);
            flags = FRAME_HEADER_CHANGED;
        }
    } else if (lastFrameId_ < 0) {
        return emptyFrame(frame);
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

CaImageSourceTicket ImageSourceCamera::executeCommand(const CaImageSourceCommand& command) {
    if (command.kind == CaImageSourceCommand::UploadCalibration && macMismatch_) {
        CaImageSourceTicket refused;
        refused.status = CaImageSourceTicket::Failed;
        return refused;
    }
    return CaImageSource::executeCommand(command);
}

void ImageSourceCamera::getInfo(CaImageSourceInfo* info) const {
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
    CaImageSourceState state;
    state.status = status_;
    if (video_ != nullptr) {
        const uint32_t mode = video_->getMode(nullptr);
        state.displayMode = mode == 0   ? CaImageSourceState::DisplayLive
                            : mode == 1 ? CaImageSourceState::DisplayReplay
                                        : CaImageSourceState::DisplayNothing;
    }
    return state;
}
