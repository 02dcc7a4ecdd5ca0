#pragma once
// The application in a benchmark's own process, as the in-process program benchmarks run it: on an X server
// of the benchmark's own (Xvfb), with a home of its own holding a saved project, started through the app
// root and driven by the screen driver. Also the saving of that project, which each benchmark fills with
// cameras of its own.

#include "app/platform/application.h"
#include "app/platform/screen_driver.h"
#include "projects/project.h"
#include "support/kelvara_home.h"

#include <functional>
#include <memory>
#include <string>

struct AppDelegate;

namespace bench {

// "Camera 001", "Camera 002", …: the name of the camera at `index` (from 0) in a benchmark's project.
std::string benchCameraName(int index);

// Saves a project of `cameras` cameras named `name` with `password` into `home` the way the program keeps
// it, by a projects manager of the benchmark's own. Each camera is named by benchCameraName and has a fixed
// address; `setUp` gives it its address and whatever else the benchmark needs. False when a save failed.
bool saveBenchProject(const testing_support::KelvaraHome& home, const char* name, const char* password,
                      int cameras, const std::function<void(project::Device& device, int index)>& setUp);

class BenchProgram {
public:
    BenchProgram();
    // close(), then the home is removed.
    ~BenchProgram();

    BenchProgram(const BenchProgram&) = delete;
    BenchProgram& operator=(const BenchProgram&) = delete;

    // Starts the X server and makes the home (its folder named after `homePrefix`), which this process then
    // uses; false with the reason ("skipped: …" without Xvfb).
    bool prepare(const char* homePrefix, std::string* reason);
    // Creates the application in English with the built fonts and shaders; false with the reason.
    bool createApplication(std::string* reason);
    // Makes and starts the app root and the screen driver, whose waits run `pass`.
    void startAppRoot(std::function<void()> pass);
    // Takes the screen driver, the app root and the application down; the home stays until destruction.
    void close();

    // A failure of `bench` as it reports it: the reason with the window kept at `shotPath` (when the screen
    // driver could take it), also printed to stderr.
    std::string describeFailure(const char* bench, const std::string& reason, const char* shotPath);

    const testing_support::KelvaraHome& home() const { return home_; }
    app::LinuxApp& application() const { return *application_; }
    app::ScreenDriver& driver() const { return *driver_; }

private:
    testing_support::KelvaraHome home_;
    std::unique_ptr<app::LinuxApp> application_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<app::ScreenDriver> driver_;
};

} // namespace bench
