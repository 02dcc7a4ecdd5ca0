#include "project/ca_project_file.h"

#include "project/ca_project_file_format.h"

#include "io/atomic_file_rw_stream.h"
#include "io/file.h"
#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "sys/encrypted_blob.h"
#include "sys/log.h"
#include "utils/byte_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace ca_project_file;

namespace {

void caPfLog(const char* text) {
    sys::logger().log(sys::LogLevel::Error, text, std::strlen(text));
}

class CaProjectWriter {
public:
    CaProjectWriter(io::IReadWriteStream* stream, const CaProjectSaveOptions& options)
        : ar_(stream), options_(options) {}

    bool write(const CaProjectData& data);

private:
    bool compact() const { return options_.mode == PSM_Compact; }
    bool encrypted() const { return options_.password != nullptr; }
    void check(bool written) { ok_ = ok_ && written; }
    void writeParams(uint32_t tag, const CaCalibrationParams& params);
    void writeKnown(uint32_t tag, const CaKnownParam& param);
    void writeDescriptor(const CaProjectViewInfo& info);
    void writeView(const CaProjectView& view);
    void writeSensor(const CaFrameSensorData& sensor);
    void writeLines(uint32_t containerTag, uint32_t recordTag, const std::vector<CaLineElement>& lines);
    bool writeSideFile(uint32_t tag, const std::string& path);

    io::TaggedArchiver ar_;
    const CaProjectSaveOptions& options_;
    bool ok_ = true;
};

void CaProjectWriter::writeParams(uint32_t tag, const CaCalibrationParams& params) {
    check(ar_.beginContainer(tag, 1));
    CaCalibrationParams copy = params;
    for (uint32_t i = 0; i < 9; ++i) {
        check(ar_.writeFloat(kCaPfParamTags[i], *caPfParamSlot(copy, i)));
    }
    check(ar_.endContainer());
}

void CaProjectWriter::writeKnown(uint32_t tag, const CaKnownParam& param) {
    uint8_t bytes[8];
    const uint32_t code = param.mode <= 2 ? param.mode + 1 : 1;
    utils::storeLe32(bytes, code);
    std::memcpy(bytes + 4, &param.value, 4);
    check(ar_.writeData(tag, bytes, sizeof bytes, io::kArchiveRaw));
}

void CaProjectWriter::writeDescriptor(const CaProjectViewInfo& info) {
    check(ar_.writeValue(kCaPfComplete, info.complete));
    check(ar_.writeInteger(kCaPfResultHash, info.result_hash));
    check(ar_.writeInteger(kCaPfUploadedHash, info.uploaded_hash));
    if (!compact()) {
        writeParams(kCaPfResultParams, info.result_params);
        writeParams(kCaPfFinishParams, info.finish_params);
    }
}

void CaProjectWriter::writeSensor(const CaFrameSensorData& s) {
    check(ar_.beginContainer(kCaPfSnapshotSensor, 1));
    if ((s.caps & CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE) != 0) {
        const uint32_t v[2] = {s.effectiveSensorWidth, s.effectiveSensorHeight};
        check(ar_.writeData(0x2001, v, sizeof v, io::kArchiveRaw));
    }
    if ((s.caps & CaFrameSensorData::CAPS_LENS) != 0) {
        const float v[3] = {s.focalLength, s.sensorHeight, s.sensorWidth};
        check(ar_.writeData(0x2002, v, sizeof v, io::kArchiveRaw));
    }
    if ((s.caps & CaFrameSensorData::CAPS_INPUT_FORMAT) != 0) {
        check(ar_.writeData(0x2003, s.inputFormat, sizeof s.inputFormat, io::kArchiveRaw));
    }
    if ((s.caps & CaFrameSensorData::CAPS_IMAGE_WINDOW) != 0) {
        check(ar_.writeData(0x2004, &s.imageWindow, sizeof s.imageWindow, io::kArchiveRaw));
    }
    if ((s.caps & CaFrameSensorData::CAPS_DISTORTION) != 0) {
        const float v[3] = {s.k1, s.k2, s.distortionScale};
        check(ar_.writeData(0x2005, v, sizeof v, io::kArchiveRaw));
    }
    if ((s.caps & CaFrameSensorData::CAPS_DISTORTION_TABLE) != 0) {
        const uint32_t count = std::min(s.distortionSampleCount, kCaDistortionSampleCapacity);
        check(ar_.writeDataWithExtra(0x2006, count, s.distortionSamples, count * 8, io::kArchiveRaw));
    }
    if ((s.caps & CaFrameSensorData::CAPS_INCLINATION) != 0) {
        check(ar_.writeData(0x2007, &s.orientation1, 24, io::kArchiveRaw));
    }
    if ((s.caps & CaFrameSensorData::CAPS_INCLINATION2) != 0) {
        check(ar_.writeData(0x2008, &s.orientation2, 24, io::kArchiveRaw));
    }
    if ((s.caps & CaFrameSensorData::CAPS_HEAD_ORIENTATION) != 0) {
        check(ar_.writeData(0x2009, s.headAngles, sizeof s.headAngles, io::kArchiveRaw));
    }
    if ((s.caps & CaFrameSensorData::CAPS_PTZ_RAW) != 0) {
        const uint32_t v[3] = {s.ptzRaw[1], s.ptzRaw[2], s.ptzRaw[0]};
        check(ar_.writeData(0x200A, v, sizeof v, io::kArchiveRaw));
    }
    check(ar_.endContainer());
}

void CaProjectWriter::writeLines(uint32_t containerTag, uint32_t recordTag,
                                 const std::vector<CaLineElement>& lines) {
    check(ar_.beginContainer(containerTag, static_cast<uint32_t>(lines.size())));
    for (const CaLineElement& l : lines) {
        const float v[5] = {l.x0, l.y0, l.x1, l.y1, l.length};
        check(ar_.writeData(recordTag, v, sizeof v, io::kArchiveRaw));
    }
    check(ar_.endContainer());
}

bool CaProjectWriter::writeSideFile(uint32_t tag, const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(io::fileOpen(path.c_str(), "rb"), &std::fclose);
    if (file == nullptr) {
        return false;
    }
    if (!encrypted()) {
        if (!ar_.beginRecord(tag, io::kArchiveRaw)) {
            return false;
        }
        std::vector<uint8_t> chunk(kCaPfCopyChunk);
        bool copied = true;
        for (;;) {
            const size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
            if (got != 0 && !ar_.writeRecordBytes(chunk.data(), got)) {
                copied = false;
                break;
            }
            if (got < chunk.size()) {
                copied = copied && std::ferror(file.get()) == 0;
                break;
            }
        }
        return ar_.endRecord() && copied;
    }
    const int64_t size = io::fileSize(file.get());
    if (size < 0 || static_cast<uint64_t>(size) > 0x7fff0000ull) {
        return false;
    }
    std::vector<uint8_t> plain(static_cast<size_t>(size));
    if (!plain.empty() && std::fread(plain.data(), 1, plain.size(), file.get()) != plain.size()) {
        return false;
    }
    std::vector<uint8_t> blob(sys::encryptedBlobSize(sys::CA_AES128, plain.size()));
    const sys::CryptResult result =
        sys::encryptBlob(sys::CA_AES128, options_.password, options_.password_length, plain.data(),
                         plain.size(), blob.data(), blob.size());
    std::memset(plain.data(), 0, plain.size());
    if (result.status != sys::kCryptSuccess) {
        return false;
    }
    return ar_.writeData(tag, blob.data(), static_cast<uint32_t>(result.length), io::kArchiveRaw);
}

void CaProjectWriter::writeView(const CaProjectView& view) {
    if (view.pose.kind != CaProjectViewPose::KindNone) {
        check(ar_.beginContainer(kCaPfPose, 1));
        check(ar_.writeValue(kCaPfPoseKind, view.pose.kind));
        if (view.pose.kind == CaProjectViewPose::KindReference) {
            check(ar_.writeData(kCaPfPoseOrientation, view.pose.orientation, 12, io::kArchiveRaw));
            check(ar_.writeData(kCaPfPosePosition, view.pose.position, 12, io::kArchiveRaw));
            check(ar_.writeInteger(kCaPfPosePreset, view.pose.preset));
        }
        check(ar_.endContainer());
    }
    if (!compact()) {
        check(ar_.beginContainer(kCaPfSnapshots, static_cast<uint32_t>(view.snapshots.size())));
        for (const CaProjectSnapshot& snapshot : view.snapshots) {
            if (!writeSideFile(kCaPfSnapshotImage, snapshot.image_path) ||
                !writeSideFile(kCaPfSnapshotThumbnail, snapshot.thumbnail_path)) {
                // A project saved without one of its pictures would lose it for good.
                caPfLog("Snapshot file of a calibration view cannot be read; the project is not saved");
                check(false);
                break;
            }
            writeSensor(snapshot.sensor);
        }
        check(ar_.endContainer());
    }
    check(ar_.beginContainer(kCaPfScenario, 1));
    check(ar_.writeValue(kCaPfScenarioKind, view.scenario));
    check(ar_.writeValue(kCaPfScenarioRange, view.scenario_range));
    check(ar_.writeValue(kCaPfScenarioOption, view.scenario_option));
    check(ar_.endContainer());

    check(ar_.beginContainer(kCaPfDistortion, 1));
    check(ar_.beginContainer(kCaPfDistortionLines, static_cast<uint32_t>(view.distortion_lines.size())));
    for (const CaPolyline& line : view.distortion_lines) {
        const uint32_t count = std::min(line.pointCount, kCaPolylinePointCapacity);
        check(ar_.writeDataWithExtra(kCaPfDistortionLine, count, line.points, count * kCaPfPointBytes,
                                     io::kArchiveRaw));
    }
    check(ar_.endContainer());
    writeKnown(kCaPfDistortionMode, view.distortion_mode);
    check(ar_.endContainer());

    check(ar_.beginContainer(kCaPfPerspective, 1));
    check(ar_.beginContainer(kCaPfAngles, static_cast<uint32_t>(view.angles.size())));
    for (const CaAngleElement& a : view.angles) {
        const float v[7] = {a.x0, a.y0, a.x1, a.y1, a.x2, a.y2, a.angle};
        check(ar_.writeData(kCaPfAngle, v, sizeof v, io::kArchiveRaw));
    }
    check(ar_.endContainer());
    writeLines(kCaPfVerticals, kCaPfVertical, view.vertical_lines);
    writeLines(kCaPfVerticalsB, kCaPfVerticalB, view.vertical_lines_b);
    writeLines(kCaPfGroundLines, kCaPfGroundLine, view.ground_lines);
    writeKnown(kCaPfHeight, view.height);
    writeKnown(kCaPfTilt, view.tilt);
    writeKnown(kCaPfRoll, view.roll);
    writeKnown(kCaPfFocalLength, view.focal_length);
    if (!compact()) {
        const CaKernelParameterSnapshot& v = view.verification;
        check(ar_.beginContainer(kCaPfVerification, 1));
        CaCalibrationParams params{v.principalPointX,
                                   v.principalPointY,
                                   v.fovTangentX,
                                   v.aspect,
                                   v.k1,
                                   v.k2,
                                   v.height,
                                   v.tilt,
                                   v.roll};
        writeParams(kCaPfFinishParams, params);
        const uint32_t count = std::min(v.positionCount, kCaVerificationCapacity);
        check(ar_.writeDataWithExtra(kCaPfPositions, count, v.positions, count * kCaPfPositionBytes,
                                     io::kArchiveRaw));
        check(ar_.endContainer());
    }
    check(ar_.endContainer());
}

bool CaProjectWriter::write(const CaProjectData& data) {
    check(ar_.beginContainer(kCaPfProject, 1));
    check(ar_.beginContainer(kCaPfInfo, 1));
    check(ar_.writeData(kCaPfName, data.info.name.data(), static_cast<uint32_t>(data.info.name.size() * 2),
                        io::kArchiveWideString));
    if (!data.info.views.empty()) {
        writeDescriptor(data.info.views[0]);
    }
    if (data.info.views.size() >= 2) {
        check(ar_.beginContainer(kCaPfDescriptors, static_cast<uint32_t>(data.info.views.size() - 1)));
        for (size_t i = 1; i < data.info.views.size(); ++i) {
            ar_.beginBlock();
            writeDescriptor(data.info.views[i]);
            ar_.endBlock();
        }
        check(ar_.endContainer());
    }
    check(ar_.endContainer());
    check(ar_.writeData(kCaPfUuid, &data.uuid, sizeof data.uuid, io::kArchiveRaw));
    check(ar_.beginContainer(kCaPfSource, 1));
    if (!compact()) {
        check(ar_.writeValue(kCaPfSourceType, data.source_type));
        if (data.source_type == CaProjectData::SourceCamera) {
            check(ar_.writeStringType8(kCaPfSourceLocation, data.source_location.c_str()));
            check(ar_.writeInteger(kCaPfSourceInput, data.source_input));
            check(ar_.writeData(kCaPfSourceMac, data.source_mac, 6, io::kArchiveRaw));
        } else if (data.source_type == CaProjectData::SourceStillImage) {
            if (!writeSideFile(kCaPfSourceImage, data.source_location)) {
                caPfLog("Still image of the calibration project cannot be read; the project is not saved");
                return false;
            }
        } else {
            caPfLog("Unsupported image source");
            return false;
        }
        static const uint8_t kNoPortal[6] = {};
        if (std::memcmp(data.portal_device_id, kNoPortal, 6) != 0) {
            check(ar_.beginContainer(kCaPfPortal, 1));
            check(ar_.writeData(kCaPfPortalId, data.portal_device_id, 6, io::kArchiveRaw));
            check(ar_.endContainer());
        }
    }
    if (!data.views.empty()) {
        writeView(data.views[0]);
    }
    if (data.views.size() >= 2) {
        check(ar_.beginContainer(kCaPfViews, static_cast<uint32_t>(data.views.size() - 1)));
        for (size_t i = 1; i < data.views.size() && ok_; ++i) {
            ar_.beginBlock();
            writeView(data.views[i]);
            ar_.endBlock();
        }
        check(ar_.endContainer());
    }
    check(ar_.endContainer());
    check(ar_.endContainer());
    return ok_;
}

} // namespace

bool writeCalProject(const CaProjectData& data, io::IReadWriteStream* stream,
                     const CaProjectSaveOptions& options) {
    uint8_t header[kCaProjectHeaderSizeV2] = {};
    utils::storeLe64(header, kCaProjectMagic1);
    utils::storeLe64(header + 8, kCaProjectMagic2);
    utils::storeLe32(header + 16, kCaProjectFileVersion);
    std::memcpy(header + 20, "ccal", 4);
    utils::storeLe32(header + 28, kCaProjectHeaderSizeV2);
    utils::storeLe32(header + 32, options.password != nullptr ? 1 : 0);
    if (stream->write(header, sizeof header) != sizeof header) {
        return false;
    }
    CaProjectWriter writer(stream, options);
    return writer.write(data);
}

void CaProjectPassword::assign(const void* bytes, uint32_t length) {
    KV_ASSERT_OWNER_THREAD(thread_);
    clear();
    length_ = std::min(length, kCapacity);
    if (length_ != 0) {
        std::memcpy(bytes_, bytes, length_);
    }
}

void CaProjectPassword::clear() {
    KV_ASSERT_OWNER_THREAD(thread_);
    // Through a volatile pointer, so that the wipe of a buffer about to die is not left out.
    volatile uint8_t* p = bytes_;
    for (uint32_t i = 0; i < kCapacity; ++i) {
        p[i] = 0;
    }
    length_ = 0;
}

bool saveCalProjectFile(io::IOManager* ioManager, const char* path, const CaProjectData& data, uint32_t mode,
                        CaProjectPassword* password) {
    CaProjectSaveOptions options;
    options.mode = mode;
    if (password != nullptr && !password->empty()) {
        options.password = password->data();
        options.password_length = password->length();
    }
    bool saved = false;
    {
        io::AtomicFileRWStream stream(ioManager, path, "wb");
        // Without close() the stream discards what it wrote and the previous file stays.
        saved = stream.isOpen() && writeCalProject(data, &stream, options) && stream.close();
    }
    if (password != nullptr) {
        password->clear();
    }
    return saved;
}
