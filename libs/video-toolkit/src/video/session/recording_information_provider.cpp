#include "video/session/recording_information_provider.h"

#include "io/archiver.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "utils/assert.h"
#include "utils/four_cc.h"
#include "video/session/voq_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace video {

namespace {

constexpr uint32_t kRipsTag = utils::fourCC("rips");
constexpr uint32_t kRipsSize = 6352;
constexpr uint32_t kRipsEventMarker = 0xEEEEEEEE;
// A forward page holding only the live file, shorter than this, is the live file still growing.
constexpr uint32_t kRipsLiveFileSpan = 450000;
constexpr uint32_t kRipsLiveChunkSeconds = 30;
// Flags of a slice the live updates do not turn into additions.
constexpr uint32_t kRipsLiveFlagMask = 0xC0;
constexpr uint32_t kRipsLiveFlagSkip = 0x80;
// Alarm bits of a live file message for the event types 1, 2, 4 and 8.
constexpr uint32_t kRipsLiveAlarmMasks[4] = {0x8, 0x4, 0x20, 0x10000};

static_assert(sizeof(RecordingInformationProvider::SavedState) == kRipsSize);

struct RipsEntry {
    uint32_t time = 0;
    uint32_t state = 0;
    uint32_t extra1 = 0;
    uint16_t extra2 = 0;
};

bool readRipsEntry(voqplus::VoqInputStream& in, bool extended, RipsEntry& entry) {
    if (!extended) {
        return in.readULong(entry.time) && in.readULong(entry.state);
    }
    return in.readULong(entry.extra1) && in.readULong(entry.time) && in.readUShort(entry.extra2) &&
           in.skip(2) && in.readULong(entry.state);
}

// Turns the state changes of one event type (entries newest first) into intervals. An interval still open
// in the newest entry is not reported.
uint32_t collectRipsEvents(const RipsEntry* entries, uint32_t count, uint32_t bit, RecordingEvent* out,
                           uint32_t stored) {
    uint32_t last = 0;
    const RipsEntry* start = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const RipsEntry& e = entries[i];
        const bool set = (e.state & (1u << bit)) != 0;
        if (set && last != 0) {
            start = &e;
        }
        if (!set || i + 1 == count) {
            if (start != nullptr && stored < RecordingInformationProvider::kEventsPerAnswer) {
                out[stored++] = {start->time, last, 1u << bit, start->extra1, start->extra2};
            }
            start = nullptr;
            last = e.time;
        }
    }
    return stored;
}

// Newest end first; equal ends keep their order.
void sortRipsEvents(RecordingEvent* events, uint32_t count) {
    for (uint32_t pass = 0; pass + 1 < count; ++pass) {
        for (uint32_t i = 0; i + 1 < count - pass; ++i) {
            if (events[i].end < events[i + 1].end) {
                std::swap(events[i], events[i + 1]);
            }
        }
    }
}

voqplus::VoqOutputStream ripsWords(std::initializer_list<uint32_t> words) {
    voqplus::VoqOutputStream out;
    for (uint32_t w : words) {
        out.writeULong(w);
    }
    return out;
}

bool ripsScanIsSound(const RecordingInformationProvider::SliceScan& scan) {
    return scan.state <= RecordingInformationProvider::SS_Exhausted &&
           scan.sliceCount <= RecordingInformationProvider::kSlicesPerPage &&
           scan.eventOffset <= RecordingInformationProvider::kEventsPerAnswer &&
           scan.pendingEvents <= RecordingInformationProvider::kEventsPerAnswer - scan.eventOffset &&
           scan.requestState >= RecordingInformationProvider::RS_InFlight &&
           scan.requestState <= RecordingInformationProvider::RS_Ignore;
}

} // namespace

IRecordingInformationProvider* createRecordingInformationProvider(utils::IHeap* heap) {
    return utils::createHeapObject<RecordingInformationProvider>(heap);
}

RecordingInformationProvider::RecordingInformationProvider(utils::IHeap* heap)
    : IRecordingInformationProvider(heap) {
    std::memset(static_cast<void*>(&state_), 0, sizeof state_);
    state_ = SavedState{};
}

RecordingInformationProvider::~RecordingInformationProvider() {
    KV_CHECK_MSG(client_ == nullptr, "client_ == NULL");
    sliceCallback_ = nullptr;
}

void RecordingInformationProvider::setSliceCallback(RecordingSliceCallback callback, void* context) {
    sys::ScopedLock lock(lock_);
    sliceCallback_ = callback;
    sliceContext_ = context;
}

void RecordingInformationProvider::resetScan(SliceScan& scan) {
    const int32_t requestState = scan.requestState;
    std::memset(static_cast<void*>(&scan), 0, sizeof scan);
    scan = SliceScan{};
    scan.owner = this;
    scan.requestState = requestState;
}

void RecordingInformationProvider::attach(uint32_t timeout, IVoqClient* client, uint32_t flags) {
    static constexpr uint32_t kIds[] = {kFileInfoMessage, kReloadMessage};
    {
        sys::ScopedLock lock(lock_);
        attachLocked(timeout, client, flags);
    }
    // Subscribing takes the protocol's lock, whose holders reach this provider's lock through the client's
    // callbacks: never while holding it.
    client->subscribe(onMessage, this, kIds, 2);
}

void RecordingInformationProvider::attachLocked(uint32_t timeout, IVoqClient* client, uint32_t flags) {
    lastUpdate_ = 0;
    state_.reportsDelivered = 0;
    client_ = client;
    timeout_ = timeout;
    state_.flags = flags;
    seekTime_ = 0;
    currentScan_ = nullptr;
    liveRegistered_ = 0;
    resetScan(state_.backward);
    resetScan(state_.forward);
    state_.backward.requestState = RS_None;
    state_.forward.requestState = RS_None;
    state_.liveFileId = 0;
    state_.liveStart = 0;
    std::fill(std::begin(state_.trackers), std::end(state_.trackers), LiveTracker{});
    active_ = 0;
}

void RecordingInformationProvider::detach() {
    IVoqClient* client = nullptr;
    {
        sys::ScopedLock lock(lock_);
        client = client_;
        active_ = 0;
    }
    if (client == nullptr) {
        return;
    }
    // Unregistering waits for answers being handled, which take the lock.
    client->unregisterCallback(nullptr, this);
    client->unsubscribe(this);
    sys::ScopedLock lock(lock_);
    client_ = nullptr;
}

void RecordingInformationProvider::deactivate() {
    sys::ScopedLock lock(lock_);
    if (active_.load() == 0) {
        return;
    }
    state_.backward.requestState = RS_Ignore;
    state_.forward.requestState = RS_Ignore;
    active_ = 0;
}

void RecordingInformationProvider::reactivate() {
    uint32_t flags = 0;
    {
        sys::ScopedLock lock(lock_);
        flags = state_.flags;
    }
    activate(flags);
}

void RecordingInformationProvider::activate(uint32_t flags) {
    sys::ScopedLock lock(lock_);
    if (client_ == nullptr || client_->getProtocolSessionId() == 0 || active_.load() != 0) {
        return;
    }
    state_.flags = flags;
    state_.backward.owner = this;
    state_.forward.owner = this;
    state_.backward.requestState = RS_None;
    state_.forward.requestState = RS_None;
    currentScan_ = nullptr;
    liveRegistered_ = 0;
    active_ = 1;
}

void RecordingInformationProvider::setSuspended(bool suspended) {
    sys::ScopedLock lock(lock_);
    suspended_ = suspended ? 1 : 0;
}

void RecordingInformationProvider::setWindow(uint32_t start, uint32_t end) {
    sys::ScopedLock lock(lock_);
    windowStart_ = start;
    windowEnd_ = end;
}

void RecordingInformationProvider::setSeekTime(uint32_t time) {
    sys::ScopedLock lock(lock_);
    seekTime_ = time;
}

RecordingInformationProvider::SavedState RecordingInformationProvider::snapshot() {
    sys::ScopedLock lock(lock_);
    return state_;
}

void RecordingInformationProvider::update(uint64_t now) {
    if (active_.load() == 0) {
        return;
    }
    sys::ScopedLock lock(lock_);
    if (lastUpdate_ != 0 && now >= lastUpdate_ &&
        sys::ticksToMilliseconds(now - lastUpdate_) <= kUpdateIntervalMs) {
        return;
    }
    lastUpdate_ = now;
    if (client_ == nullptr || state_.backward.requestState == RS_InFlight ||
        state_.forward.requestState == RS_InFlight) {
        return;
    }
    SliceScan& back = state_.backward;
    SliceScan& fwd = state_.forward;
    if (back.responses == 1 && fwd.responses == 0 && back.maxEnd != 0) {
        resetScan(fwd);
        fwd.maxEnd = fwd.rangeFrom = back.maxEnd;
        fwd.rangeTo = 0;
    }
    if (applySeek()) {
        return;
    }
    step();
}

// A seek far from the loaded data restarts both scans around the sought time.
bool RecordingInformationProvider::applySeek() {
    const uint32_t seek = seekTime_;
    if (seek == 0) {
        return false;
    }
    seekTime_ = 0;
    SliceScan& back = state_.backward;
    SliceScan& fwd = state_.forward;
    uint32_t distance = 0;
    if (back.responses != 0) {
        if (back.state != SS_Exhausted && seek < back.minStart) {
            distance = back.minStart - seek;
        } else if (fwd.maxEnd != 0 && seek > fwd.maxEnd && seek < state_.liveEnd) {
            distance = seek - fwd.maxEnd;
        }
    }
    if (distance <= kSeekRestartSeconds) {
        return false;
    }
    resetScan(back);
    back.minStart = back.rangeTo = seek;
    resetScan(fwd);
    fwd.maxEnd = fwd.rangeFrom = seek;
    currentScan_ = nullptr;
    liveRegistered_ = 0;
    return true;
}

void RecordingInformationProvider::step() {
    SliceScan& back = state_.backward;
    SliceScan& fwd = state_.forward;
    const uint32_t backward = back.rangeTo > windowStart_ ? back.rangeTo - windowStart_ : 0;
    const uint32_t forward = windowEnd_ > fwd.rangeFrom ? windowEnd_ - fwd.rangeFrom : 0;
    const bool backOpen = back.state != SS_Exhausted;
    const bool fwdDone = fwd.state == SS_Exhausted;
    if (back.responses == 0 || (backOpen && (backward > forward || (fwdDone && backward > 0)))) {
        workOn(back);
        return;
    }
    if (forward == 0) {
        return;
    }
    if (!fwdDone) {
        workOn(fwd);
    } else if (currentScan_ != &fwd) {
        requestSlices(fwd);
    } else if (liveRegistered_ == 0) {
        registerLive();
    }
}

void RecordingInformationProvider::workOn(SliceScan& scan) {
    liveRegistered_ = 0;
    if (scan.state == SS_SlicesDue || suspended_ != 0) {
        requestSlices(scan);
        return;
    }
    if (!reportPending(scan, -1, 0, 0xFFFFFFFF, false)) {
        requestEvents(scan);
    }
}

void RecordingInformationProvider::requestSlices(SliceScan& scan) {
    scan.requestState = RS_InFlight;
    state_.fileIdAtRequest = state_.liveFileId;
    voqplus::VoqOutputStream payload;
    if (isForward(scan)) {
        payload = ripsWords({scan.maxEnd + 1, 0xFFFFFFFF, kSlicesPerPage, 0});
        scan.rangeFrom = scan.maxEnd + 1;
        scan.rangeTo = 0xFFFFFFFF;
    } else {
        payload = ripsWords({scan.minStart, 0, kSlicesPerPage, 0});
        scan.rangeFrom = 0;
        scan.rangeTo = scan.minStart;
    }
    if (client_->sendLineRequest(timeout_, kPartitionFileInfo, payload,
                                 onAnswer<&RecordingInformationProvider::takeSlices>, this, &scan) == 0) {
        scan.requestState = RS_None; // not sent: the next update tries again
    }
}

void RecordingInformationProvider::requestEvents(SliceScan& scan) {
    scan.requestState = RS_InFlight;
    voqplus::VoqOutputStream payload;
    payload.writeULong(scan.rangeTo);
    if ((state_.flags & kRecordingExtendedEvents) != 0) {
        payload.writeULong(kRipsEventMarker);
        if ((state_.flags & kRecordingEventBounds) != 0) {
            payload.writeULong(scan.rangeFrom);
        }
    }
    const uint32_t timeout = std::max(timeout_, kEventTimeoutMs);
    eventRequestMs_[isForward(scan) ? 1 : 0] = sys::eventTrace().isTracing() ? sys::EventTrace::nowMs() : 0;
    if (client_->sendLineRequest(timeout, kReplayEventInfo, payload,
                                 onAnswer<&RecordingInformationProvider::takeEvents>, this, &scan) == 0) {
        scan.requestState = RS_None;
    }
}

// Asks the device to report the file being recorded now; no answer is expected.
void RecordingInformationProvider::registerLive() {
    client_->sendLineRequest(timeout_, kPartitionFileInfo, ripsWords({0xFFFFFFFF, 0, 0, 0}), nullptr, nullptr,
                             nullptr);
    liveRegistered_ = 1;
}

// Answers are taken under the lock, unless they were marked to be dropped; an error answer, or one after
// the client was detached, only clears the in-flight mark (a later update asks again).
template<void (RecordingInformationProvider::*Take)(RecordingInformationProvider::SliceScan&,
                                                    voqplus::VoqInputStream&)>
void RecordingInformationProvider::onAnswer(void* user, const voqplus::VoqHeader& header,
                                            voqplus::VoqInputStream& payload) {
    auto* self = static_cast<RecordingInformationProvider*>(user);
    auto* scan = static_cast<SliceScan*>(header.tag);
    sys::ScopedLock lock(self->lock_);
    if (scan->requestState == RS_Ignore) {
        return;
    }
    if (header.result != 0 || self->client_ == nullptr) {
        self->traceEventAnswer(*scan, header.result, 0, 0);
        scan->requestState = RS_None;
        return;
    }
    (self->*Take)(*scan, payload);
}

void RecordingInformationProvider::traceEventAnswer(const SliceScan& scan, uint32_t status, uint32_t dropped,
                                                    uint32_t events) {
    // Only event requests leave a time; slice answers find none.
    uint64_t& sentMs = eventRequestMs_[isForward(scan) ? 1 : 0];
    if (sentMs == 0) {
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "EventInfo(%u) drop %u of %u", status, dropped, events);
    sys::eventTrace().writeEvent("Recordin Alarm Req", sentMs, sys::EventTrace::nowMs(), text);
    sentMs = 0;
}

void RecordingInformationProvider::takeSlices(SliceScan& scan, voqplus::VoqInputStream& payload) {
    const bool forward = isForward(scan);
    RecordingSlice page[kSlicesPerPage];
    uint32_t n = 0;
    while (n < kSlicesPerPage && payload.remaining() >= 16) {
        RecordingSlice& s = page[n++];
        payload.readULong(s.start);
        payload.readULong(s.end);
        payload.readULong(s.flags);
        payload.readULong(s.fileId);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const RecordingSlice& s = page[i];
        scan.slices[forward ? i : n - 1 - i] = s;
        if (s.start != 0 && s.start < scan.minStart) {
            scan.minStart = s.start;
        }
        scan.maxEnd = std::max(scan.maxEnd, s.end);
        if (s.end > state_.liveStart) {
            state_.liveFileId = s.fileId;
            state_.liveStart = state_.liveEnd = s.end;
        }
    }
    scan.sliceCount = n;
    if (sliceCallback_ != nullptr && n > 0) {
        RecordingSliceInfo info;
        info.kind = state_.reportsDelivered == 0 ? RSK_FirstPage : RSK_LaterPage;
        info.value = state_.backward.slicesDelivered + state_.forward.slicesDelivered;
        sliceCallback_(sliceContext_, scan.slices, n, info);
        scan.eventCallback = info.eventCallback;
        ++state_.reportsDelivered;
        if (info.keepGoing == 0) {
            active_ = 0;
        }
    }
    scan.requestState = RS_None;
    const bool growingLiveFile = (state_.flags & kRecordingEventBounds) == 0 && forward && n == 1 &&
                                 page[0].end - page[0].start < kRipsLiveFileSpan &&
                                 page[0].fileId == state_.fileIdAtRequest;
    if (growingLiveFile || n == 0) {
        scan.state = SS_Exhausted;
    } else if (scan.eventCallback != nullptr) {
        scan.state = SS_EventsDue;
    }
    scan.slicesDelivered += growingLiveFile ? 0 : n;
    if (forward) {
        scan.rangeTo = scan.maxEnd;
    } else {
        scan.rangeFrom = scan.minStart;
        if (scan.responses == 0) {
            scan.rangeTo = scan.maxEnd;
        }
    }
    ++scan.responses;
    currentScan_ = &scan;
}

void RecordingInformationProvider::takeEvents(SliceScan& scan, voqplus::VoqInputStream& payload) {
    scan.eventsDelivered += scan.pendingEvents;
    scan.pendingEvents = 0;
    scan.eventOffset = 0;
    const bool extended = (state_.flags & kRecordingExtendedEvents) != 0;
    const uint32_t entrySize = extended ? 16 : 8;
    const uint32_t payloadBytes = uint32_t(std::min<size_t>(payload.remaining(), 0xFFFFFFFFu));
    // Every event needs two entries; more than that many entries cannot add events.
    constexpr uint32_t kMaxEntries = 2 * kEventsPerAnswer * 4;
    const uint32_t count = std::min(payloadBytes / entrySize, kMaxEntries);
    auto* entries =
        static_cast<RipsEntry*>(heap()->allocate(sizeof(RipsEntry) * (count + 1), alignof(RipsEntry)));
    if (entries == nullptr) {
        scan.requestState = RS_None;
        return;
    }
    uint32_t minIdle = 0xFFFFFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        entries[i] = RipsEntry{};
        readRipsEntry(payload, extended, entries[i]);
        entries[i].state &= 0xFF;
        if (entries[i].state == 0) {
            minIdle = std::min(minIdle, entries[i].time);
        }
    }
    uint32_t stored = 0;
    for (uint32_t bit = 0; bit < 4; ++bit) {
        stored = collectRipsEvents(entries, count, bit, scan.events, stored);
    }
    heap()->dealloc(entries);
    sortRipsEvents(scan.events, stored);
    scan.pendingEvents = stored;
    const int64_t unused = int64_t(payloadBytes) - int64_t(2) * entrySize * stored;
    const uint32_t leftover = unused > 0 ? uint32_t(unused / entrySize) : 0;
    traceEventAnswer(scan, 0, leftover, stored);
    reportPending(scan, int32_t(stored), leftover, minIdle, true);
}

bool RecordingInformationProvider::reportPending(SliceScan& scan, int32_t answerEvents, uint32_t leftover,
                                                 uint32_t minIdle, bool fromAnswer) {
    bool done = false;
    bool keepGoing = true;
    if (scan.pendingEvents == 0) {
        done = answerEvents == 0 && leftover == 0;
    } else {
        const RecordingEvent* first = scan.events + scan.eventOffset;
        const RecordingEvent* end = first + scan.pendingEvents;
        // Sorted newest first: the events that reach into the range are a prefix.
        const RecordingEvent* cut = std::partition_point(
            first, end, [&](const RecordingEvent& e) { return e.end >= scan.rangeFrom; });
        while (cut != first && cut != end && cut->end == (cut - 1)->end) {
            ++cut;
        }
        const uint32_t k = uint32_t(cut - first);
        if (k == 0) {
            done = true;
            scan.rangeTo = scan.rangeFrom;
        } else {
            if (scan.eventCallback != nullptr) {
                keepGoing =
                    scan.eventCallback(sliceContext_, first, k, kRecordingEventsPaged, eventsDelivered());
            }
            scan.pendingEvents -= k;
            scan.eventOffset += k;
            scan.eventsDelivered += k;
            const uint32_t rangeTo = first[k - 1].end >= 2 ? first[k - 1].end - 2 : 0;
            done = rangeTo == scan.rangeTo;
            scan.rangeTo = rangeTo;
        }
    }
    if (leftover > 0) {
        if (minIdle < scan.rangeTo && minIdle >= 2) {
            scan.rangeTo = minIdle - 2;
        } else if (scan.pendingEvents == 0) {
            scan.rangeTo = scan.rangeFrom;
        }
    }
    scan.requestState = RS_None;
    if (fromAnswer) {
        currentScan_ = &scan;
        scan.state = SS_MoreEvents;
    }
    if (done || !keepGoing) {
        scan.state = SS_SlicesDue;
        if (isForward(scan)) {
            scan.eventsDelivered += scan.pendingEvents;
            scan.pendingEvents = 0;
        }
    }
    if (!keepGoing) {
        active_ = 0;
    }
    return done;
}

void RecordingInformationProvider::onMessage(void* user, const voqplus::VoqHeader& header,
                                             voqplus::VoqInputStream& payload) {
    auto* self = static_cast<RecordingInformationProvider*>(user);
    sys::ScopedLock lock(self->lock_);
    if (self->client_ == nullptr || self->liveRegistered_ == 0 ||
        header.sessionId != self->client_->getProtocolSessionId()) {
        return;
    }
    if (header.code == kReloadMessage) {
        self->liveRegistered_ = 0;
        self->currentScan_ = nullptr;
        self->state_.liveStart = 0;
        return;
    }
    RecordingSlice slice;
    if (header.code != kFileInfoMessage || payload.remaining() < 16) {
        return;
    }
    payload.readULong(slice.start);
    payload.readULong(slice.end);
    payload.readULong(slice.flags);
    payload.readULong(slice.fileId);
    if (slice.start == 0 && slice.end == 0 && slice.fileId == 0) {
        return;
    }
    self->takeLiveFile(slice);
}

void RecordingInformationProvider::takeLiveFile(const RecordingSlice& slice) {
    if (sliceCallback_ == nullptr) {
        return;
    }
    const bool newFile = state_.liveFileId < slice.fileId;
    if (state_.liveStart == 0) {
        state_.liveStart = std::max(state_.forward.maxEnd, slice.start);
        state_.liveEnd = slice.end;
    }
    const bool counted = (slice.flags & kRipsLiveFlagMask) != kRipsLiveFlagSkip;
    RecordingSlice reported = slice;
    RecordingSliceInfo info;
    info.kind = RSK_LiveChanged;
    info.value = 1;
    if (newFile && counted) {
        reported.start = state_.liveStart;
        reported.end = state_.liveEnd;
        info.kind = RSK_LiveAddition;
        state_.liveStart = slice.start;
        state_.liveEnd = slice.end;
        state_.liveFileId = slice.fileId;
    } else if (!newFile && slice.end > state_.liveStart &&
               slice.end - state_.liveStart > kRipsLiveChunkSeconds && counted && slice.end < windowEnd_ &&
               state_.liveStart > windowStart_) {
        reported.start = state_.liveStart;
        reported.end = slice.end;
        info.kind = RSK_LiveAddition;
        state_.liveStart = state_.liveEnd = slice.end;
    }
    if (info.kind == RSK_LiveAddition) {
        state_.forward.maxEnd = std::max(state_.forward.maxEnd, reported.end);
    }
    sliceCallback_(sliceContext_, &reported, 1, info);
    if (info.keepGoing == 0) {
        active_ = 0;
    }
    if (info.eventCallback != nullptr) {
        trackLiveAlarms(newFile, slice.flags, slice.end, info.eventCallback);
    }
}

void RecordingInformationProvider::trackLiveAlarms(bool newFile, uint32_t flags, uint32_t time,
                                                   RecordingEventCallback callback) {
    if (newFile) {
        std::fill(std::begin(state_.trackers), std::end(state_.trackers), LiveTracker{});
    }
    RecordingEvent closed[4];
    uint32_t count = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        LiveTracker& t = state_.trackers[i];
        const bool set = (flags & kRipsLiveAlarmMasks[i]) != 0;
        if (set && t.open == 0) {
            t = {1, time};
        } else if (!set && t.open != 0) {
            closed[count++] = {t.start, time, 1u << i, 0, 0};
            t = {};
        }
    }
    if (count != 0 && !callback(sliceContext_, closed, count, kRecordingEventsLive, count)) {
        active_ = 0;
    }
}

bool RecordingInformationProvider::save(io::Archiver& archiver) {
    deactivate();
    sys::ScopedLock lock(lock_);
    SavedState saved = state_;
    for (SliceScan* scan : {&saved.backward, &saved.forward}) {
        scan->owner = nullptr;
        // Code addresses do not leave the provider: a set callback is saved as a mark.
        scan->eventCallback =
            scan->eventCallback != nullptr ? reinterpret_cast<RecordingEventCallback>(1) : nullptr;
    }
    return archiver.writeData(kRipsTag, &saved, kRipsSize, io::kArchiveRaw);
}

bool RecordingInformationProvider::load(io::Unarchiver& unarchiver, RecordingEventCallback eventCallback) {
    SavedState loaded;
    uint32_t size = 0;
    if (!unarchiver.readData(kRipsTag, &loaded, kRipsSize, &size) || size != kRipsSize ||
        !ripsScanIsSound(loaded.backward) || !ripsScanIsSound(loaded.forward)) {
        return false;
    }
    {
        sys::ScopedLock lock(lock_);
        for (SliceScan* scan : {&loaded.backward, &loaded.forward}) {
            scan->owner = this;
            scan->eventCallback = scan->eventCallback != nullptr ? eventCallback : nullptr;
        }
        state_ = loaded;
        currentScan_ = nullptr;
    }
    reactivate();
    return true;
}

} // namespace video
