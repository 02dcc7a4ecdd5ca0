#include "projects/calibration_summary.h"

#include <cstdio>

namespace project {
namespace {

CalibrationSummaryReader gReader = nullptr;

} // namespace

void setCalibrationSummaryReader(CalibrationSummaryReader reader) {
    gReader = reader;
}

bool readCalibrationSummary(CalibrationSummary& summary, std::uint16_t* cameraLine, io::IReadStream& stream) {
    return gReader != nullptr && gReader(summary, cameraLine, stream);
}

bool readCalibrationSummaryFile(CalibrationSummary& summary, std::uint16_t* cameraLine, const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    io::FileRWStream stream(file, true);
    return readCalibrationSummary(summary, cameraLine, stream);
}

} // namespace project
