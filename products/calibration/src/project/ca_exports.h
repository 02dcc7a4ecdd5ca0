#pragma once
// Exports of a calibration result for other tools: an XML scene description ("<base>.xml"), a JSON camera
// description ("<base>.json") and a JSON description of the intrinsic, extrinsic and ground-plane
// calibration ("<base>_trqx.json"). Numbers are written the same whatever the user's locale; JSON never
// holds "inf" or "nan". Any thread.

#include "calibration/calibration_fwd.h"

#include <cstdint>
#include <string>

// Each builds its text in memory and writes it at once; false when the file cannot be opened or the
// text was not written completely.
bool exportCalibrationXml(const CaKernelResult& result, const char* path);
bool exportCalibrationJson(const CaKernelResult& result, const char* path);
bool exportCalibrationTrqxJson(const CaKernelResult& result, const char* path);

// The texts the exports write.
std::string calibrationXmlText(const CaKernelResult& result);
std::string calibrationJsonText(const CaKernelResult& result);
std::string calibrationTrqxJsonText(const CaKernelResult& result);

// The chosen file name without a trailing ".xml" or ".json": the base the three file names start with.
std::string calibrationExportBase(const std::string& chosen);
// Why a result may not be exported: a file for another tool must never hold values as if they were a
// calibration when the kernel did not solve them, or solved them before the latest marks.
enum class CaExportRefusal {
    None,
    NotSolved, // no result yet, the solve did not complete, or a value it gives is not a number
    Outdated,  // a newer computation (of changed marks) has not finished
};
// `newestSerial` is the serial of the newest computation started (CaKernel::jobSerial).
CaExportRefusal calibrationExportRefusal(const CaKernelResult& result, uint64_t newestSerial);

// Writes all three; true only when all three were written.
bool exportCalibration(const CaKernelResult& result, const std::string& chosen);
