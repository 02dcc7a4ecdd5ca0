#include "imagesetup/live_view_controller.h"

#include "sys/uuid.h"
#include "video/device_info.h"
#include "video/session/video_manager.h"

#include <algorithm>

namespace {

// The bar's components: back button and title.
constexpr uint32_t kLiveViewBarComponents = 3;

} // namespace

LiveViewController::LiveViewController(const LiveViewServices& services)
    : ui::UINavigationController(kLiveViewBarComponents), services_(services),
      settings_(std::make_unique<DeviceSettings>(services.mainQueue)), streams_(services.liveStreamKind) {
    access_.init();
    settings_->stateChanged = [this](const DeviceSettings::State* state) {
        for (ILiveViewSubController* tab : tabs_) {
            tab->onSettingsChanged(state);
        }
    };
    settings_->commandStarted = [this](uint32_t code) {
        overlay_.commandStarted(code);
        for (ILiveViewSubController* tab : tabs_) {
            tab->onCommandStarted(code);
        }
    };
    settings_->commandCompleted = [this](uint32_t code, uint32_t result) {
        overlay_.commandCompleted(code);
        for (ILiveViewSubController* tab : tabs_) {
            tab->onCommandCompleted(code, result);
        }
    };
    settings_->variantWritten = [this](bool factoryDefaults) { onVariantWritten(factoryDefaults); };
}

LiveViewController::~LiveViewController() {
    disconnectDevice();
    if (videoView_) {
        videoView_->setVideoDelegate(nullptr);
    }
    settings_.reset();
}

void LiveViewController::addSubController(ILiveViewSubController* tab) {
    if (tab != nullptr) {
        tabs_.push_back(tab);
        tab->setDisabled(device_ == nullptr || device_->getState() != video::DS_Ready);
    }
}

bool LiveViewController::connectDevice(const video::NetworkAccess& access,
                                       const LiveViewConnectOptions& options) {
    disconnectDevice();
    lineCount_ = 0;
    const bool hasHost =
        std::any_of(std::begin(access.ipv4), std::end(access.ipv4), [](uint8_t b) { return b != 0; });
    if (!hasHost || options.line == 0 || services_.deviceManager == nullptr) {
        return false;
    }
    services_.deviceManager->addEventListener(&LiveViewController::onDeviceEvents, this);
    listening_ = true;
    access_ = access;
    options_ = options;
    video::DeviceDesc desc;
    sys::generateUUID(&desc.deviceId);
    desc.networkAccess = &access_;
    desc.line = static_cast<uint32_t>(options.line);
    desc.flags = video::kDeviceAutoAcceptCertificate;
    device_ = services_.deviceManager->createDevice(desc, -1);
    if (device_ == nullptr) {
        return false;
    }
    services_.deviceManager->addDevice(device_);
    device_->setEnabledFeatures(-1, ~0u);
    if (device_->getState() == video::DS_Ready) {
        deviceReady();
    }
    return true;
}

void LiveViewController::disconnectDevice() {
    settings_->cancel();
    if (listening_) {
        services_.deviceManager->removeEventListener(&LiveViewController::onDeviceEvents, this);
        listening_ = false;
    }
    if (device_ != nullptr) {
        detachTabs();
        stopVideo();
        services_.deviceManager->removeDevice(device_, true);
        device_ = nullptr;
    }
    for (ILiveViewSubController* tab : tabs_) {
        tab->setDisabled(true);
    }
}

void LiveViewController::detachTabs() {
    for (ILiveViewSubController* tab : tabs_) {
        tab->detach();
    }
}

void LiveViewController::onDeviceEvents(void* user, const video::DeviceEvent* events, int32_t count) {
    auto* self = static_cast<LiveViewController*>(user);
    for (int32_t i = 0; i < count; ++i) {
        self->onDeviceEvent(events[i]);
    }
}

void LiveViewController::onDeviceEvent(const video::DeviceEvent& event) {
    // Only this screen's camera counts: another camera's state says nothing about it.
    if (event.type != video::DE_StateChanged || event.device != device_ || device_ == nullptr) {
        return;
    }
    if (event.state == video::DS_Ready) {
        deviceReady();
    } else if (event.state == video::DS_Disconnected || event.state == video::DS_Lost) {
        for (ILiveViewSubController* tab : tabs_) {
            tab->detach();
            tab->setDisabled(true);
        }
    }
}

void LiveViewController::deviceReady() {
    overlay_.deviceReady();
    video::DeviceInfo info;
    lineCount_ = device_->copyDeviceInfo(info) ? info.capabilities.lineCount : 0;
    for (ILiveViewSubController* tab : tabs_) {
        tab->setDisabled(false);
        tab->attach(device_);
    }
    settings_->readSettings(device_);
}

void LiveViewController::startVideo(int32_t streamNumber) {
    streamNumber_ = streamNumber;
    if (device_ == nullptr || !appeared_ || services_.videoManager == nullptr) {
        return;
    }
    stopVideo();
    offered_.clear();
    streams_.videoStarted();
    video::StreamDescriptor descriptor;
    descriptor.device = device_;
    descriptor.streamNumber = static_cast<uint32_t>(std::max(streamNumber, 0));
    video::StreamSelection selection;
    selection.kind = static_cast<uint16_t>(LiveViewStreamChoice::selectionKind(streams_.current()));
    video_ = video::connectVideo(services_.videoManager, descriptor, selection);
    if (video_ == nullptr) {
        return;
    }
    video_->selectStream(0, selection);
    if (videoView_) {
        videoView_->setVideo(video_);
    }
    for (ILiveViewSubController* tab : tabs_) {
        tab->setVideo(video_);
    }
}

void LiveViewController::stopVideo() {
    if (video_ == nullptr) {
        return;
    }
    if (videoView_) {
        videoView_->setVideo(nullptr);
    }
    video::disconnectVideo(video_);
    video_ = nullptr;
    for (ILiveViewSubController* tab : tabs_) {
        tab->setVideo(nullptr);
    }
}

void LiveViewController::switchStream(LiveViewStreamChoice::Kind kind) {
    if (video_ == nullptr) {
        return;
    }
    video::StreamSelection selection;
    selection.kind = static_cast<uint16_t>(LiveViewStreamChoice::selectionKind(kind));
    video_->selectStream(0, selection);
}

void LiveViewController::chooseStreamKind(LiveViewStreamChoice::Kind kind) {
    if (streams_.choose(kind)) {
        switchStream(kind);
    }
}

void LiveViewController::onVariantWritten(bool factoryDefaults) {
    if (device_ != nullptr) {
        // The camera restarts: the connection is dropped and made again once it answers.
        device_->reconnect(false);
        overlay_.enterReboot();
    }
    if (variantChanged) {
        variantChanged(factoryDefaults);
    }
}

int LiveViewController::onRunLoopUpdate(int32_t elapsedMilliseconds) {
    return videoView_ ? videoView_->onRunLoopUpdate(elapsedMilliseconds) : 0;
}

std::shared_ptr<ui::UIView> LiveViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ui::UINavigationController::onLoadView();
    videoView_ = ui::makeSharedView<app::UIVideoView>("liveview0-1#UIVideoView", services_.videoViewServices,
                                                      math::vec2{0, 0}, kVideoSize);
    videoView_->setVideoDelegate(this);
    getContentContainer()->addChild(videoView_);
    if (video_ != nullptr) {
        videoView_->setVideo(video_);
    }
    return root;
}

void LiveViewController::viewDidAppear() {
    ui::UINavigationController::viewDidAppear();
    appeared_ = true;
    if (streamNumber_ >= 0) {
        startVideo(streamNumber_);
    }
}

void LiveViewController::viewWillDisappear(ui::UIViewController* other) {
    disconnectDevice();
    ui::UINavigationController::viewWillDisappear(other);
}

void LiveViewController::viewDidDisappear() {
    ui::UINavigationController::viewDidDisappear();
    appeared_ = false;
    streamNumber_ = -1;
}

void LiveViewController::onVideoFrame(app::UIVideoView&, const video::VideoFrame&, uint32_t&) {}

void LiveViewController::onVideoEvent(app::UIVideoView&, const video::VideoStatusEvent& status) {
    if (streams_.onStatus(status, &offered_)) {
        switchStream(streams_.current());
    }
}
