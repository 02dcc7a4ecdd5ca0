#pragma once
// Simulated cameras in a device manager for the export tests, with small pictures and one hour of recording.
#include "support/device_fixture.h"

#include <camsim/camera.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class ExportCameras {
public:
    explicit ExportCameras(ManagerFixture& devices) : devices_(devices) {}
    // A ready device for a camera on loopback host `host` streaming `codec` at 160 x 120, or null.
    video::Device* add(int host, camsim::VideoCodec codec, uint32_t backupProgressPerRead = 50000);
    camsim::Camera& camera(size_t index) { return *cameras_.at(index); }

private:
    ManagerFixture& devices_;
    std::vector<std::unique_ptr<camsim::Camera>> cameras_;
    std::vector<std::unique_ptr<CameraDescriptor>> descriptors_;
};

// Seconds since 2000-01-01 now, the export time base.
uint32_t exportSecondsNow();

// The lines of a text file.
std::vector<std::string> readLines(const std::string& path);

} // namespace testing_support
