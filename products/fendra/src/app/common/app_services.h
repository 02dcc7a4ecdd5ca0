#pragma once

#include "app/app_fwd.h"
#include "cfg/device_discovery_manager.h"
#include "fendra_fwd.h"
#include "gfx/gfx_fwd.h"
#include "io/io_fwd.h"
#include "sys/cert_store.h"
#include "sys/sys_fwd.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "ui/ui_fwd.h"
#include "utils/memory.h"
#include "video/video_fwd.h"

#include <cstdint>
#include <functional>

namespace video {
struct VideoManager;
} // namespace video

// The service bundle that the application root hands to its managers and screens: the heap they allocate
// from, the file-system service, the main and timed task queues, network-scan discovery, the certificate
// store, the transient notice of the notification centre, the view manager's run loop, and the root's own
// managers the screens work with (the user settings, the notifications, the Wi-Fi module, the export's
// jobs, the Dropbox services of the projects' store). The bundle is copied by value; the services it points
// to outlive every manager and screen, which never own them.
struct AppServices {
    utils::IHeap* heap = nullptr;
    io::IOManager* io = nullptr;
    sys::TaskQueueManaged* mainQueue = nullptr;
    sys::TaskQueueTimed* timedQueue = nullptr;
    cfg::DeviceDiscoveryManager* discovery = nullptr;
    sys::CertStore* certStore = nullptr;
    // Shows a transient notice (UTF-16 text, display time in seconds, style); empty when no window exists.
    std::function<void(const char16_t* text, float seconds, std::int32_t style)> showNotice;
    // The view manager's run loop, on which managers register their per-frame work; null when no window
    // exists.
    ui::UIRunLoop* runLoop = nullptr;
    // The user's keychain (the remembered project passwords); null when there is none.
    sys::Keychain* keychain = nullptr;
    // The application's camera and video services and the picture conversion of video views; null when the
    // application has none (tests without a window).
    video::DeviceManager* deviceManager = nullptr;
    video::VideoManager* videoManager = nullptr;
    gfx::ImageProcessing* imageProcessing = nullptr;
    gfx::ImageProcessingConvert* imageConvert = nullptr;
    // Fisheye dewarping of video views.
    gfx::ImageProcessingDewarp* imageDewarp = nullptr;
    // The window's minimise and restore states.
    sys::AppState* appState = nullptr;
    // The application's own services (its file choosers, its 3-D scene); null in tests without them.
    app::ApplicationServices* application = nullptr;
    // The user settings; null when "user.settings" has no place, and choices are then not remembered.
    UserSettings* userSettings = nullptr;
    // The program's notifications (failed logins, saved project settings); null: none are posted.
    NotificationsManager* notifications = nullptr;
    // The Wi-Fi connection module and the portable installation tools; null without a Wi-Fi context.
    devicemanagement::ConnectionModule_Wifi* wifiModule = nullptr;
    devicemanagement::PoeDeviceManager* installationTools = nullptr;
    // The export's report and project file jobs and its Dropbox upload of reports; without the upload
    // manager Dropbox is not offered.
    LocalImportExportManager* importExport = nullptr;
    DropboxAccountManager* dropboxAccounts = nullptr;
    CloudExportManager* cloudExports = nullptr;
    // The Dropbox job manager and the cloud error list that the projects' Dropbox store works with (its
    // network state is the application's); null when the program runs without them.
    DropboxManager* dropboxJobs = nullptr;
    CloudErrorManager* cloudErrors = nullptr;
};
