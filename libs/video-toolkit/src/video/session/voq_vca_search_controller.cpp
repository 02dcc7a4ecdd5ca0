#include "video/session/voq_vca_search_controller.h"

#include "sys/clock.h"
#include "utils/assert.h"
#include "video/session/voq_client.h"

#include <algorithm>
#include <cstring>

namespace video {

namespace {

constexpr uint32_t kSearchResultRefusedWithCode = 240;
constexpr uint8_t kSearchErrorUnknown = 255;
constexpr uint8_t kSearchEntryDropped = 255;
constexpr uint32_t kSearchHeaderSize = 16;
constexpr uint32_t kSearchMomentMinimum = 8;
constexpr uint64_t kSearchTicksPerMillisecond = sys::kTime64Rate / 1000;
constexpr uint32_t kSearchTicksPerStep = 900;

const char* const kSearchStartedTask = "video::VoqVcaSearchController::onVoqForensicSearchStarted";
const char* const kSearchResultTask = "video::VoqVcaSearchController::onVoqForensicSearchResultMessage";

void freeResults(utils::IHeap* heap, ForensicSearchEventReport& report) {
    if (report.results != nullptr) {
        heap->dealloc(report.results);
        report.results = nullptr;
    }
}

ForensicSearchResult* allocateResults(utils::IHeap* heap, uint32_t count) {
    if (count == 0) {
        return nullptr;
    }
    void* memory =
        heap->allocate(uint64_t(count) * sizeof(ForensicSearchResult), alignof(ForensicSearchResult));
    return static_cast<ForensicSearchResult*>(memory);
}

// Format 0: 20-byte events, type 255 dropped; an entry that cannot be read whole ends the list.
uint32_t readSearchEvents(voqplus::VoqInputStream& in, uint8_t count, ForensicSearchResult* out) {
    uint32_t stored = 0;
    for (uint8_t i = 0; i < count; ++i) {
        uint32_t seconds = 0, duration = 0, id = 0;
        uint16_t milliseconds = 0;
        uint8_t type = 0, c = 0;
        uint8_t extra[4] = {};
        if (!(in.readULong(seconds) && in.readUShort(milliseconds) && in.readOctet(type) && in.readOctet(c) &&
              in.readULong(duration) && in.readULong(id) && in.read(extra, sizeof extra))) {
            break;
        }
        if (type == kSearchEntryDropped) {
            continue;
        }
        ForensicSearchResult& r = out[stored++];
        r = ForensicSearchResult{};
        r.start = uint64_t(seconds) * sys::kTime64Rate + uint64_t(milliseconds) * kSearchTicksPerMillisecond;
        r.end = r.start + uint64_t(duration) * kSearchTicksPerMillisecond;
        r.id = id;
        std::memcpy(r.extra, extra, sizeof extra);
        r.count = (c & 0x0F) != 0 ? (c & 0x0F) : 1;
        r.type = type;
    }
    return stored;
}

// Format 2: moments {u32 seconds, u16 milliseconds, u16 n, n bytes}, one second long each.
uint32_t readSearchMoments(voqplus::VoqInputStream& in, uint8_t count, ForensicSearchResult* out) {
    uint32_t stored = 0;
    for (uint8_t i = 0; i < count; ++i) {
        if (in.remaining() < kSearchMomentMinimum) {
            break;
        }
        uint32_t seconds = 0;
        uint16_t milliseconds = 0, skip = 0;
        in.readULong(seconds);
        in.readUShort(milliseconds);
        in.readUShort(skip);
        in.skip(std::min<size_t>(skip, in.remaining()));
        ForensicSearchResult& r = out[stored++];
        r = ForensicSearchResult{};
        r.start = uint64_t(seconds) * sys::kTime64Rate + uint64_t(milliseconds) * kSearchTicksPerMillisecond;
        r.end = r.start + sys::kTime64Rate;
        r.extra[2] = r.extra[3] = 0xFF;
    }
    return stored;
}

} // namespace

VoqVcaSearchController::VoqVcaSearchController(utils::IHeap* heap, sys::TaskQueueManaged* taskQueue,
                                               IVoqClient* protocol)
    : utils::HeapObject(heap), taskQueue_(taskQueue), protocol_(protocol) {
    running_.reserve(16);
    queued_.reserve(16);
}

VoqVcaSearchController::~VoqVcaSearchController() {
    protocol_->unsubscribe(this);
    protocol_->unregisterCallback(nullptr, this);
    if (taskQueue_ != nullptr) {
        taskQueue_->invalidateContext(this, releaseReport);
    }
}

void VoqVcaSearchController::setCallback(ForensicSearchCallback callback, void* user) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::ScopedLock lock(resultLock_);
    callback_ = callback;
    callbackData_ = user;
}

voqplus::VoqOutputStream VoqVcaSearchController::setupPayload(uint32_t start, uint32_t end, const char* text,
                                                              uint32_t kind) {
    const size_t length = text != nullptr ? std::min(std::strlen(text), kMaxSearchText) : 0;
    voqplus::VoqOutputStream out;
    out.writeULong(start);
    out.writeULong(end);
    out.writeULong(0);
    out.writeUShort(length != 0 ? uint16_t(length + 1) : 0);
    out.writeOctet(kind == 1 ? 4 : 1);
    out.writeOctet(0);
    out.writeOctet(0);
    out.writeOctet(0);
    out.writeUShort(0);
    if (length != 0) {
        out.write(text, length);
        out.writeOctet(0);
    }
    return out;
}

void VoqVcaSearchController::addSearch(uint32_t timeA, uint32_t timeB, const char* text, uint32_t kind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::ScopedLock lock(pendingLock_);
    const uint32_t start = std::min(timeA, timeB);
    const uint32_t end = std::max(timeA, timeB);
    running_.push_back({0, start, end});
    if (connectionState_ == CS_Connected) {
        sendSetup(start, end, text, kind);
        return;
    }
    Queued q;
    q.text = text != nullptr ? std::string(text, std::min(std::strlen(text), kMaxSearchText)) : std::string();
    q.start = start;
    q.end = end;
    q.kind = kind;
    queued_.push_back(std::move(q));
}

void VoqVcaSearchController::sendSetup(uint32_t start, uint32_t end, const char* text, uint32_t kind) {
    protocol_->sendLineRequest(0, kSearchSetupCode, setupPayload(start, end, text, kind), onSetupAnswer, this,
                               nullptr);
}

uint32_t VoqVcaSearchController::getSearchCount() {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::ScopedLock lock(pendingLock_);
    return uint32_t(running_.size());
}

void VoqVcaSearchController::cancelSearches() {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::ScopedLock lock(pendingLock_);
    for (const Running& r : running_) {
        voqplus::VoqOutputStream payload;
        payload.writeULong(r.id);
        protocol_->sendLineRequest(0, kSearchCancelCode, payload, nullptr, nullptr, nullptr);
    }
    running_.clear();
    queued_.clear();
}

void VoqVcaSearchController::onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) {
    sys::ScopedLock lock(pendingLock_);
    connectionState_ = state;
    if (info.mode != kSessionModeReplay) {
        return;
    }
    if (state == CS_Connecting) {
        forgetSentSearches();
        const uint32_t ids[] = {kSearchResultMessage};
        protocol_->subscribe(onResultMessage, this, ids, 1);
    } else if (state == CS_NotConnected) {
        forgetSentSearches();
        protocol_->unsubscribe(this);
    } else if (state == CS_Connected) {
        for (const Queued& q : queued_) {
            sendSetup(q.start, q.end, q.text.c_str(), q.kind);
        }
        queued_.clear();
    }
}

// Searches the camera was running are gone with the connection; those still waiting to be sent stay
// tracked, so that their reports find them once the connection is up.
void VoqVcaSearchController::forgetSentSearches() {
    running_.clear();
    for (const Queued& q : queued_) {
        running_.push_back({0, q.start, q.end});
    }
}

void VoqVcaSearchController::post(const ForensicSearchEventReport& report, const char* name) {
    if (taskQueue_ == nullptr) {
        return;
    }
    taskQueue_->dispatch(reportTask, this, &report, sizeof report, name);
}

void VoqVcaSearchController::onSetupAnswer(void* user, const voqplus::VoqHeader& header,
                                           voqplus::VoqInputStream& payload) {
    ForensicSearchEventReport report;
    if (header.result == 0) {
        uint32_t id = 0;
        if (payload.remaining() >= 4) {
            payload.readULong(id);
        }
        report.searchId = id;
        report.flags = kSearchStarted;
    } else {
        report.flags = kSearchFinished | kSearchValue;
        report.value = kSearchErrorUnknown;
        uint8_t code = 0;
        if (header.result == kSearchResultRefusedWithCode && payload.readOctet(code)) {
            report.value = code;
        }
    }
    static_cast<VoqVcaSearchController*>(user)->post(report, kSearchStartedTask);
}

bool VoqVcaSearchController::parseResultMessage(voqplus::VoqInputStream& in, utils::IHeap* heap,
                                                ForensicSearchEventReport& report) {
    if (in.remaining() < kSearchHeaderSize) {
        return false;
    }
    uint32_t id = 0, position = 0;
    uint16_t skipped = 0;
    uint8_t count = 0, finished = 0, steps = 0, format = 0;
    in.readULong(id);
    in.readUShort(skipped);
    in.readOctet(count);
    in.readOctet(finished);
    in.readULong(position);
    in.readOctet(steps);
    in.readOctet(format);
    in.readUShort(skipped);
    report = ForensicSearchEventReport{};
    report.searchId = id;
    if (format == 0 || format == 2) {
        report.results = allocateResults(heap, count);
        if (count != 0 && report.results == nullptr) {
            return false;
        }
        report.resultCount = format == 0 ? readSearchEvents(in, count, report.results)
                                         : readSearchMoments(in, count, report.results);
        report.flags = finished != 0 ? kSearchFinished : 0;
    } else if (format == 1) {
        uint8_t v = 0;
        if (!in.readOctet(v) || v < 1 || v > 8) {
            return false;
        }
        report.value = v;
        report.flags = kSearchValue;
    } else {
        return false;
    }
    report.position = position;
    report.duration = uint32_t(steps) * kSearchTicksPerStep;
    return true;
}

void VoqVcaSearchController::onResultMessage(void* user, const voqplus::VoqHeader& header,
                                             voqplus::VoqInputStream& payload) {
    auto* self = static_cast<VoqVcaSearchController*>(user);
    if (header.code != kSearchResultMessage || header.result != 0 ||
        header.sessionId != self->protocol_->getProtocolSessionId()) {
        return;
    }
    ForensicSearchEventReport report;
    if (parseResultMessage(payload, self->heap(), report)) {
        self->post(report, kSearchResultTask);
    } else {
        freeResults(self->heap(), report);
    }
}

void VoqVcaSearchController::reportTask(void* context, void* payload, uint64_t size) {
    KV_CHECK_MSG(size == sizeof(ForensicSearchEventReport), "Task Data Size mismatch");
    ForensicSearchEventReport report;
    std::memcpy(&report, payload, sizeof report);
    static_cast<VoqVcaSearchController*>(context)->deliver(report);
}

void VoqVcaSearchController::releaseReport(void* context, void* payload, uint64_t size) {
    if (size != sizeof(ForensicSearchEventReport)) {
        return;
    }
    ForensicSearchEventReport report;
    std::memcpy(&report, payload, sizeof report);
    freeResults(static_cast<VoqVcaSearchController*>(context)->heap(), report);
}

void VoqVcaSearchController::deliver(ForensicSearchEventReport& report) {
    {
        sys::ScopedLock lock(pendingLock_);
        if ((report.flags & kSearchStarted) != 0 && !running_.empty()) {
            running_.back().id = report.searchId;
        }
        auto it = std::find_if(running_.begin(), running_.end(),
                               [&](const Running& r) { return r.id == report.searchId; });
        if (it != running_.end()) {
            report.progress = report.position <= it->start || it->end <= it->start
                                  ? 0.0f
                                  : float(report.position - it->start) / float(it->end - it->start);
            if ((report.flags & kSearchFinished) != 0) {
                report.progress = 1.0f;
                running_.erase(it);
            }
        }
    }
    {
        sys::ScopedLock lock(resultLock_);
        if (callback_ != nullptr) {
            callback_(callbackData_, report);
        }
    }
    freeResults(heap(), report);
}

} // namespace video
