#pragma once

#include "common/app_services.h"
#include "io/io_manager_linux.h"
#include "projects/project.h"

#include <memory>
#include <string>
#include <vector>

namespace testing_support::fendra {

// A temporary folder, removed with everything in it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// An IO manager whose application-data folder lies in a temporary folder, and the services bundle on it.
class StorageEnvironment {
public:
    StorageEnvironment();
    io::IOManagerLinux& io() { return *io_; }
    const AppServices& services() const { return services_; }
    std::string appData() const { return folder_.path() + "/appdata/"; }
    // Notices shown through the services bundle.
    std::vector<std::u16string> notices;

private:
    TempFolder folder_;
    std::unique_ptr<io::IOManagerLinux> io_;
    AppServices services_;
};

// A camera with every field set to a value derived from `seed`.
project::Device makeDevice(const project::Project& owner, int seed);
// The project's devices compared field by field (the unstored state byte excluded); empty when equal.
std::string deviceDifference(const project::Device& a, const project::Device& b);

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace testing_support::fendra
