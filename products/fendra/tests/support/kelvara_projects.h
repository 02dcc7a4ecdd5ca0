#pragma once

// The projects the program keeps in a home, read and written as the program does it, by a projects manager
// of the test's own (while the program does not run).

#include "support/kelvara_process.h"

#include "io/io_manager_linux.h"
#include "io/stream.h"
#include "projects/projectIO/project_export.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
#include "support/project_test_support.h"
#include "support/voq_test_support.h"
#include "utils/ip_address.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// Made while the program does not run; the program reads them at its next start.
struct ProgramProjects {
    explicit ProgramProjects(const KelvaraHome& home) {
        const std::string data = home.root + "/config/kelvara";
        const std::string local = home.root + "/data/kelvara";
        io::IOManagerOverrides overrides;
        overrides.applicationDataPath = data.c_str();
        overrides.localApplicationDataPath = local.c_str();
        io = std::make_unique<io::IOManagerLinux>(nullptr, "kelvara", "Kelvara", &overrides);
        services.heap = utils::defaultHeap();
        services.io = io.get();
        manager = createProjectsManager(services);
        manager->initialize();
    }
    ~ProgramProjects() { manager.reset(); }
    // A saved project of `cameras` cameras, each made by makeDevice and then changed by `adjust`.
    void add(const std::u16string& name, const char* password, int cameras,
             const std::function<void(project::Device&, int)>& adjust = {}) {
        auto project = manager->createProject(project::Project::kOrdinary);
        project::copyText(project->info_.label, name.c_str());
        project::copyText(project->password, password);
        // As the program's own new projects: the key file that the password opens comes with the first save.
        project->keyFileOutdated = 1;
        ASSERT_TRUE(manager->saveProject(*project, 0));
        for (int i = 0; i < cameras; ++i) {
            project->devices.push_back(testing_support::fendra::makeDevice(*project, i));
            if (adjust) {
                adjust(project->devices.back(), i);
            }
        }
        ASSERT_TRUE(project->saveAllDevices());
    }
    std::vector<std::u16string> names() const {
        std::vector<std::u16string> out;
        for (std::int32_t i = 0; i < manager->getProjectCount(); ++i) {
            out.emplace_back(manager->getProjectAt(i)->label);
        }
        return out;
    }

    std::unique_ptr<io::IOManagerLinux> io;
    AppServices services;
    std::unique_ptr<ProjectsManager> manager;
};

// A camera entry at a loopback address of this test process where nothing answers (the program, opening
// the project, looks for its cameras: never on another network).
inline void placeOnLoopback(project::Device& entry, int host) {
    std::uint8_t address[4] = {};
    net::parseIPv4Address(testing_support::voq::loopbackAddress(host).c_str(), address,
                          net::kIPv4HostAddress);
    std::memcpy(&entry.ipAddress, address, 4);
    const std::uint8_t mask[4] = {255, 0, 0, 0};
    std::memcpy(&entry.subnetMask, mask, 4);
    entry.gateway = 0;
    entry.dnsServer = 0;
    entry.dhcp = 0;
}

// A camera entry for a simulated camera of this test process: its address (in a /8 network, without DHCP),
// MAC address and passwords, taken as the project's settings (the camera's own are not taken over).
inline void describeSimulatedCamera(project::Device& entry, const camsim::Camera& camera) {
    placeOnLoopback(entry, 0);
    std::uint8_t address[4] = {};
    net::parseIPv4Address(camera.address().c_str(), address, net::kIPv4HostAddress);
    std::memcpy(&entry.ipAddress, address, 4);
    std::memcpy(entry.macAddress, camera.mac().data(), 6);
    project::copyText(entry.servicePassword, camera.options().servicePassword.c_str());
    project::copyText(entry.loginPassword, camera.options().servicePassword.c_str());
    project::copyText(entry.userPassword, camera.options().userPassword.c_str());
    project::copyText(entry.livePassword, camera.options().livePassword.c_str());
    entry.takeSettingsFromCamera = 0;
    entry.commissioningState = 0;
}

// A ".kelvx" of a project of `cameras` cameras (on loopback addresses from `firstHost` on) exported on
// another data folder (`elsewhere`), written to `path`.
inline void writeKelvaraExport(const KelvaraHome& elsewhere, const std::string& path,
                               const std::u16string& name, const char* password, int cameras, int firstHost) {
    ProgramProjects exporter(elsewhere);
    auto project = exporter.manager->createProject(project::Project::kOrdinary);
    project::copyText(project->info_.label, name.c_str());
    project::copyText(project->password, password);
    for (int i = 0; i < cameras; ++i) {
        project->devices.push_back(testing_support::fendra::makeDevice(*project, i));
        placeOnLoopback(project->devices.back(), firstHost + i);
    }
    io::DynamicBufferRWStream stream(nullptr, 64 * 1024, 64 * 1024);
    ASSERT_EQ(project->writeExportFile(stream, nullptr, 1700000000u), project::kExportOk);
    testing_support::fendra::writeFile(path, {stream.data(), stream.data() + stream.tell()});
}

// The one file below `folder` (an export's or a report's target) whose name ends in `extension`; empty when
// there is none or more than one.
inline std::string onlyFileBelow(const std::string& folder, const std::string& extension) {
    std::vector<std::string> paths;
    std::error_code error;
    for (auto at = std::filesystem::recursive_directory_iterator(folder, error);
         !error && at != std::filesystem::recursive_directory_iterator(); at.increment(error)) {
        const std::string path = at->path().string();
        if (at->is_regular_file() && path.size() > extension.size() &&
            path.compare(path.size() - extension.size(), extension.size(), extension) == 0) {
            paths.push_back(path);
        }
    }
    return paths.size() == 1 ? paths.front() : std::string();
}

} // namespace testing_support
