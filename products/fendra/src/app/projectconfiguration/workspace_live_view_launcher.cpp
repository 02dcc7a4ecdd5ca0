#include "projectconfiguration/workspace_live_view_launcher.h"

#include "common/user_settings.h"
#include "imagesetup/live_view_controller.h"
#include "model/device_data.h"
#include "model/project_model.h"
#include "model/user_settings_keys.h"
#include "ui/navigation_controller.h"
#include "utils/ip_address.h"

#include <algorithm>
#include <cstdio>

WorkspaceLiveViewLauncher::WorkspaceLiveViewLauncher(model::ProjectModel& model, const AppServices& services,
                                                     ui::UIViewController& screen)
    : model_(model), services_(services), screen_(screen) {}

WorkspaceLiveViewLauncher::~WorkspaceLiveViewLauncher() = default;

void WorkspaceLiveViewLauncher::leaveWorkspace() {
    KV_ASSERT_OWNER_THREAD(thread_);
    storeLiveViewFrameOnClose();
    if (liveView_) {
        // The screen may outlive the workspace on the navigation stack; it no longer reaches the model.
        liveView_->snapshotTaken = {};
        liveView_->variantChanged = {};
    }
}

void WorkspaceLiveViewLauncher::showLiveView(const model::CameraAddress& address,
                                             const model::ImageSettingsOptions& options) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (services_.deviceManager == nullptr || services_.videoManager == nullptr ||
        screen_.getNavigation() == nullptr) {
        return;
    }
    if (!liveView_) {
        LiveViewServices live;
        live.mainQueue = services_.mainQueue;
        live.deviceManager = services_.deviceManager;
        live.videoManager = services_.videoManager;
        live.videoViewServices.imageProcessing = services_.imageProcessing;
        live.videoViewServices.convert = services_.imageConvert;
        live.videoViewServices.dewarp = services_.imageDewarp;
        live.appState = services_.appState;
        live.runLoop = services_.runLoop;
        if (UserSettings* settings = services_.userSettings) {
            liveViewKeys_ = std::make_unique<UserSettingsKeys>(*settings);
            live.userSettings = liveViewKeys_.get();
            live.liveStreamKind = settings->getVideoFormat();
        }
        liveView_ = std::make_shared<LiveViewController>(live);
        // A variant write restarts the camera: the project waits for it to come back.
        liveView_->variantChanged = [this](bool) {
            if (model::DeviceData* device = model_.getSelectedDevice()) {
                model_.waitForRebootingDevice(device, 40);
            }
        };
        liveView_->snapshotTaken = [this](const LiveViewSnapshot& snapshot) { storeLiveSnapshot(snapshot); };
    }
    video::NetworkAccess access;
    access.init();
    LiveViewConnectOptions connect;
    connect.line = options.line != 0 ? static_cast<std::int32_t>(options.line) : 1;
    if (net::parseIPv4Address(address.host.c_str(), access.ipv4, net::kIPv4HostAddress)) {
        access.httpPort = address.port;
    } else {
        // A camera known by its name is reached through the host text.
        std::snprintf(access.remoteHost, sizeof access.remoteHost, "%s", address.host.c_str());
        access.remoteHttpPort = address.port;
        connect.kind = 1;
    }
    std::snprintf(access.user, sizeof access.user, "%s", address.user.c_str());
    std::snprintf(access.password, sizeof access.password, "%s", address.password.c_str());
    const auto& stacked = screen_.getNavigation()->getViewControllers();
    if (std::find(stacked.begin(), stacked.end(), liveView_) == stacked.end()) {
        screen_.getNavigation()->pushViewController(liveView_, 2, nullptr, false);
    }
    liveView_->setFormatRestrictions(0);
    liveView_->connectDevice(access, connect);
    liveView_->startVideo(0);
}

void WorkspaceLiveViewLauncher::storeLiveSnapshot(const LiveViewSnapshot& snapshot) {
    model::DeviceData* device = model_.getSelectedDevice();
    if (device != nullptr && model_.isRegularProject()) {
        model_.saveSnapshot(device, static_cast<std::uint32_t>(snapshot.line), snapshot.time, snapshot.image);
    }
}

void WorkspaceLiveViewLauncher::storeLiveViewFrameOnClose() {
    // Leaving the live view hands its own snapshot over; it is still shown only when the workspace goes
    // from under it (its navigation stack is taken down with both on it).
    if (!liveView_ || !model_.isRegularProject()) {
        return;
    }
    const std::int32_t state = liveView_->getCurrentState();
    if (state != ui::AS_WillAppear && state != ui::AS_DidAppear) {
        return;
    }
    LiveViewSnapshot snapshot;
    if (liveView_->takeSnapshot(snapshot)) {
        storeLiveSnapshot(snapshot);
    }
}
