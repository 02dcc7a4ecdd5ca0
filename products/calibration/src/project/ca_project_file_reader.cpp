#include "project/ca_project_file.h"

#include "project/ca_project_file_format.h"

#include "io/file.h"
#include "io/stream.h"
#include "io/tagged_unarchiver.h"
#include "sys/encrypted_blob.h"
#include "utils/byte_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace ca_project_file;

namespace {

// The saved six values of an orientation reading (its tolerances are not saved).
void caPfSetOrientation(CaOrientationReading* reading, const float v[6]) {
    reading->values[0] = v[0];
    reading->values[1] = v[1];
    reading->values[2] = v[2];
    reading->tilt = v[3];
    reading->roll = v[4];
    reading->rollReference = v[5];
}

enum class CaPfRead { Missing, Ok, Damaged };

class CaProjectReader {
public:
    CaProjectReader(io::IReadStream* stream, const char* dir, const uint8_t* password,
                    uint32_t passwordLength)
        : ar_(stream), dir_(dir), password_(password), passwordLength_(passwordLength) {}

    // False for damage; `*sideFilesOk` false when a snapshot's side file could not be extracted.
    bool readView(CaProjectView* view, bool* sideFilesOk);
    bool readDescriptor(CaProjectViewInfo* info);
    bool readName(std::u16string* name);
    bool readInfo(CaProjectDataInfo* info);
    bool extractSideFile(uint32_t tag, const std::string& path, bool next);
    CaPfRead fixed(uint32_t tag, void* out, uint32_t size);
    CaPfRead text8(uint32_t tag, std::string* out, uint32_t maxLength);
    // Enters a container holding `count` entries of at least `minBytes` each; false when absent or the
    // count is over `cap` or more than its bytes can hold (`*damaged` tells the two apart).
    bool enterList(uint32_t tag, uint32_t cap, uint32_t minBytes, uint32_t* count, bool* damaged);

    io::TaggedUnarchiver& archive() { return ar_; }
    void setProjectUuid(const sys::uuid_t& uuid) { projectUuid_ = uuid; }
    // Side files of a file that says they are encrypted cannot be taken without a password.
    void setLocked(bool locked) { locked_ = locked; }

private:
    bool readParams(CaCalibrationParams* params);
    bool readKnown(uint32_t tag, CaKnownParam* param);
    bool readSensor(CaFrameSensorData* sensor);
    bool readLines(uint32_t containerTag, uint32_t recordTag, std::vector<CaLineElement>* lines);
    bool readAngles(std::vector<CaAngleElement>* angles);
    bool readPolylines(std::vector<CaPolyline>* lines);
    bool readVerification(CaKernelParameterSnapshot* v);
    // The next record with the tag in the current container, whatever its type, payload (after an extra
    // word) into `out`.
    CaPfRead nextRecord(uint32_t tag, std::vector<uint8_t>* out, uint32_t* extra, uint32_t maxSize);

    io::TaggedUnarchiver ar_;
    const char* dir_;
    const uint8_t* password_;
    uint32_t passwordLength_;
    sys::uuid_t projectUuid_{};
    bool locked_ = false;
};

CaPfRead CaProjectReader::fixed(uint32_t tag, void* out, uint32_t size) {
    io::TaggedUnarchiver::RecordHeader header;
    if (!ar_.findTag(tag, &header)) {
        return ar_.damaged() ? CaPfRead::Damaged : CaPfRead::Missing;
    }
    const uint8_t type = header.type;
    if ((type & (io::kArchiveExtraWordBit | io::kArchiveCompressedBit)) != 0 ||
        (type & io::kArchiveTypeMask) == io::kArchiveContainer || header.size != size) {
        return CaPfRead::Damaged;
    }
    return ar_.readPayload(out, size, 0) == size ? CaPfRead::Ok : CaPfRead::Damaged;
}

CaPfRead CaProjectReader::nextRecord(uint32_t tag, std::vector<uint8_t>* out, uint32_t* extra,
                                     uint32_t maxSize) {
    io::TaggedUnarchiver::RecordHeader header;
    if (!ar_.findNextTag(tag, &header)) {
        return ar_.damaged() ? CaPfRead::Damaged : CaPfRead::Missing;
    }
    uint32_t size = header.size;
    *extra = 0;
    if ((header.type & io::kArchiveCompressedBit) != 0 ||
        (header.type & io::kArchiveTypeMask) == io::kArchiveContainer) {
        return CaPfRead::Damaged;
    }
    if ((header.type & io::kArchiveExtraWordBit) != 0) {
        uint8_t word[4];
        if (size < 4 || ar_.readPayload(word, 4, 0) != 4) {
            return CaPfRead::Damaged;
        }
        *extra = utils::loadLe32(word);
        size -= 4;
    }
    if (size > maxSize) {
        return CaPfRead::Damaged;
    }
    out->resize(size);
    if (size != 0 && ar_.readPayload(out->data(), size, 0) != size) {
        return CaPfRead::Damaged;
    }
    return CaPfRead::Ok;
}

CaPfRead CaProjectReader::text8(uint32_t tag, std::string* out, uint32_t maxLength) {
    io::TaggedUnarchiver::RecordHeader header;
    if (!ar_.findTag(tag, &header)) {
        return ar_.damaged() ? CaPfRead::Damaged : CaPfRead::Missing;
    }
    if (header.type != io::kArchiveString8) {
        return CaPfRead::Missing;
    }
    const uint32_t keep = std::min(header.size, maxLength);
    std::string text(keep, '\0');
    if (keep != 0 && ar_.readPayload(text.data(), keep, 0) != keep) {
        return CaPfRead::Damaged;
    }
    text.resize(std::strlen(text.c_str()));
    *out = std::move(text);
    return CaPfRead::Ok;
}

bool CaProjectReader::enterList(uint32_t tag, uint32_t cap, uint32_t minBytes, uint32_t* count,
                                bool* damaged) {
    *damaged = false;
    *count = 0;
    io::TaggedUnarchiver::RecordHeader header;
    if (!ar_.findTag(tag, &header)) {
        *damaged = ar_.damaged();
        return false;
    }
    if (!ar_.enterContainer(header, count)) {
        *damaged = true;
        return false;
    }
    const io::TaggedUnarchiver::Frame* frame = ar_.currentFrame();
    const uint64_t content = frame->end - frame->start;
    if (*count > cap || uint64_t{*count} * minBytes > content) {
        ar_.endContainer();
        *damaged = true;
        return false;
    }
    return true;
}

bool CaProjectReader::readParams(CaCalibrationParams* params) {
    for (uint32_t i = 0; i < 9; ++i) {
        float value = 0;
        const CaPfRead r = fixed(kCaPfParamTags[i], &value, 4);
        if (r == CaPfRead::Damaged) {
            return false;
        }
        if (r == CaPfRead::Missing) {
            break;
        }
        *caPfParamSlot(*params, i) = value;
    }
    return true;
}

bool CaProjectReader::readKnown(uint32_t tag, CaKnownParam* param) {
    uint8_t bytes[8];
    const CaPfRead r = fixed(tag, bytes, sizeof bytes);
    if (r != CaPfRead::Ok) {
        return r == CaPfRead::Missing;
    }
    const uint32_t code = utils::loadLe32(bytes);
    if (code == 1) {
        param->mode = 0;
    } else if (code == 2) {
        param->mode = 1;
    } else if (code == 3) {
        param->mode = 2;
        std::memcpy(&param->value, bytes + 4, 4);
    }
    return true;
}

bool CaProjectReader::readDescriptor(CaProjectViewInfo* info) {
    if (fixed(kCaPfComplete, &info->complete, 4) == CaPfRead::Damaged ||
        fixed(kCaPfResultHash, &info->result_hash, 8) == CaPfRead::Damaged ||
        fixed(kCaPfUploadedHash, &info->uploaded_hash, 8) == CaPfRead::Damaged) {
        return false;
    }
    const uint32_t tags[2] = {kCaPfResultParams, kCaPfFinishParams};
    CaCalibrationParams* sets[2] = {&info->result_params, &info->finish_params};
    for (int i = 0; i < 2; ++i) {
        if (ar_.beginSingleContainer(tags[i])) {
            const bool read = readParams(sets[i]);
            ar_.endContainer();
            if (!read) {
                return false;
            }
        } else if (ar_.damaged()) {
            return false;
        }
    }
    return true;
}

bool CaProjectReader::readName(std::u16string* name) {
    io::TaggedUnarchiver::RecordHeader header;
    if (!ar_.findTag(kCaPfName, &header)) {
        return !ar_.damaged();
    }
    if (header.type != io::kArchiveWideString) {
        return true;
    }
    if (header.size % 2 != 0) {
        return false;
    }
    std::vector<uint8_t> bytes(header.size);
    if (header.size != 0 && ar_.readPayload(bytes.data(), header.size, 0) != header.size) {
        return false;
    }
    std::u16string text(header.size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    *name = std::move(text);
    return true;
}

bool CaProjectReader::readInfo(CaProjectDataInfo* info) {
    info->views.assign(1, CaProjectViewInfo{});
    if (!ar_.beginSingleContainer(kCaPfInfo)) {
        return !ar_.damaged();
    }
    bool ok = readName(&info->name) && readDescriptor(&info->views[0]);
    uint32_t count = 0;
    bool damaged = false;
    if (ok &&
        enterList(kCaPfDescriptors, kCaProjectMaxViews - 1, io::kArchiveHeaderSize + 4, &count, &damaged)) {
        for (uint32_t i = 0; i < count && ok; ++i) {
            CaProjectViewInfo descriptor;
            ok = ar_.beginBlock();
            if (ok) {
                ok = readDescriptor(&descriptor);
                ar_.endBlock();
            }
            info->views.push_back(descriptor);
        }
        ar_.endContainer();
    }
    ar_.endContainer();
    return ok && !damaged;
}

bool CaProjectReader::extractSideFile(uint32_t tag, const std::string& path, bool next) {
    io::TaggedUnarchiver::RecordHeader header;
    const bool found = next ? ar_.findNextTag(tag, &header) : ar_.findTag(tag, &header);
    if (!found || locked_ || header.type != io::kArchiveRaw) {
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(io::fileOpen(path.c_str(), "wb"), &std::fclose);
    if (file == nullptr) {
        return false;
    }
    if (password_ == nullptr) {
        std::vector<uint8_t> chunk(std::min<uint32_t>(header.size, kCaPfCopyChunk));
        for (uint32_t left = header.size; left != 0;) {
            const uint32_t step = std::min<uint32_t>(left, kCaPfCopyChunk);
            if (ar_.readPayload(chunk.data(), step, 0) != step ||
                std::fwrite(chunk.data(), 1, step, file.get()) != step) {
                return false;
            }
            left -= step;
        }
        return std::fflush(file.get()) == 0;
    }
    std::vector<uint8_t> blob(header.size);
    if (header.size < sys::kEncryptedBlobHeaderSize ||
        ar_.readPayload(blob.data(), header.size, 0) != header.size) {
        return false;
    }
    std::vector<uint8_t> plain(blob.size() - sys::kEncryptedBlobHeaderSize);
    const sys::CryptResult result = sys::decryptBlob(sys::CA_AES128, password_, passwordLength_, blob.data(),
                                                     blob.size(), plain.data(), plain.size());
    bool ok =
        result.status == sys::kCryptSuccess &&
        (result.length == 0 || std::fwrite(plain.data(), 1, result.length, file.get()) == result.length) &&
        std::fflush(file.get()) == 0;
    std::memset(plain.data(), 0, plain.size());
    return ok;
}

bool CaProjectReader::readSensor(CaFrameSensorData* s) {
    struct Group {
        uint32_t tag;
        uint32_t caps;
        uint32_t size;
    };
    static constexpr Group kGroups[] = {
        {0x2001, CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE, 8},
        {0x2002, CaFrameSensorData::CAPS_LENS, 12},
        {0x2003, CaFrameSensorData::CAPS_INPUT_FORMAT, 8},
        {0x2004, CaFrameSensorData::CAPS_IMAGE_WINDOW, 16},
        {0x2005, CaFrameSensorData::CAPS_DISTORTION, 12},
        {0x2007, CaFrameSensorData::CAPS_INCLINATION, 24},
        {0x2008, CaFrameSensorData::CAPS_INCLINATION2, 24},
        {0x2009, CaFrameSensorData::CAPS_HEAD_ORIENTATION, 12},
        {0x200A, CaFrameSensorData::CAPS_PTZ_RAW, 12},
    };
    for (const Group& g : kGroups) {
        float v[6] = {};
        const CaPfRead r = fixed(g.tag, v, g.size);
        if (r == CaPfRead::Damaged) {
            return false;
        }
        if (r == CaPfRead::Missing) {
            continue;
        }
        s->caps |= g.caps;
        switch (g.tag) {
        case 0x2001:
            std::memcpy(&s->effectiveSensorWidth, &v[0], 4);
            std::memcpy(&s->effectiveSensorHeight, &v[1], 4);
            break;
        case 0x2002:
            s->focalLength = v[0];
            s->sensorHeight = v[1];
            s->sensorWidth = v[2];
            break;
        case 0x2003:
            std::memcpy(s->inputFormat, v, 8);
            break;
        case 0x2004:
            std::memcpy(&s->imageWindow, v, 16);
            break;
        case 0x2005:
            s->k1 = v[0];
            s->k2 = v[1];
            s->distortionScale = v[2];
            break;
        case 0x2007:
            caPfSetOrientation(&s->orientation1, v);
            break;
        case 0x2008:
            caPfSetOrientation(&s->orientation2, v);
            break;
        case 0x2009:
            std::memcpy(s->headAngles, v, 12);
            break;
        default: {
            uint32_t raw[3];
            std::memcpy(raw, v, 12);
            s->ptzRaw[1] = raw[0];
            s->ptzRaw[2] = raw[1];
            s->ptzRaw[0] = raw[2];
            break;
        }
        }
    }
    std::vector<uint8_t> samples;
    uint32_t count = 0;
    io::TaggedUnarchiver::RecordHeader header;
    if (ar_.findTag(0x2006, &header)) {
        if ((header.type & io::kArchiveExtraWordBit) == 0 || header.size < 4) {
            return false;
        }
        uint8_t word[4];
        if (ar_.readPayload(word, 4, 0) != 4) {
            return false;
        }
        count = utils::loadLe32(word);
        if (count > kCaDistortionSampleCapacity || header.size - 4 != count * 8) {
            return false;
        }
        if (count != 0 && ar_.readPayload(s->distortionSamples, count * 8, 0) != count * 8) {
            return false;
        }
        s->distortionSampleCount = count;
        s->caps |= CaFrameSensorData::CAPS_DISTORTION_TABLE;
    } else if (ar_.damaged()) {
        return false;
    }
    return true;
}

bool CaProjectReader::readLines(uint32_t containerTag, uint32_t recordTag,
                                std::vector<CaLineElement>* lines) {
    uint32_t count = 0;
    bool damaged = false;
    if (!enterList(containerTag, kCaProjectMaxElements, io::kArchiveHeaderSize + kCaPfLineBytes, &count,
                   &damaged)) {
        return !damaged;
    }
    lines->assign(count, CaLineElement{});
    bool ok = true;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count && ok; ++i) {
        uint32_t extra = 0;
        const CaPfRead r = nextRecord(recordTag, &bytes, &extra, kCaPfLineBytes);
        if (r == CaPfRead::Missing) {
            break;
        }
        ok = r == CaPfRead::Ok && bytes.size() == kCaPfLineBytes;
        if (ok) {
            float v[5];
            std::memcpy(v, bytes.data(), sizeof v);
            CaLineElement& l = (*lines)[i];
            l.x0 = v[0];
            l.y0 = v[1];
            l.x1 = v[2];
            l.y1 = v[3];
            l.length = v[4];
        }
    }
    ar_.endContainer();
    return ok;
}

bool CaProjectReader::readAngles(std::vector<CaAngleElement>* angles) {
    uint32_t count = 0;
    bool damaged = false;
    if (!enterList(kCaPfAngles, kCaProjectMaxElements, io::kArchiveHeaderSize + kCaPfAngleBytes, &count,
                   &damaged)) {
        return !damaged;
    }
    angles->assign(count, CaAngleElement{});
    bool ok = true;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count && ok; ++i) {
        uint32_t extra = 0;
        const CaPfRead r = nextRecord(kCaPfAngle, &bytes, &extra, kCaPfAngleBytes);
        if (r == CaPfRead::Missing) {
            break;
        }
        ok = r == CaPfRead::Ok && bytes.size() == kCaPfAngleBytes;
        if (ok) {
            float v[7];
            std::memcpy(v, bytes.data(), sizeof v);
            CaAngleElement& a = (*angles)[i];
            a.x0 = v[0];
            a.y0 = v[1];
            a.x1 = v[2];
            a.y1 = v[3];
            a.x2 = v[4];
            a.y2 = v[5];
            a.angle = v[6];
        }
    }
    ar_.endContainer();
    return ok;
}

bool CaProjectReader::readPolylines(std::vector<CaPolyline>* lines) {
    uint32_t count = 0;
    bool damaged = false;
    if (!enterList(kCaPfDistortionLines, kCaProjectMaxPolylines, io::kArchiveHeaderSize + 4, &count,
                   &damaged)) {
        return !damaged;
    }
    lines->assign(count, CaPolyline{});
    bool ok = true;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < count && ok; ++i) {
        uint32_t points = 0;
        const CaPfRead r = nextRecord(kCaPfDistortionLine, &bytes, &points, 0x7fffffff);
        if (r == CaPfRead::Missing) {
            break;
        }
        ok = r == CaPfRead::Ok;
        // A line of more points than a line holds stays empty; a payload that disagrees with its count is
        // damage.
        if (ok && points <= kCaPolylinePointCapacity) {
            ok = bytes.size() == uint64_t{points} * kCaPfPointBytes;
            if (ok && points != 0) { // a line of no points has no payload to copy from
                std::memcpy((*lines)[i].points, bytes.data(), bytes.size());
                (*lines)[i].pointCount = points;
            }
        }
    }
    ar_.endContainer();
    return ok;
}

bool CaProjectReader::readVerification(CaKernelParameterSnapshot* v) {
    if (!ar_.beginSingleContainer(kCaPfVerification)) {
        return !ar_.damaged();
    }
    bool ok = true;
    bool complete = false;
    if (ar_.beginSingleContainer(kCaPfFinishParams)) {
        CaCalibrationParams params{v->principalPointX,
                                   v->principalPointY,
                                   v->fovTangentX,
                                   v->aspect,
                                   v->k1,
                                   v->k2,
                                   v->height,
                                   v->tilt,
                                   v->roll};
        complete = true;
        for (uint32_t i = 0; i < 9 && ok; ++i) {
            float value = 0;
            const CaPfRead r = fixed(kCaPfParamTags[i], &value, 4);
            ok = r != CaPfRead::Damaged;
            if (r != CaPfRead::Ok) {
                complete = false;
                break;
            }
            *caPfParamSlot(params, i) = value;
        }
        ar_.endContainer();
        v->principalPointX = params.ppx;
        v->principalPointY = params.ppy;
        v->fovTangentX = params.fov_x;
        v->aspect = params.aspect;
        v->k1 = params.k1;
        v->k2 = params.k2;
        v->height = params.height;
        v->tilt = params.tilt;
        v->roll = params.roll;
    } else {
        ok = !ar_.damaged();
    }
    if (ok && complete) {
        std::vector<uint8_t> bytes;
        uint32_t count = 0;
        io::TaggedUnarchiver::RecordHeader header;
        if (ar_.findTag(kCaPfPositions, &header)) {
            uint8_t word[4];
            ok = (header.type & io::kArchiveExtraWordBit) != 0 && header.size >= 4 &&
                 ar_.readPayload(word, 4, 0) == 4;
            if (ok) {
                count = utils::loadLe32(word);
                ok = count <= kCaVerificationCapacity && header.size - 4 == count * kCaPfPositionBytes;
            }
            if (ok && count != 0) {
                ok = ar_.readPayload(v->positions, count * kCaPfPositionBytes, 0) ==
                     count * kCaPfPositionBytes;
            }
            if (ok) {
                v->positionCount = count;
            }
        } else {
            ok = !ar_.damaged();
        }
    }
    ar_.endContainer();
    return ok;
}

bool CaProjectReader::readView(CaProjectView* view, bool* sideFilesOk) {
    *sideFilesOk = true;
    if (ar_.beginSingleContainer(kCaPfPose)) {
        bool ok = fixed(kCaPfPoseKind, &view->pose.kind, 4) != CaPfRead::Damaged;
        if (ok && view->pose.kind == CaProjectViewPose::KindReference) {
            ok = fixed(kCaPfPoseOrientation, view->pose.orientation, 12) != CaPfRead::Damaged &&
                 fixed(kCaPfPosePosition, view->pose.position, 12) != CaPfRead::Damaged &&
                 fixed(kCaPfPosePreset, &view->pose.preset, 4) != CaPfRead::Damaged;
        }
        ar_.endContainer();
        if (!ok) {
            return false;
        }
    } else if (ar_.damaged()) {
        return false;
    }
    sys::generateUUID(&view->view_uuid);

    uint32_t count = 0;
    bool damaged = false;
    if (enterList(kCaPfSnapshots, kCaProjectMaxSnapshots, 3 * io::kArchiveHeaderSize, &count, &damaged)) {
        char projectUuid[sys::kUUIDTextSize];
        char viewUuid[sys::kUUIDTextSize];
        sys::formatUUID(projectUuid, projectUuid_, 1);
        sys::formatUUID(viewUuid, view->view_uuid, 1);
        view->snapshots.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string stem = std::string(dir_ != nullptr ? dir_ : "") + "/" + projectUuid + "_" +
                                     viewUuid + std::to_string(i);
            view->snapshots[i].image_path = stem + ".snapshot.jpg";
            view->snapshots[i].thumbnail_path = stem + ".snapshot_thumbnail.jpg";
        }
        for (uint32_t i = 0; i < count && *sideFilesOk; ++i) {
            CaProjectSnapshot& snapshot = view->snapshots[i];
            *sideFilesOk = dir_ != nullptr &&
                           extractSideFile(kCaPfSnapshotImage, snapshot.image_path, true) &&
                           extractSideFile(kCaPfSnapshotThumbnail, snapshot.thumbnail_path, true);
            if (*sideFilesOk) {
                io::TaggedUnarchiver::RecordHeader header;
                uint32_t entries = 0;
                if (!ar_.findNextTag(kCaPfSnapshotSensor, &header) || !ar_.enterContainer(header, &entries)) {
                    damaged = true;
                    break;
                }
                const bool read = readSensor(&snapshot.sensor);
                ar_.endContainer();
                if (!read) {
                    damaged = true;
                    break;
                }
            }
        }
        ar_.endContainer();
        if (damaged) {
            return false;
        }
        if (!*sideFilesOk) {
            // The view ends here; no snapshot of it points at a file that was not extracted.
            view->snapshots.clear();
            return true;
        }
    } else if (damaged) {
        return false;
    }

    if (ar_.beginSingleContainer(kCaPfScenario)) {
        const bool ok = fixed(kCaPfScenarioKind, &view->scenario, 4) != CaPfRead::Damaged &&
                        fixed(kCaPfScenarioRange, &view->scenario_range, 4) != CaPfRead::Damaged &&
                        fixed(kCaPfScenarioOption, &view->scenario_option, 4) != CaPfRead::Damaged;
        ar_.endContainer();
        if (!ok) {
            return false;
        }
    } else if (ar_.damaged()) {
        return false;
    }

    if (ar_.beginSingleContainer(kCaPfDistortion)) {
        const bool ok =
            readPolylines(&view->distortion_lines) && readKnown(kCaPfDistortionMode, &view->distortion_mode);
        ar_.endContainer();
        if (!ok) {
            return false;
        }
    } else if (ar_.damaged()) {
        return false;
    }

    if (!ar_.beginSingleContainer(kCaPfPerspective)) {
        return !ar_.damaged();
    }
    const bool ok = readAngles(&view->angles) &&
                    readLines(kCaPfVerticals, kCaPfVertical, &view->vertical_lines) &&
                    readLines(kCaPfVerticalsB, kCaPfVerticalB, &view->vertical_lines_b) &&
                    readLines(kCaPfGroundLines, kCaPfGroundLine, &view->ground_lines) &&
                    readKnown(kCaPfHeight, &view->height) && readKnown(kCaPfTilt, &view->tilt) &&
                    readKnown(kCaPfRoll, &view->roll) && readKnown(kCaPfFocalLength, &view->focal_length) &&
                    readVerification(&view->verification);
    ar_.endContainer();
    return ok;
}

struct CaPfHeader {
    uint32_t version = 0;
    uint32_t archiveOffset = 0;
    uint32_t encrypted = 0;
};

// Reads the header at the stream's position p and leaves the stream at p + archive offset.
bool caPfReadHeader(io::IReadStream* stream, CaPfHeader* header) {
    const uint64_t start = stream->tell();
    uint8_t bytes[kCaProjectHeaderSizeV2] = {};
    if (stream->read(bytes, kCaProjectHeaderSizeV1) != kCaProjectHeaderSizeV1 ||
        utils::loadLe64(bytes) != kCaProjectMagic1 || utils::loadLe64(bytes + 8) != kCaProjectMagic2) {
        return false;
    }
    header->version = utils::loadLe32(bytes + 16);
    header->archiveOffset = utils::loadLe32(bytes + 28);
    uint32_t headerSize = kCaProjectHeaderSizeV1;
    if (header->version >= 2) {
        if (!stream->seek(static_cast<int64_t>(start), io::kSeekSet) ||
            stream->read(bytes, kCaProjectHeaderSizeV2) != kCaProjectHeaderSizeV2) {
            return false;
        }
        header->encrypted = utils::loadLe32(bytes + 32);
        headerSize = kCaProjectHeaderSizeV2;
    }
    // An archive inside the header would be read as records from the header's own bytes.
    if (header->archiveOffset < headerSize) {
        return false;
    }
    return stream->seek(static_cast<int64_t>(start + header->archiveOffset), io::kSeekSet);
}

} // namespace

bool readCalProject(CaProjectData* data, const char* dir, io::IReadStream* stream,
                    const CaProjectSaveOptions& options) {
    CaPfHeader header;
    if (!caPfReadHeader(stream, &header)) {
        return false;
    }
    const bool usePassword = header.version >= 2 && header.encrypted != 0 && options.password != nullptr;
    CaProjectReader reader(stream, dir, usePassword ? options.password : nullptr,
                           usePassword ? options.password_length : 0);
    reader.setLocked(header.version >= 2 && header.encrypted != 0 && options.password == nullptr);
    io::TaggedUnarchiver& ar = reader.archive();
    if (!ar.beginSingleContainer(kCaPfProject)) {
        return !ar.damaged();
    }
    CaProjectData read = *data;
    bool ok =
        reader.readInfo(&read.info) && reader.fixed(kCaPfUuid, &read.uuid, sizeof read.uuid) == CaPfRead::Ok;
    reader.setProjectUuid(read.uuid);
    if (ok && ar.beginSingleContainer(kCaPfSource)) {
        ok = reader.fixed(kCaPfSourceType, &read.source_type, 4) != CaPfRead::Damaged;
        if (ok && read.source_type == CaProjectData::SourceCamera) {
            std::memset(read.source_mac, 0, 6);
            ok = reader.text8(kCaPfSourceLocation, &read.source_location, 0xffffffffu) != CaPfRead::Damaged &&
                 reader.fixed(kCaPfSourceInput, &read.source_input, 2) != CaPfRead::Damaged &&
                 reader.fixed(kCaPfSourceMac, read.source_mac, 6) != CaPfRead::Damaged;
        } else if (ok && read.source_type == CaProjectData::SourceStillImage) {
            char uuid[sys::kUUIDTextSize];
            sys::formatUUID(uuid, read.uuid, 1);
            read.source_location = std::string(dir != nullptr ? dir : "") + "/" + uuid + ".image_source";
            ok = dir != nullptr && reader.extractSideFile(kCaPfSourceImage, read.source_location, false);
        }
        if (ok && ar.beginSingleContainer(kCaPfPortal)) {
            ok = reader.fixed(kCaPfPortalId, read.portal_device_id, 6) != CaPfRead::Damaged;
            ar.endContainer();
        } else if (ok) {
            ok = !ar.damaged();
        }
        read.views.assign(1, CaProjectView{});
        bool sideFilesOk = true;
        ok = ok && reader.readView(&read.views[0], &sideFilesOk);
        uint32_t count = 0;
        bool damaged = false;
        if (ok && reader.enterList(kCaPfViews, kCaProjectMaxViews - 1, io::kArchiveHeaderSize + 4, &count,
                                   &damaged)) {
            bool going = true;
            for (uint32_t i = 0; i < count; ++i) {
                read.views.emplace_back();
                if (!going) {
                    continue;
                }
                const bool block = ar.beginBlock();
                bool viewSideFilesOk = true;
                const bool viewRead = reader.readView(&read.views.back(), &viewSideFilesOk);
                if (block) {
                    ar.endBlock();
                }
                if (!viewRead) {
                    ok = false;
                    break;
                }
                // The views after a lost snapshot come back new rather than half read.
                going = viewSideFilesOk;
            }
            ar.endContainer();
        }
        ok = ok && !damaged;
        ar.endContainer();
    } else if (ok) {
        ok = !ar.damaged();
    }
    ar.endContainer();
    // One descriptor per view, whatever the file claims: callers index both with the same number.
    if (!read.views.empty()) {
        read.info.views.resize(read.views.size());
    }
    if (ok) {
        *data = std::move(read);
    }
    return ok;
}

bool readCalProjectInfo(CaProjectDataInfo* info, CaProjectInfo* summary, io::IReadStream* stream) {
    CaPfHeader header;
    if (!caPfReadHeader(stream, &header)) {
        return false;
    }
    CaProjectReader reader(stream, nullptr, nullptr, 0);
    io::TaggedUnarchiver& ar = reader.archive();
    if (!ar.beginSingleContainer(kCaPfProject)) {
        return !ar.damaged();
    }
    CaProjectDataInfo read;
    CaProjectInfo found;
    bool ok =
        reader.readInfo(&read) && reader.fixed(kCaPfUuid, &found.uuid, sizeof found.uuid) == CaPfRead::Ok;
    if (ok && summary != nullptr && ar.beginSingleContainer(kCaPfSource)) {
        ok = reader.fixed(kCaPfSourceType, &found.source_type, 4) != CaPfRead::Damaged;
        if (ok && found.source_type == CaProjectData::SourceCamera) {
            std::string address;
            ok = reader.text8(kCaPfSourceLocation, &address, sizeof found.address - 1) != CaPfRead::Damaged &&
                 reader.fixed(kCaPfSourceInput, &found.video_input, 2) != CaPfRead::Damaged &&
                 reader.fixed(kCaPfSourceMac, found.mac, 6) != CaPfRead::Damaged;
            std::memcpy(found.address, address.c_str(), address.size() + 1);
        }
        ar.endContainer();
    }
    ar.endContainer();
    if (!ok) {
        return false;
    }
    *info = std::move(read);
    if (summary != nullptr) {
        *summary = found;
    }
    return true;
}

bool openCalProjectFile(const char* path, const char* dir, CaProjectData* data, CaProjectPassword* password) {
    CaProjectSaveOptions options;
    if (password != nullptr && !password->empty()) {
        options.password = password->data();
        options.password_length = password->length();
    }
    bool read = false;
    std::FILE* file = io::fileOpen(path, "rb");
    if (file != nullptr) {
        io::FileRWStream stream(file, true);
        read = readCalProject(data, dir, &stream, options);
    }
    if (password != nullptr) {
        password->clear();
    }
    return read;
}
