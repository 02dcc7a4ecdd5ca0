// Calibration blobs come from cameras and from legacy calibration files: the readers must check every
// record's and element's length against what is left, and the rewrite must keep within its buffer.

#include "video/camera_calibration.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) {
        return 0;
    }
    const auto length = static_cast<std::uint32_t>(size);
    video::CameraCalibrationIntrinsics intrinsics;
    video::CameraCalibrationPose pose;
    auto privateData = std::make_unique<video::CameraCalibrationPrivateData>();
    (void)video::parseCameraCalibration(data, length, intrinsics, pose, privateData.get());
    video::CameraCalibrationElements elements;
    (void)video::parseCalibrationElements(data, length, elements);
    std::vector<std::uint8_t> out(size + 64);
    (void)video::rewriteGlobalCalibration(data, length, out.data(), static_cast<std::uint32_t>(out.size()),
                                          privateData.get());
    (void)video::writeCameraCalibration(out.data(), static_cast<std::uint32_t>(out.size()), intrinsics, pose,
                                        -1, privateData.get());
    return 0;
}
