#include "kelvara_entry.h"

#include "app/platform/application.h"
#include "app/platform/screen_control_server.h"
#include "app/platform/single_instance.h"
#include "app/platform/ui_window_sdl.h"
#include "common/standalone_calibration.h"
#include "projectconfiguration/workspace_calibration_summary.h"
#include "projects/start_view_controller.h"
#include "root/app_root.h"
#include "sys/crash.h"
#include "sys/log.h"
#include "ui/alert_dialog.h"
#include "ui/localized_strings.h"
#include "ui/navigation_controller.h"
#include "utils/command_line.h"
#include "voqplus/network_scanner.h"
#include "voqplus/system.h"
#include "voqplus/wire.h"

#include <SDL.h>

#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

// How long a later start waits for the running instance to take its text: long enough for one that is still
// starting up (it reads hand-overs from its first main-loop pass on), since what is not taken in that time is
// reported as not handed over.
constexpr int kKelvaraHandOverTimeoutMs = 20000;
// How often a later start tries again when the running instance ended while it handed over.
constexpr int kKelvaraHandOverRounds = 3;
constexpr std::size_t kKelvaraUsageBytes = 4096;

// Every option the program reads, wherever it is read: the entry's own, the application object's, the
// video services', the profiler's and the decoder's.
struct KelvaraOptions {
    const char* bigdump = nullptr;
    const char* voqpLogDir = nullptr;
    const char* voqpLogFilter = nullptr;
    const char* logFile = nullptr;
    const char* webdriver = nullptr;
    const char* language = nullptr;
    const char* noHwdec = nullptr;
    const char* rtpLog = nullptr;
    const char* validateReleaseNotes = nullptr;
    const char* tmHost = nullptr;
    const char* tmCaptureFile = nullptr;
    const char* drelxxLog = nullptr;
    const char* drelxxLogFilter = nullptr;
    const char* drelxxForceSwdec = nullptr;
    const char* calibration = nullptr;
};

// A test's own discovery port (its simulated cameras answer there), so that its scans find neither the
// cameras of other tests on the machine nor those of a demonstration; read only under test control.
constexpr const char* kKelvaraTestDiscoveryPortVariable = "KELVARA_TEST_DISCOVERY_PORT";

// Before anything scans (the device services scan once they start).
void kelvaraUseTestDiscoveryPort() {
    const char* control = std::getenv(app::ScreenControlServer::kVariable);
    const char* text = std::getenv(kKelvaraTestDiscoveryPortVariable);
    if (control == nullptr || control[0] != '/' || text == nullptr) {
        return;
    }
    const std::string_view digits(text);
    unsigned port = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (failure != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535 ||
        !voqplus::NetworkScanner::configure(voqplus::wire::kDefaultDiscoveryGroup,
                                            static_cast<std::uint16_t>(port),
                                            voqplus::wire::kDefaultDiscoveryInterface)) {
        std::fprintf(stderr, "kelvara: %s=%s is no port; scanning at the standard one\n",
                     kKelvaraTestDiscoveryPortVariable, text);
    }
}

void kelvaraOpenEventTrace() {
    char path[1024];
    if (sys::defaultEventTracePath(path, sizeof path)) {
        sys::openEventTrace(path);
    }
}

int kelvaraShowUsage(const utils::CommandLine& commandLine, const utils::CommandLineOption* options,
                     std::size_t count) {
    char usage[kKelvaraUsageBytes];
    commandLine.printUsage(usage, sizeof usage, options, count, "2.1.1.48", nullptr);
    std::fputs(usage, stdout);
    return 0;
}

// The calibration on its own over the start screen, once that is shown (after the legal documents were
// accepted at a first start).
void kelvaraOpenCalibration(AppDelegate& delegate, app::LinuxApp& application) {
    auto opened = std::make_shared<bool>(false);
    application.addPassWork([&delegate, &application, opened] {
        ui::UINavigationController* navigation =
            application.getWindow()->getViewManager().getRootNavigationController();
        if (*opened || delegate.acceptancePending || navigation == nullptr || !delegate.startScreen ||
            navigation->getTopViewController() != delegate.startScreen.get()) {
            return;
        }
        *opened = true;
        showStandaloneCalibration(applicationScreenServices(application), *navigation);
    });
}

// No single instance could be had: the user is told once the start screen is shown (after the legal
// documents at a first start), since every later start opens a window of its own.
void kelvaraTellNoSingleInstance(AppDelegate& delegate, app::LinuxApp& application) {
    auto told = std::make_shared<bool>(false);
    application.addPassWork([&delegate, &application, told] {
        ui::UINavigationController* navigation =
            application.getWindow()->getViewManager().getRootNavigationController();
        if (*told || delegate.acceptancePending || navigation == nullptr || !delegate.startScreen ||
            navigation->getTopViewController() != delegate.startScreen.get()) {
            return;
        }
        *told = true;
        const int language = ui::getCurrentLanguage();
        auto alert = std::make_shared<ui::UIAlertDialog>(
            ui::localized(ui::TextId::Attention, language),
            ui::localized(ui::TextId::AppCannotMakeSureOnlyOneWindows, language), ui::UIDialog::kButtonOk,
            ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
        alert->show(true);
    });
}

int kelvaraRun(int argc, const char* const* argv, app::SingleInstance& instance, const char* handOver,
               std::size_t handOverSize) {
    KelvaraOptions o;
    const utils::CommandLineOption options[] = {
        {"bigdump", "Include full heap in crash dumps.", &o.bigdump},
        {"voqp-log-dir", "Log directory for voq+", &o.voqpLogDir},
        {"voqp-log-filter", "Log filter for voq+", &o.voqpLogFilter},
        // "log-file" and "webdriver" are accepted for compatibility and have no effect.
        {"log-file", "Log to file", &o.logFile},
        {"webdriver", "optional port of server (default: 4723)", &o.webdriver},
        {"language", "UI language, e.g. en-US or de-DE (default: system)", &o.language},
        {"no-hwdec", "Force software video decoding", &o.noHwdec},
        {"rtp-log", "Log rtp packets", &o.rtpLog},
        {"validateReleaseNoteJSON", "Check the release notes of the update service and exit",
         &o.validateReleaseNotes},
        {"tm-host", "Telemetry2 server hostame (default: localhost)", &o.tmHost},
        {"tm-capture-file", "Capture telemetry 2 output to file (default: tcp)", &o.tmCaptureFile},
        {"drelxx-log", "DRELX-X logging options (default: none)", &o.drelxxLog},
        {"drelxx-log-filter", "DRELX-X logging filter (default: none)", &o.drelxxLogFilter},
        {"drelxx-force-swdec", "Disable GPU/HW decoding (i.e force software decoding)", &o.drelxxForceSwdec},
        {"calibration", "Open the camera calibration on its own", &o.calibration},
    };
    constexpr std::size_t kCount = sizeof options / sizeof options[0];
    const utils::CommandLine commandLine(argc, argv);
    if (!commandLine.parse(options, kCount, nullptr, 0)) {
        return kelvaraShowUsage(commandLine, options, kCount);
    }

    kelvaraUseTestDiscoveryPort();
    // Crash reports go to "crashes" in the application data folder.
    sys::installCrashHandler(o.bigdump != nullptr, nullptr, u"Kelvara", 2, 1, 1, 48);
    // The control-protocol library's trace, when asked for; a folder it cannot write to leaves it off.
    if (o.voqpLogDir != nullptr) {
        voqplus::System::setLoggingDirectory(o.voqpLogDir);
    }
    if (o.voqpLogFilter != nullptr) {
        voqplus::System::setLoggingFilter(o.voqpLogFilter);
    }
    app::ApplicationDescription description;
    description.argc = argc;
    description.argv = argv;
    description.fontFolder = KV_FONT_DIR;
    description.shaderFolder = KV_RENDER_SHADER_DIR;
    std::string error;
    std::unique_ptr<app::LinuxApp> application = app::LinuxApp::create(description, &error);
    if (!application) {
        std::fprintf(stderr, "kelvara: %s\n", error.c_str());
        return 1;
    }
    ui::UIWindowSDL* window = application->getWindow();

    AppDelegate delegate;
    // A release-notes file named on the command line is checked instead of asking the update server.
    if (o.validateReleaseNotes != nullptr) {
        const std::string releaseNotes = o.validateReleaseNotes;
        delegate.updaterSettings = [releaseNotes](app::AutoUpdaterDescriptor& descriptor) {
            std::snprintf(descriptor.releaseNotesFile, sizeof descriptor.releaseNotesFile, "%s",
                          releaseNotes.c_str());
        };
    }
    // The project store reads calibration summaries of the projects' calibration files.
    project::installWorkspaceCalibrationSummaryReader();
    createAppRoot(delegate, *application);
    std::shared_ptr<ImportTransitionData> import;
    if (handOverSize > 0 && isProjectFile(std::string_view(handOver, handOverSize))) {
        import = std::make_shared<ImportTransitionData>(std::string(handOver, handOverSize));
    }
    startAppRoot(delegate, import);
    checkForUpdatesAtStart(delegate);
    if (o.calibration != nullptr && window != nullptr) {
        kelvaraOpenCalibration(delegate, *application);
    }
    if (instance.role() == app::SingleInstance::Role::Unavailable && window != nullptr) {
        kelvaraTellNoSingleInstance(delegate, *application);
    }

    // A later start brings the window to the front; what it hands over goes to the application root.
    std::function<void(const char*, std::size_t)> rootHandOver = application->onHandOver;
    application->onHandOver = [rootHandOver, window](const char* text, std::size_t size) {
        SDL_Window* native = window->getSdlWindow();
        if ((SDL_GetWindowFlags(native) & SDL_WINDOW_MINIMIZED) != 0) {
            SDL_RestoreWindow(native);
        }
        SDL_RaiseWindow(native);
        if (size > 0 && rootHandOver) {
            rootHandOver(text, size);
        }
    };
    application->addPassWork([&instance, &application] {
        instance.poll([&application](const char* text, std::size_t size) {
            if (application->onHandOver) {
                application->onHandOver(text, size);
            }
        });
    });
    std::unique_ptr<app::ScreenControlServer> control;
    if (const char* path = std::getenv(app::ScreenControlServer::kVariable);
        path != nullptr && path[0] == '/') {
        control = std::make_unique<app::ScreenControlServer>(*application, path);
        app::ScreenControlServer* server = control.get();
        application->addPassWork([server] { server->poll(); });
    }

    application->run(nullptr);
    // From here on nothing reads hand-overs: a later start waits for the lock and becomes the first.
    instance.stopListening();

    control.reset();
    destroyAppRoot(delegate);
    application.reset();
    return 0;
}

// The argument as the running instance must read it: a relative path names a file of this start's folder,
// which the running instance does not share.
std::string kelvaraHandOverText(const char* text, std::size_t size) {
    const std::string argument(text, size);
    if (argument.empty() || argument[0] == '/' || argument.rfind(app::kUrlScheme, 0) == 0) {
        return argument;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(argument, error);
    return error ? argument : absolute.string();
}

// A later start hands its argument to the running instance: the exit status, or -1 when the running
// instance ended meanwhile and this start may be the first. What is not handed over is said, not dropped.
int kelvaraHandOverToRunning(app::SingleInstance& instance, const std::string& text) {
    if (text.size() >= app::kHandOverCapacity) {
        std::fprintf(stderr, "kelvara: \"%s\" is too long to hand over to the running window\n",
                     text.c_str());
        return 1;
    }
    switch (instance.handOver(text.data(), text.size(), kKelvaraHandOverTimeoutMs)) {
    case app::SingleInstance::Delivery::Taken:
        return 0;
    case app::SingleInstance::Delivery::NobodyRunning:
        return -1;
    case app::SingleInstance::Delivery::Refused:
        std::fprintf(stderr, "kelvara: the running window refused \"%s\"\n", text.c_str());
        return 1;
    case app::SingleInstance::Delivery::NoAnswer:
        break;
    }
    std::fprintf(stderr, "kelvara: the running window did not answer: \"%s\" was not handed over\n",
                 text.c_str());
    return 1;
}

} // namespace

int runKelvara(int argc, const char* const* argv) {
    // A camera that drops its TLS connection while OpenSSL writes to it (a reply inside a read) would end
    // the whole program with SIGPIPE; ignored, the write fails and the connection closes as any other.
    std::signal(SIGPIPE, SIG_IGN);
    kelvaraOpenEventTrace();
    char handOver[app::kHandOverCapacity];
    const std::size_t handOverSize = app::findHandOverArgument(argc, argv, handOver, sizeof handOver);
    // Without a window the program would run unseen and hold the single-instance lock, so that every later
    // start handed over to it: it stops here, before taking the lock.
    std::string noWindow;
    if (!app::LinuxApp::canShowWindows(&noWindow)) {
        std::fprintf(stderr, "kelvara: %s\n", noWindow.c_str());
        sys::closeEventTrace();
        return 1;
    }
    app::SingleInstance instance;
    const std::string handOverText = kelvaraHandOverText(handOver, handOverSize);
    // A running instance that ends while this start hands over frees the lock: this start is then the first,
    // unless another start took the lock meanwhile, which is then handed to in turn.
    for (int round = 0; instance.acquire() == app::SingleInstance::Role::Second; ++round) {
        const int handed =
            round < kKelvaraHandOverRounds ? kelvaraHandOverToRunning(instance, handOverText) : 1;
        if (handed >= 0) {
            if (round == kKelvaraHandOverRounds) {
                std::fprintf(stderr, "kelvara: no running window took \"%s\"\n", handOverText.c_str());
            }
            sys::closeEventTrace();
            return handed;
        }
    }
    if (instance.role() == app::SingleInstance::Role::Unavailable) {
        std::fputs(
            "kelvara: no folder for the single instance can be used: every start opens a window of its "
            "own, and a sign-in in the browser may not come back to this one\n",
            stderr);
    }
    const int status = kelvaraRun(argc, argv, instance, handOver, handOverSize);
    sys::closeEventTrace();
    return status;
}
