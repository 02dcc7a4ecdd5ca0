#include "support/export_fixture.h"

#include "support/temp_folder.h"

#include <chrono>
#include <cstdio>
#include <sstream>

namespace testing_support {

video::LocalExportManagerConfig localExportTestConfig(ManagerFixture& devices, io::IOManager& io,
                                                      video::ExportHandle& nextHandle, uint64_t splitSize) {
    video::LocalExportManagerConfig config;
    config.heap = utils::defaultHeap();
    config.taskQueue = devices.queue.get();
    config.ioManager = &io;
    config.deviceManager = devices.manager;
    config.handleGenerator = [](void* user) { return ++*static_cast<video::ExportHandle*>(user); };
    config.handleGeneratorUser = &nextHandle;
    // This machine's volume need not have the 1.1 GB an export keeps free.
    config.writerLimits.reserve = 1;
    config.writerLimits.splitSize = splitSize;
    // A loaded machine may take longer than the 10 s an export allows to connect or between pictures;
    // the tests that lose a camera lose its connection, which needs no time-out.
    config.requestTimeout = 60000;
    config.videoTimeout = 60000;
    return config;
}

ExportCameras::ExportCameras(ManagerFixture& devices) : devices_(devices) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    recordingEnd_ = uint32_t(std::chrono::duration_cast<std::chrono::seconds>(now).count() - 946684800);
}

video::Device* ExportCameras::add(int host, camsim::VideoCodec codec, uint32_t backupProgressPerRead,
                                  int bFrames, int lostUnitPeriod,
                                  const std::function<void(camsim::CameraOptions&)>& adjust) {
    camsim::CameraOptions options = deviceCameraOptions(host);
    camsim::VideoLine line;
    line.codec = codec;
    line.width = 160;
    line.height = 120;
    line.framesPerSecond = 10;
    line.bFrames = bFrames;
    line.lostUnitPeriod = lostUnitPeriod;
    options.lines = {line};
    options.recordingHours = 1;
    options.recordingEnd = recordingEnd_;
    options.backupProgressPerRead = backupProgressPerRead;
    if (adjust) {
        adjust(options);
    }
    cameras_.push_back(testing_support::voq::startCamera(options));
    if (!cameras_.back()) {
        return nullptr;
    }
    descriptors_.push_back(describe(*cameras_.back(), "service", "service-pw"));
    video::Device* device = devices_.add(*descriptors_.back());
    if (device == nullptr) {
        return nullptr;
    }
    if (!devices_.waitForState(device, video::DS_Ready)) {
        // The caller only sees no device: say where it stopped.
        std::fprintf(stderr, "camera %s not ready: device state %d, %d requests and %d connections seen\n",
                     cameras_.back()->address().c_str(), static_cast<int>(device->getState()),
                     cameras_.back()->requestCount(), cameras_.back()->connectionCount());
        return nullptr;
    }
    return device;
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(testing_support::readTextFile(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace testing_support
