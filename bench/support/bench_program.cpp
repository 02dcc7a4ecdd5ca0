#include "support/bench_program.h"

#include "io/io_manager_linux.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
#include "root/app_root.h"
#include "support/project_test_support.h"
#include "support/xvfb_server.h"
#include "utils/memory.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace bench {

std::string benchCameraName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "Camera %03d", index + 1);
    return name;
}

bool saveBenchProject(const testing_support::KelvaraHome& home, const char* name, const char* password,
                      int cameras, const std::function<void(project::Device& device, int index)>& setUp) {
    const std::string data = home.root + "/config/kelvara";
    const std::string local = home.root + "/data/kelvara";
    io::IOManagerOverrides overrides;
    overrides.applicationDataPath = data.c_str();
    overrides.localApplicationDataPath = local.c_str();
    io::IOManagerLinux io(nullptr, "kelvara", "Kelvara", &overrides);
    AppServices services;
    services.heap = utils::defaultHeap();
    services.io = &io;
    std::unique_ptr<ProjectsManager> manager = createProjectsManager(services);
    manager->initialize();
    auto project = manager->createProject(project::Project::kOrdinary);
    const std::string label = name;
    project::copyText(project->info_.label, std::u16string(label.begin(), label.end()).c_str());
    project::copyText(project->password, password);
    // The key file, which the password is checked against, is written with the project.
    project->keyFileOutdated = 1;
    bool saved = manager->saveProject(*project, 0);
    for (int i = 0; i < cameras; ++i) {
        project::Device device = testing_support::fendra::makeDevice(*project, i);
        const std::string cameraName = benchCameraName(i);
        project::copyText(device.name, std::u16string(cameraName.begin(), cameraName.end()).c_str());
        device.dhcp = 0;
        setUp(device, i);
        project->devices.push_back(device);
    }
    saved = saved && project->saveAllDevices();
    project.reset();
    manager.reset();
    return saved;
}

BenchProgram::BenchProgram() = default;

BenchProgram::~BenchProgram() {
    close();
    if (!home_.root.empty()) {
        std::error_code error;
        std::filesystem::remove_all(home_.root, error);
    }
}

bool BenchProgram::prepare(const char* homePrefix, std::string* reason) {
    static testing_support::XvfbServer server;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!server.start("1024x768x24")) {
        *reason = "skipped: Xvfb did not start";
        return false;
    }
    if (!testing_support::makeKelvaraHome(home_, homePrefix)) {
        *reason = "no home";
        return false;
    }
    testing_support::useKelvaraHomeInThisProcess(home_);
    return true;
}

bool BenchProgram::createApplication(std::string* reason) {
    app::ApplicationDescription description;
    description.language = "en-US";
    description.fontFolder = KV_FONT_DIR;
    description.shaderFolder = KV_RENDER_SHADER_DIR;
    std::string error;
    application_ = app::LinuxApp::create(description, &error);
    if (!application_) {
        *reason = "skipped: " + error;
        return false;
    }
    return true;
}

void BenchProgram::startAppRoot(std::function<void()> pass) {
    delegate_ = std::make_unique<AppDelegate>();
    delegate_->hooks.registerUrlScheme = [] { return true; };
    createAppRoot(*delegate_, *application_);
    ::startAppRoot(*delegate_, nullptr);
    driver_ = std::make_unique<app::ScreenDriver>(*application_->getWindow(), std::move(pass));
}

void BenchProgram::close() {
    driver_.reset();
    if (delegate_) {
        destroyAppRoot(*delegate_);
    }
    delegate_.reset();
    application_.reset();
}

std::string BenchProgram::describeFailure(const char* bench, const std::string& reason,
                                          const char* shotPath) {
    std::string failure = reason;
    if (driver_ && driver_->screenshot(shotPath)) {
        failure += " (the window: " + std::string(shotPath) + ")";
    }
    std::fprintf(stderr, "%s: %s\n", bench, failure.c_str());
    return failure;
}

} // namespace bench
