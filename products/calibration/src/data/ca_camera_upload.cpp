#include "data/ca_camera_upload.h"

#include "voqplus/client.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr uint32_t kCaUploadEditingTimeout = 15000;
constexpr uint32_t kCaUploadBlobCapacity = 16384;
constexpr uint32_t kCaUploadReadBackCapacity = 524288;
constexpr uint32_t kCaUploadNameUnits = 14;

void caUploadPutU16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

std::vector<uint8_t> caUploadU32(uint32_t v) {
    std::vector<uint8_t> b;
    caUploadPutU16(b, static_cast<uint16_t>(v >> 16));
    caUploadPutU16(b, static_cast<uint16_t>(v));
    return b;
}

void caUploadTrackingRequests(const CaCalibrationUploadRequest& r, std::vector<CaStateRequest>* out) {
    static constexpr uint8_t kModeOctets[] = {0, 2, 3, 5};
    if (r.trackingMode < 1 || r.trackingMode > 3) {
        return;
    }
    const uint32_t e = r.perProfile != 0 ? static_cast<uint32_t>(r.profileSlot) : 1u;
    out->push_back({kCaStartConfigEditingWrite, 0, caUploadU32(e)});
    std::vector<uint8_t> tags;
    caUploadPutU16(tags, 70);
    caUploadPutU16(tags, 1);
    tags.push_back(kModeOctets[r.trackingMode]);
    out->push_back({kCaParameterTagsWrite, 0, tags});
    out->push_back({kCaStopConfigEditingWrite, 0, caUploadU32(e)});
    out->push_back({kCaViprocModeWrite, 0, {static_cast<uint8_t>(e)}});
}

} // namespace

CaCalibrationUploader::CaCalibrationUploader(CaImageSourceTicketList* tickets) : tickets_(tickets) {}

CaCalibrationUploader::~CaCalibrationUploader() {
    reset();
}

std::vector<CaStateRequest> CaCalibrationUploader::requestsFor(const CaCalibrationUploadRequest& r) {
    std::vector<CaStateRequest> out;
    const auto slot = static_cast<uint32_t>(r.profileSlot);
    if (r.perProfile != 0) {
        out.push_back({kCaStartConfigEditingWrite, 0, caUploadU32(slot)});
        out.push_back({kCaSceneWrite, 0, caUploadU32(static_cast<uint32_t>(r.presetIndex + 1))});
        std::vector<uint8_t> name;
        for (uint32_t i = 0; i < kCaUploadNameUnits && r.configName[i] != 0; ++i) {
            caUploadPutU16(name, static_cast<uint16_t>(r.configName[i]));
        }
        caUploadPutU16(name, 0);
        out.push_back({kCaConfigNameWrite, 0, name});
        out.push_back({kCaStopConfigEditingWrite, 0, caUploadU32(slot)});
    }
    video::CameraCalibrationPose pose = r.pose;
    if (r.perProfile == 0) {
        pose.angles[0] -= r.poseCorrection[0];
        pose.angles[1] -= r.poseCorrection[1];
    }
    std::vector<uint8_t> blob(kCaUploadBlobCapacity, 0);
    const uint32_t length =
        video::writeCameraCalibration(blob.data(), kCaUploadBlobCapacity, r.intrinsics, pose,
                                      r.perProfile != 0 ? r.profileSlot : -1, &r.privateData);
    blob.resize(length);
    out.push_back({kCaCalibrationWrite, 0, std::move(blob)});
    if (r.perProfile != 0) {
        out.push_back({kCaCalibrationRead, 0, {0, 0, 0, 0}});
        out.push_back({kCaCalibrationWrite, 0, {}});
    }
    caUploadTrackingRequests(r, &out);
    return out;
}

void CaCalibrationUploader::reset() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (client_ != nullptr) {
        client_->unregisterCallback(&CaCalibrationUploader::onAnswer, this);
        client_ = nullptr;
    }
    entries_.clear();
    next_ = 0;
    outstanding_ = 0;
    if (ticket_ != 0) {
        tickets_->remove(ticket_);
        ticket_ = 0;
    }
    result_ = 0;
    value_ = 0;
    readBack_.clear();
}

uint64_t CaCalibrationUploader::start(voqplus::VoqClient* client, uint16_t number,
                                      const CaCalibrationUploadRequest& request,
                                      const CaStoredCalibration* global) {
    KV_ASSERT_OWNER_THREAD(thread_);
    reset();
    CaCalibrationUploadRequest r = request;
    if (r.useCameraPosition != 0 && r.pose.positionKind == video::kCalibrationPositionNone &&
        global != nullptr && global->valid != 0) {
        const video::CameraCalibrationPose& g = global->pose;
        r.pose.positionKind = g.positionKind;
        r.pose.x = g.x;
        r.pose.y = g.y;
        r.pose.z = g.z;
        r.pose.latitude = g.latitude;
        r.pose.longitude = g.longitude;
        r.pose.altitude = g.altitude;
    }
    std::vector<CaStateRequest> requests = requestsFor(r);
    // A blob the writer refused (a value that is not a number or does not fit its field) is never sent: its
    // empty write would stand for the read-back and put something else into the camera.
    const auto blob = std::find_if(requests.begin(), requests.end(),
                                   [](const CaStateRequest& q) { return q.code == kCaCalibrationWrite; });
    if (blob == requests.end() || blob->payload.empty()) {
        return 0;
    }
    client_ = client;
    number_ = number;
    privateData_ = r.privateData;
    ticket_ = tickets_->create(9);
    if (ticket_ == 0) {
        return 0;
    }
    for (CaStateRequest& q : requests) {
        Entry e;
        e.timeout = q.code == kCaStartConfigEditingWrite ? kCaUploadEditingTimeout : 0;
        e.fromReadBack = q.code == kCaCalibrationWrite && q.payload.empty();
        e.request = std::move(q);
        entries_.push_back(std::move(e));
    }
    sendNext();
    return ticket_;
}

void CaCalibrationUploader::sendNext() {
    const int32_t index = next_.load();
    if (index >= static_cast<int32_t>(entries_.size())) {
        return;
    }
    ++outstanding_;
    Entry& e = entries_[static_cast<size_t>(index)];
    voqplus::VoqOutputStream payload;
    if (e.fromReadBack) {
        payload.write(readBack_.data(), readBack_.size());
    } else {
        payload.write(e.request.payload.data(), e.request.payload.size());
    }
    next_ = index + 1;
    client_->sendRequest(e.timeout, e.request.code, client_->getSessionId(), number_, payload,
                         &CaCalibrationUploader::onAnswer, this);
}

void CaCalibrationUploader::onAnswer(void* user, const voqplus::VoqHeader& header,
                                     voqplus::VoqInputStream& payload) {
    static_cast<CaCalibrationUploader*>(user)->answer(header, payload);
}

void CaCalibrationUploader::answer(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
    if (header.result != 0) {
        next_ = static_cast<int32_t>(entries_.size());
        result_ = 0;
        value_ = header.code == kCaStartConfigEditingWrite
                     ? kCaUploadEditingRefused
                     : static_cast<int64_t>((uint64_t{header.code & 0xFFFF} << 16 | (header.result & 0xFFFF))
                                            << 32);
    } else {
        if (header.code == kCaCalibrationRead) {
            // The camera's global blob, kept but with the new private data in place of its own.
            readBack_.assign(kCaUploadReadBackCapacity, 0);
            const uint32_t length =
                video::rewriteGlobalCalibration(payload.current(), static_cast<uint32_t>(payload.remaining()),
                                                readBack_.data(), kCaUploadReadBackCapacity, &privateData_);
            readBack_.resize(length);
        }
        if (next_.load() < static_cast<int32_t>(entries_.size())) {
            sendNext();
        } else {
            result_ = 1;
            value_ = 0;
        }
    }
    if (--outstanding_ == 0) {
        tickets_->finish(ticket_, result_, value_);
    }
}
