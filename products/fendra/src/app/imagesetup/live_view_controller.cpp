#include "imagesetup/live_view_controller.h"

#include "imagesetup/format_view_controller.h"
#include "imagesetup/live_view_status_overlay.h"
#include "sys/app_state.h"
#include "sys/clock.h"
#include "sys/uuid.h"
#include "ui/drop_down_list.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/navigation_bar.h"
#include "ui/run_loop.h"
#include "ui/style.h"
#include "ui/view_manager.h"
#include "utils/assert.h"
#include "video/device_info.h"
#include "video/session/connection_state.h"
#include "video/session/video_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The bar's components: back button and title.
constexpr uint32_t kLiveViewBarComponents = 3;
constexpr float kLiveViewChooserHeight = 24;
constexpr float kLiveViewBandHeight = 12;

// The index of tab k (1 image, 2 alignment, 3 focus) in the controllers, which are kept as focus,
// alignment, image.
int liveViewTabIndex(int32_t tab) {
    return tab >= 1 && tab <= 3 ? 3 - tab : -1;
}

// A host name a camera may be reached by: letters, digits, '.', '-' (not leading), at most 253 bytes.
bool liveViewValidHostText(const char* host) {
    const std::size_t length = std::strlen(host);
    if (length == 0 || length > 253 || host[0] == '-' || host[0] == '.') {
        return false;
    }
    return std::all_of(host, host + length, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-';
    });
}

std::shared_ptr<ui::UILabel> liveViewChooserItem(const char16_t* text, UISize size, int tag) {
    auto label = ui::makeSharedView<ui::UILabel>("liveview1-1#UILabel", math::vec2{0, 0}, size, text);
    label->setViewTag(tag);
    label->setFont(ui::kFontRegularSmall, 0);
    label->setTextAlignment(2);
    return label;
}

} // namespace

LiveViewController::LiveViewController(const LiveViewServices& services)
    : ui::UINavigationController(kLiveViewBarComponents), services_(services),
      settings_(std::make_unique<DeviceSettings>(services.mainQueue)), streams_(services.liveStreamKind) {
    access_.init();
    setTitle(ui::localized(ui::TextId::ImageSettings));
    connectionState_ = video::createVideoConnectionState(nullptr);
    const LiveViewTabContext context{&services_, settings_.get(), this};
    const LiveViewTabKind kinds[3] = {LiveViewTabKind::Focus, LiveViewTabKind::Alignment,
                                      LiveViewTabKind::Image};
    for (int i = 0; i < 3; ++i) {
        tabControllers_[i] = makeLiveViewTab(kinds[i], context);
        if (tabControllers_[i].sub != nullptr) {
            tabs_.push_back(tabControllers_[i].sub);
            tabControllers_[i].sub->setDisabled(true);
        }
    }
    setFormatRestrictions(0);
    if (services_.appState != nullptr) {
        services_.appState->subscribe(this, &LiveViewController::onAppStateEvent);
    }
    settings_->stateChanged = [this](const DeviceSettings::State* state) {
        for (ILiveViewSubController* tab : tabs_) {
            tab->onSettingsChanged(state);
        }
    };
    settings_->commandStarted = [this](uint32_t code) {
        overlay_.commandStarted(code);
        updateOverlay();
        for (ILiveViewSubController* tab : tabs_) {
            tab->onCommandStarted(code);
        }
    };
    settings_->commandCompleted = [this](uint32_t code, uint32_t result) {
        overlay_.commandCompleted(code);
        updateOverlay();
        for (ILiveViewSubController* tab : tabs_) {
            tab->onCommandCompleted(code, result);
        }
        if (result != 0) {
            rereadAfterRefusal(code);
        }
    };
    settings_->variantWritten = [this](bool factoryDefaults) { onVariantWritten(factoryDefaults); };
    backHandler = [this](ui::UINavigationController*, bool* handled, int) {
        *handled = true;
        leave();
    };
}

LiveViewController::~LiveViewController() {
    if (services_.appState != nullptr) {
        services_.appState->unsubscribe(this);
    }
    if (registered_ && services_.runLoop != nullptr) {
        services_.runLoop->removeItem(this);
    }
    disconnectDevice();
    if (videoView_) {
        videoView_->setVideoDelegate(nullptr);
    }
    video::destroyVideoConnectionState(connectionState_);
    tabs_.clear();
    for (LiveViewTab& tab : tabControllers_) {
        tab = {};
    }
    settings_.reset();
}

void LiveViewController::addSubController(ILiveViewSubController* tab) {
    if (tab != nullptr) {
        tabs_.push_back(tab);
        tab->setDisabled(device_ == nullptr || device_->getState() != video::DS_Ready);
    }
}

void LiveViewController::setFormatRestrictions(int32_t flags) {
    restrictions_ = flags;
    if (auto* image = dynamic_cast<FormatViewController*>(tabController(1))) {
        image->setRestrictions(flags);
    }
}

ui::UIViewController* LiveViewController::tabController(int32_t tab) const {
    const int index = liveViewTabIndex(tab);
    return index < 0 ? nullptr : tabControllers_[index].controller.get();
}

bool LiveViewController::connectDevice(const video::NetworkAccess& access,
                                       const LiveViewConnectOptions& options) {
    disconnectDevice();
    lineCount_ = 0;
    if (lineChooser_) {
        lineChooser_->removeAllItems();
        lineChooser_->setEnabled(false);
    }
    setTabButtonsEnabled(false);
    const bool byHostText = options.kind == 1;
    const bool hasHost = byHostText ? liveViewValidHostText(access.remoteHost)
                                    : std::any_of(std::begin(access.ipv4), std::end(access.ipv4),
                                                  [](uint8_t b) { return b != 0; });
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
    device_ = services_.deviceManager->createDevice(
        desc, static_cast<int32_t>(byHostText ? video::kAccessRemote : video::kAccessLocal));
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
    updateOverlay();
    video::DeviceInfo info;
    lineCount_ = device_->copyDeviceInfo(info) ? info.capabilities.lineCount : 0;
    fillLineChooser();
    setTabButtonsEnabled(true);
    for (ILiveViewSubController* tab : tabs_) {
        tab->setDisabled(false);
        tab->attach(device_);
    }
    settings_->readSettings(device_);
    if (video_ == nullptr && appeared_ && streamNumber_ >= 0) {
        startVideo(streamNumber_);
    }
}

void LiveViewController::fillLineChooser() {
    if (!lineChooser_) {
        return;
    }
    lineChooser_->removeAllItems();
    for (uint32_t i = 1; i <= lineCount_; ++i) {
        char16_t text[12];
        char ascii[12];
        std::snprintf(ascii, sizeof ascii, "%u", i);
        std::size_t n = 0;
        for (; ascii[n] != 0; ++n) {
            text[n] = static_cast<char16_t>(ascii[n]);
        }
        text[n] = 0;
        lineChooser_->insertItem(liveViewChooserItem(text, UISize{100, 30}, static_cast<int>(i)), -1);
    }
    lineChooser_->selectItemWithTag(device_ != nullptr ? static_cast<int>(device_->getLine())
                                                       : options_.line);
    lineChooser_->setEnabled(lineCount_ > 1);
}

void LiveViewController::fillFormatChooser() {
    if (!formatChooser_) {
        return;
    }
    formatChooser_->removeAllItems();
    for (LiveViewStreamChoice::Kind kind : offered_) {
        const char16_t* text =
            ui::localized(kind == LiveViewStreamChoice::Jpeg ? ui::TextId::Jpeg : ui::TextId::Video);
        formatChooser_->insertItem(liveViewChooserItem(text, UISize{150, 30}, kind), -1);
    }
    formatChooser_->selectItemWithTag(streams_.current());
    formatChooser_->setEnabled(!offered_.empty());
}

void LiveViewController::setTabButtonsEnabled(bool enabled) {
    tabButtons_.setEnabled(enabled);
}

void LiveViewController::startVideo(int32_t streamNumber) {
    streamNumber_ = streamNumber;
    // The video waits until the camera is ready; the ready camera starts it then.
    if (device_ == nullptr || device_->getState() != video::DS_Ready || !appeared_ ||
        services_.videoManager == nullptr) {
        return;
    }
    stopVideo();
    offered_.clear();
    fillFormatChooser();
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
    if (videoView_) {
        videoView_->setVideo(video_);
    }
    video_->setFeedOption(1);
    video_->selectStream(0, selection);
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

void LiveViewController::chooseLine(int32_t line) {
    if (line <= 0 || line == options_.line) {
        return;
    }
    handSnapshotToOwner();
    const video::NetworkAccess access = access_;
    LiveViewConnectOptions options = options_;
    options.line = line;
    options.streamNumber = 0;
    const int32_t stream = streamNumber_;
    connectDevice(access, options);
    startVideo(stream);
}

// The settings hold what was asked for until the camera is read again; a refused variant leaves nothing to
// correct because nothing changed before the camera accepted it.
void LiveViewController::rereadAfterRefusal(uint32_t code) {
    if (code != DeviceSettings::Variant && device_ != nullptr) {
        settings_->readSettings(device_);
    }
}

void LiveViewController::onVariantWritten(bool factoryDefaults) {
    if (device_ != nullptr) {
        // The camera restarts: the connection is dropped and made again once it answers.
        device_->reconnect(false);
        overlay_.enterReboot();
        updateOverlay();
    }
    if (variantChanged) {
        variantChanged(factoryDefaults);
    }
}

void LiveViewController::updateOverlay() {
    if (overlayView_) {
        overlayView_->apply(overlay_);
    }
}

void LiveViewController::switchTab(int32_t tab) {
    if (tab == currentTab_) {
        return;
    }
    if (tab == 0) {
        popAllViewControllers(1);
    } else if (ui::UIViewController* shown = tabController(tab)) {
        auto data = std::make_shared<ILiveViewSubController::LiveViewTransitionData>();
        data->video = video_;
        data->videoView = videoView_.get();
        const int index = liveViewTabIndex(tab);
        replaceTopViewController(tabControllers_[index].controller, tab > currentTab_ ? 2u : 1u, data);
        (void)shown;
    } else {
        return;
    }
    currentTab_ = tab;
    tabButtons_.selectButtonWithTag(tab, false, true);
}

bool LiveViewController::takeSnapshot(LiveViewSnapshot& out) {
    if (!videoView_ || video_ == nullptr) {
        return false;
    }
    video::VideoFrame frame;
    if (!video_->copyCurrentFrame(frame) || frame.width == 0 || frame.height == 0) {
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    const std::vector<uint32_t> pixels = videoView_->createSnapshotPixels(
        UISize{static_cast<float>(frame.width), static_cast<float>(frame.height)}, width, height);
    if (pixels.empty() || width == 0 || height == 0) {
        return false;
    }
    out.image.width = width;
    out.image.height = height;
    out.image.rgba.resize(pixels.size() * 4);
    std::memcpy(out.image.rgba.data(), pixels.data(), out.image.rgba.size());
    out.line = options_.line;
    out.time = sys::localTime64Now();
    return true;
}

void LiveViewController::handSnapshotToOwner() {
    LiveViewSnapshot snapshot;
    if (takeSnapshot(snapshot) && snapshotTaken) {
        snapshotTaken(snapshot);
    }
}

void LiveViewController::leave() {
    handSnapshotToOwner();
    popFromNavigation(1, nullptr);
}

void LiveViewController::onAppStateEvent(sys::AppState*, void* context, void* argument) {
    static_cast<LiveViewController*>(context)->onAppState(sys::appLifecycleState(argument));
}

void LiveViewController::onAppState(sys::AppLifecycleState state) {
    // The video stops once the window is minimised and starts again as soon as it is being restored.
    if (state == sys::AppLifecycleState::Minimised) {
        if (video_ != nullptr) {
            savedConnection_ = connectionState_ != nullptr && video_->saveConnectionState(connectionState_);
            stopVideo();
        }
    } else if (state == sys::AppLifecycleState::Restoring) {
        if (video_ == nullptr && streamNumber_ >= 0) {
            startVideo(streamNumber_);
            if (video_ != nullptr && savedConnection_) {
                video_->restoreConnectionState(connectionState_);
            }
        }
        savedConnection_ = false;
    }
}

int32_t LiveViewController::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
    if (videoView_) {
        videoView_->onRunLoopUpdate(static_cast<int32_t>(elapsedMs));
    }
    return kKeepRunning;
}

// ---- views

std::shared_ptr<ui::UIView> LiveViewController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ui::UINavigationController::onLoadView();
    root->setBackgroundColor(ui::UIStyle::getColor(0));
    if (const std::shared_ptr<ui::UINavigationBar>& bar = getNavigationBar()) {
        bar->setBackButtonAlwaysVisible(true);
        bar->setBackgroundColor({1, 1, 1, 1});
        ui::UITextStyle title;
        title.fontStyle = 4;
        title.fontSize = 16;
        title.color = {0, 0, 0, 1};
        bar->setTitleStyle(title);
    }
    band_ = ui::makeSharedUIView("liveview1-2#UIView", {0, 0}, {root->getSize().width, kLiveViewBandHeight});
    band_->setAutoresizingMask(ui::kResizeKeepRight);
    band_->setBackgroundColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::LightBlue));
    band_->setOutline({0, 0, 1, 0}, {0, 0, 0, 0.25f});
    root->addChild(band_);
    band_->sendToBack();

    videoContainer_ = ui::makeSharedUIView("liveview1-3#UIView", {0, 0}, {800, 600});
    videoView_ = ui::makeSharedView<app::UIVideoView>("liveview0-1#UIVideoView", services_.videoViewServices,
                                                      math::vec2{0, 0}, kVideoSize);
    videoView_->setAutoresizingMask(ui::kResizeStretch);
    videoView_->setVideoDelegate(this);
    videoView_->setShadow({0, 0}, 12, -6, {0, 0, 0, 0.4f});
    overlayView_ = ui::makeSharedView<LiveViewControllerStatusOverlay>(
        "liveview1-4#LiveViewControllerStatusOverlay", math::vec2{0, 0}, kVideoSize);
    videoView_->addChild(overlayView_);
    videoContainer_->addChild(videoView_);
    buildChoosers();
    root->addChild(videoContainer_);
    buildTabStrip();
    root->addChild(tabStrip_);
    if (video_ != nullptr) {
        videoView_->setVideo(video_);
    }
    fillLineChooser();
    fillFormatChooser();
    setTabButtonsEnabled(device_ != nullptr && device_->getState() == video::DS_Ready);
    updateOverlay();
    return root;
}

void LiveViewController::buildChoosers() {
    lineChooser_ = ui::makeSharedView<ui::UIDropDownList>("liveview1-5#UIDropDownList", math::vec2{0, 576},
                                                          UISize{90, kLiveViewChooserHeight});
    lineChooser_->setTitle(ui::localized(ui::TextId::Line), 0);
    lineChooser_->setTitlePlacement(ui::UIDropDownList::kTitleLeft);
    lineChooser_->setAutoresizingMask(ui::kResizeNone);
    lineChooser_->setEnabled(false);
    lineChooser_->onItemCommitted = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item) {
            chooseLine(item->getViewTag());
        }
    };
    formatChooser_ = ui::makeSharedView<ui::UIDropDownList>(
        "liveview1-6#UIDropDownList", math::vec2{640, 576}, UISize{160, kLiveViewChooserHeight});
    formatChooser_->setTitle(ui::localized(ui::TextId::VideoFormat), 0);
    formatChooser_->setTitlePlacement(ui::UIDropDownList::kTitleLeft);
    formatChooser_->setEnabled(false);
    formatChooser_->onItemCommitted = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item) {
            chooseStreamKind(item->getViewTag() == LiveViewStreamChoice::Jpeg ? LiveViewStreamChoice::Jpeg
                                                                              : LiveViewStreamChoice::Video);
        }
    };
    videoContainer_->addChild(lineChooser_);
    videoContainer_->addChild(formatChooser_);
}

void LiveViewController::buildTabStrip() {
    tabStrip_ = ui::makeSharedUIView("liveview1-7#UIView", {0, 0}, {800, LiveViewLayout::kTabStripHeight});
    static const char* const kIdentifiers[3] = {"liveview1-8#UIToggleButton", "liveview1-9#UIToggleButton",
                                                "liveview1-10#UIToggleButton"};
    const ui::TextId texts[3] = {ui::TextId::Image, ui::TextId::Alignment, ui::TextId::Focus};
    constexpr float kThird = 800.0f / 3;
    tabButtons_.removeAllButtons();
    for (int i = 0; i < 3; ++i) {
        auto button = ui::makeSharedView<ui::UIToggleButton>(
            kIdentifiers[i], math::vec2{kThird * static_cast<float>(i), 0},
            UISize{kThird, LiveViewLayout::kTabStripHeight}, ui::UIToggleButton::kText,
            ui::localized(texts[i]), 0);
        button->setTag(i + 1);
        ui::UIStyle::applyTabButtonStyle(button.get());
        tabStrip_->addChild(button);
        tabButtons_.addButton(button);
    }
    tabButtons_.selectButtonWithTag(1, false, false);
    tabButtons_.selectionChanged = [this](ui::UIButton* button) {
        if (button != nullptr) {
            switchTab(button->getTag());
        }
    };
}

void LiveViewController::onUnloadView() {
    ui::UINavigationController::onUnloadView();
    if (videoView_) {
        videoView_->setVideo(nullptr);
        videoView_->setVideoDelegate(nullptr);
    }
    tabButtons_.removeAllButtons();
    overlayView_.reset();
    videoView_.reset();
    lineChooser_.reset();
    formatChooser_.reset();
    videoContainer_.reset();
    tabStrip_.reset();
    band_.reset();
}

void LiveViewController::applyLayout(UISize size) {
    if (!videoContainer_ || !tabStrip_) {
        return;
    }
    const std::shared_ptr<ui::UINavigationBar>& bar = getNavigationBar();
    const float barHeight = bar ? bar->getSize().height : 60;
    const ui::UIViewManager* manager = ui::getUIViewManager();
    const float scale = manager != nullptr ? manager->getWindowScale() : 1.0f;
    layout_ = LiveViewLayout::compute(size, barHeight, 0, scale);
    const UIRect& video = layout_.videoContainer;
    videoContainer_->setPosition({video.left, video.top});
    videoContainer_->setSize({video.right - video.left, video.bottom - video.top});
    const float videoHeight = std::max(0.0f, video.bottom - video.top - (600 - kVideoSize.height));
    videoView_->setPosition({0, 0});
    videoView_->setSize({video.right - video.left, videoHeight});
    lineChooser_->setPosition({0, videoHeight + 2});
    formatChooser_->setPosition({video.right - video.left - 160, videoHeight + 2});
    const UIRect& strip = layout_.tabStrip;
    tabStrip_->setPosition({strip.left, strip.top});
    tabStrip_->setSize({strip.right - strip.left, strip.bottom - strip.top});
    KV_CHECK_MSG(tabButtons_.getButtonCount() == 3, "toggleGroup_.getButtonCount() == 3");
    float x = 0;
    for (int i = 0; i < 3; ++i) {
        const std::shared_ptr<ui::UIButton> button = tabButtons_.getButtonAt(i);
        button->setPosition({x, 0});
        button->setSize({layout_.tabWidths[i], LiveViewLayout::kTabStripHeight});
        x += layout_.tabWidths[i];
    }
    if (band_) {
        band_->setSize({size.width, kLiveViewBandHeight});
    }
    setContentInsets(layout_.contentInsets);
}

void LiveViewController::onViewLayout(UISize size, UISize previousSize) {
    ui::UINavigationController::onViewLayout(size, previousSize);
    applyLayout(size);
}

void LiveViewController::viewWillAppear(ui::UIViewController* other, ui::AnyData* transitionData) {
    ui::UINavigationController::viewWillAppear(other, transitionData);
    if (services_.runLoop != nullptr && !registered_) {
        registered_ = services_.runLoop->addItem(this);
    }
    switchTab(1);
}

void LiveViewController::viewDidAppear() {
    ui::UINavigationController::viewDidAppear();
    appeared_ = true;
    if (isViewLoaded()) {
        applyLayout(getView()->getSize());
    }
    if (streamNumber_ >= 0) {
        startVideo(streamNumber_);
    }
}

void LiveViewController::viewWillDisappear(ui::UIViewController* other) {
    disconnectDevice();
    if (registered_ && services_.runLoop != nullptr) {
        services_.runLoop->removeItem(this);
    }
    registered_ = false;
    ui::UINavigationController::viewWillDisappear(other);
}

void LiveViewController::viewDidDisappear() {
    ui::UINavigationController::viewDidDisappear();
    if (currentTab_ != 0) {
        popAllViewControllers(0);
        currentTab_ = 0;
    }
    tabButtons_.selectButtonWithTag(0, false, true);
    appeared_ = false;
    streamNumber_ = -1;
}

void LiveViewController::onVideoFrame(app::UIVideoView&, const video::VideoFrame&, uint32_t&) {}

void LiveViewController::onVideoEvent(app::UIVideoView&, const video::VideoStatusEvent& status) {
    const bool offeredChanged = status.kind == LiveViewStreamChoice::kStatusStreamsOffered ||
                                status.kind == LiveViewStreamChoice::kStatusStreamsChanged;
    if (streams_.onStatus(status, &offered_)) {
        switchStream(streams_.current());
    }
    if (offeredChanged && status.info0 != 0) {
        fillFormatChooser();
    } else if (formatChooser_) {
        formatChooser_->selectItemWithTag(streams_.current());
    }
}
