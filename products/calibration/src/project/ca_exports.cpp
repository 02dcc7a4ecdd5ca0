#include "project/ca_exports.h"

#include "calibration/ca_kernel_result.h"
#include "math/mat4.h"
#include "math/quat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>

namespace {

// The JSON texts never grow beyond this.
constexpr size_t kCaExJsonCapacity = 524288;

// "%f" as the C locale writes it (six decimals, "inf", "-inf", "nan"), with an optional field width.
std::string caExFixed(double value, int precision = 6, int width = 0) {
    std::string text;
    if (std::isnan(value)) {
        text = "nan";
    } else if (std::isinf(value)) {
        text = value < 0 ? "-inf" : "inf";
    } else {
        char buffer[400];
        const auto r =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
        text.assign(buffer, r.ptr);
    }
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    }
    return text;
}

// JSON text with members and nested objects; numbers in the C locale, non-finite ones as null.
class CaExJson {
public:
    void open(const char* name = nullptr) {
        key(name);
        text_ += '{';
        comma_ = false;
    }
    void close() {
        text_ += '}';
        comma_ = true;
    }
    void number(const char* name, float value) {
        raw(name, std::isfinite(value) ? caExFixed(value) : "null");
    }
    void integer(const char* name, int64_t value) { raw(name, std::to_string(value)); }
    void string(const char* name, const char* value) { raw(name, std::string("\"") + value + "\""); }
    // The text as the file holds it; empty when it would not fit the export's buffer.
    std::string take() { return text_.size() < kCaExJsonCapacity ? std::move(text_) : std::string(); }

private:
    void key(const char* name) {
        if (comma_) {
            text_ += ',';
        }
        if (name != nullptr) {
            text_ += '"';
            text_ += name;
            text_ += "\":";
        }
    }
    void raw(const char* name, const std::string& value) {
        key(name);
        text_ += value;
        comma_ = true;
    }

    std::string text_;
    bool comma_ = false;
};

struct CaExValues {
    float w, h, f, px, py, ox, oy, sw, sh, fm;
    bool sensorSize;
    bool focalKnown;
};

CaExValues caExDerive(const CaKernelResult& r) {
    CaExValues v{};
    v.w = static_cast<float>(r.imageWidth);
    v.h = static_cast<float>(r.imageHeight);
    v.f = v.w / r.fovTangentX;
    v.px = v.w * r.principalPointX;
    v.py = v.h * r.principalPointY;
    v.ox = (r.principalPointX - 0.5f) * v.w;
    v.oy = (r.principalPointY - 0.5f) * v.h;
    v.sw = static_cast<float>(r.sensor.effectiveSensorWidth) * 0.001f;
    v.sh = static_cast<float>(r.sensor.effectiveSensorHeight) * 0.001f;
    v.fm = v.sw / r.fovTangentX;
    v.sensorSize = (r.sensor.caps & CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE) != 0;
    v.focalKnown = (r.known.flags & kCaFlagFieldOfView) != 0;
    return v;
}

void caExLine(std::string& xml, const std::string& line) {
    xml += line;
    xml += '\n';
}

void caExElement(std::string& xml, const char* name, const std::string& content, const char* type = nullptr) {
    std::string line = std::string("<") + name;
    if (type != nullptr) {
        line += std::string(" type=\"") + type + "\"";
    }
    caExLine(xml, line + ">" + content + "</" + name + ">");
}

// Writes the text at once; every failure on the way counts.
bool caExWriteFile(const char* path, const std::string& text) {
    if (text.empty()) {
        return false;
    }
    std::FILE* file = std::fopen(path, "wt");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return written && flushed && closed;
}

} // namespace

std::string calibrationXmlText(const CaKernelResult& r) {
    const CaExValues v = caExDerive(r);
    std::string xml;
    caExLine(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>");
    caExLine(xml, "<SaveResearch>");
    caExLine(xml, "<VCA>");
    caExLine(xml, "<SceneDescription>");
    caExLine(xml, "<CameraPose> ");
    caExLine(xml, "<active>true</active>");
    caExElement(xml, "tiltAngle", caExFixed(r.tilt), "radian");
    caExLine(
        xml,
        "<!-- note: roll angle for SaveResearch has opposite sign than official definition of camera roll "
        "angle -->");
    caExElement(xml, "rollAngle", caExFixed(-r.roll), "radian");
    caExElement(xml, "panAngle", caExFixed(0), "radian");
    caExLine(xml,
             "<camTiltRollInGpcsIdenticalToAnglesInWcs_b>true</camTiltRollInGpcsIdenticalToAnglesInWcs_b>");
    caExElement(xml, "camTiltInWccs_f32", caExFixed(0));
    caExElement(xml, "camRollInWccs_f32", caExFixed(0));
    caExLine(xml, "<cameraPosition>");
    caExElement(xml, "x", caExFixed(0));
    caExElement(xml, "y", caExFixed(0));
    caExElement(xml, "z", caExFixed(r.height));
    caExLine(xml, "</cameraPosition>");
    caExElement(xml, "elevation", caExFixed(r.height));
    caExElement(xml, "cameraLongitudeWGS84_ui64", "0");
    caExElement(xml, "cameraLatitudeWGS84_ui64", "0");
    for (const char* name : {"camHeightAbvSeaLvlWGS84_f32", "cameraPanWGS84_f32", "cameraTiltWGS84_f32",
                             "cameraRollWGS84_f32"}) {
        caExElement(xml, name, caExFixed(0));
    }
    caExElement(xml, "imgDimX_i32", std::to_string(r.imageWidth));
    caExElement(xml, "imgDimY_i32", std::to_string(r.imageHeight));
    caExElement(xml, "scaleX", caExFixed(v.f));
    caExElement(xml, "scaleY", caExFixed(v.f));
    if (v.sensorSize) {
        caExLine(xml, "<!-- EffectiveSensorDims " + caExFixed(v.sw, 2, 4) + " x " + caExFixed(v.sh, 2, 4) +
                          " [mm] -->");
        caExLine(xml, "<!-- FocalLength " + caExFixed(v.fm, 2, 5) + " [mm] (" +
                          (v.focalKnown ? "known" : "computed") + ") -->");
    }
    caExLine(xml, "<geometricProjectionModel "
                  "options=\"UNKNOWN_PROJECTION;PERSPECTIVE_PROJECTION;EQUIDISTANT_PROJECTION\">PERSPECTIVE_"
                  "PROJECTION</geometricProjectionModel>");
    caExElement(xml, "radialDistortionK1", caExFixed(r.k1));
    caExElement(xml, "radialDistortionK2", caExFixed(r.k2));
    caExElement(xml, "principalPointOffsetX", caExFixed(v.ox));
    caExElement(xml, "principalPointOffsetY", caExFixed(v.oy));
    for (const char* line : {"</CameraPose>", "</SceneDescription>", "</VCA>", "</SaveResearch>"}) {
        caExLine(xml, line);
    }
    return xml;
}

std::string calibrationJsonText(const CaKernelResult& r) {
    const CaExValues v = caExDerive(r);
    CaExJson json;
    json.open();
    json.open("config");
    json.open("camera");
    json.number("centerRefPixelX", r.principalPointX);
    json.number("centerRefPixelY", r.principalPointY);
    json.number("height", r.height);
    json.number("panAngle", 0);
    json.number("principalPointOffsetX", v.ox);
    json.number("principalPointOffsetY", v.oy);
    json.number("radialDistortionK1", r.k1);
    json.number("radialDistortionK2", r.k2);
    json.number("rollAngle", -r.roll);
    json.number("scaleX", v.f);
    json.number("scaleY", v.f);
    json.number("tiltAngle", r.tilt);
    json.string("type", "bullet");
    json.integer("refImageResolutionWidthPx", r.imageWidth);
    json.integer("refImageResolutionHeightPx", r.imageHeight);
    if (v.sensorSize) {
        json.number("effectiveSensorWidthInMM", v.sw);
        json.number("effectiveSensorHeightInMM", v.sh);
        json.number("focalLengthInMM", v.fm);
    }
    json.close();
    json.close();
    json.close();
    return json.take();
}

std::string calibrationTrqxJsonText(const CaKernelResult& r) {
    const CaExValues v = caExDerive(r);
    const float f = std::isnan(v.f) ? 0.0f : v.f;
    math::mat4 rz;
    math::mat4 ry;
    math::mat4 rx;
    math::mat4 zy;
    math::mat4 rotation;
    math::mat4RotationZ(rz, 0);
    math::mat4RotationY(ry, r.tilt);
    math::mat4RotationX(rx, r.roll);
    math::mat4Multiply(zy, rz, ry);
    math::mat4Multiply(rotation, zy, rx);
    math::quat q;
    math::quatFromMat4(q, rotation);

    CaExJson json;
    // Wrapped in an object so that the file is JSON for any reader.
    json.open();
    json.open("intrinsicCalibrationSource");
    json.open("local");
    json.integer("width", r.imageWidth);
    json.integer("height", r.imageHeight);
    json.number("focalLengthX", f);
    json.number("focalLengthY", f);
    json.number("principalPointX", v.px);
    json.number("principalPointY", v.py);
    json.number("k1", r.k1);
    json.number("k2", r.k2);
    json.close();
    json.close();
    json.open("extrinsicCalibrationSource");
    json.open("local");
    json.open("translation");
    json.number("x", 0);
    json.number("y", 0);
    json.number("z", 0);
    json.close();
    json.open("rotation");
    json.number("x", 0);
    json.number("y", 0);
    json.number("z", 0);
    json.number("w", 1);
    json.close();
    json.close();
    json.close();
    json.open("groundPlaneSource");
    json.open("local");
    json.open("position");
    json.number("x", 0);
    json.number("y", 0);
    json.number("z", r.height);
    json.close();
    json.open("orientation");
    json.number("x", q.x);
    json.number("y", q.y);
    json.number("z", q.z);
    json.number("w", q.w);
    json.close();
    json.close();
    json.close();
    json.close();
    return json.take();
}

CaExportRefusal calibrationExportRefusal(const CaKernelResult& result, uint64_t newestSerial) {
    if (result.serial == 0 || !CaKernelResult::isCalibrationComplete(result)) {
        return CaExportRefusal::NotSolved;
    }
    const float values[] = {result.principalPointX,
                            result.principalPointY,
                            result.fovTangentX,
                            result.k1,
                            result.k2,
                            result.height,
                            result.tilt,
                            result.roll};
    const bool finite =
        std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); });
    if (!finite || result.fovTangentX <= 0.0f || result.imageWidth == 0 || result.imageHeight == 0) {
        return CaExportRefusal::NotSolved;
    }
    return result.serial != newestSerial ? CaExportRefusal::Outdated : CaExportRefusal::None;
}

bool exportCalibrationXml(const CaKernelResult& result, const char* path) {
    return caExWriteFile(path, calibrationXmlText(result));
}

bool exportCalibrationJson(const CaKernelResult& result, const char* path) {
    return caExWriteFile(path, calibrationJsonText(result));
}

bool exportCalibrationTrqxJson(const CaKernelResult& result, const char* path) {
    return caExWriteFile(path, calibrationTrqxJsonText(result));
}

std::string calibrationExportBase(const std::string& chosen) {
    for (const char* suffix : {".xml", ".json"}) {
        const std::string s = suffix;
        if (chosen.size() >= s.size() && chosen.compare(chosen.size() - s.size(), s.size(), s) == 0) {
            return chosen.substr(0, chosen.size() - s.size());
        }
    }
    return chosen;
}

bool exportCalibration(const CaKernelResult& result, const std::string& chosen) {
    const std::string base = calibrationExportBase(chosen);
    const bool xml = exportCalibrationXml(result, (base + ".xml").c_str());
    const bool json = exportCalibrationJson(result, (base + ".json").c_str());
    const bool trqx = exportCalibrationTrqxJson(result, (base + "_trqx.json").c_str());
    return xml && json && trqx;
}
