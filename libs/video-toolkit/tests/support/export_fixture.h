#pragma once
// Simulated cameras in a device manager for the export tests, with small pictures and one hour of recording.
#include "support/device_fixture.h"

#include "video/export/local_export_manager.h"

#include <camsim/camera.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class ExportCameras {
public:
    explicit ExportCameras(ManagerFixture& devices);
    // A ready device for a camera on loopback host `host` streaming `codec` at 160 x 120 with up to
    // `bFrames` B-frames between reference pictures, losing every `lostUnitPeriod`-th picture that is no key
    // frame on the way (0: none), or null.
    // `adjust` changes the camera's options last (a damaged recording, say).
    video::Device* add(int host, camsim::VideoCodec codec, uint32_t backupProgressPerRead = 50000,
                       int bFrames = 0, int lostUnitPeriod = 0,
                       const std::function<void(camsim::CameraOptions&)>& adjust = {});
    camsim::Camera& camera(size_t index) { return *cameras_.at(index); }
    // Seconds since 2000-01-01 (the export time base) at which every camera's recording ends: the time
    // these cameras were set up, read once, so that times a test places in the recording are exact.
    uint32_t recordingEnd() const { return recordingEnd_; }

private:
    ManagerFixture& devices_;
    uint32_t recordingEnd_;
    std::vector<std::unique_ptr<camsim::Camera>> cameras_;
    std::vector<std::unique_ptr<CameraDescriptor>> descriptors_;
};

// A local export manager's settings for the tests: handles counted up in `nextHandle`, files split at
// `splitSize`, no free space kept on the volume and time-outs a loaded machine does not reach.
video::LocalExportManagerConfig localExportTestConfig(ManagerFixture& devices, io::IOManager& io,
                                                      video::ExportHandle& nextHandle, uint64_t splitSize);

// The lines of a text file.
std::vector<std::string> readLines(const std::string& path);

} // namespace testing_support
