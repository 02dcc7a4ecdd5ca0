#include "video/session/voq_recording_information_provider.h"

#include "sys/clock.h"
#include "utils/assert.h"
#include "video/device.h"
#include "video/session/playback_controller.h"

#include <algorithm>
#include <cstring>

namespace video {

namespace {

// Slices the screen does not show: flagged 0x80 in 0xC0 without any of the bits 0x1002C, unless they are
// live additions.
constexpr uint32_t kReplayHiddenMask = 0xC0;
constexpr uint32_t kReplayHidden = 0x80;
constexpr uint32_t kReplayShownBits = 0x1002C;
constexpr uint32_t kReplayStartBeforeEnd = 30;

} // namespace

VoqRecordingInformationProvider::VoqRecordingInformationProvider(utils::IHeap* heap,
                                                                 sys::TaskQueueManaged* taskQueue,
                                                                 IVoqClient* client,
                                                                 IPlaybackController* playback)
    : IVideoEventInfoProvider(heap), provider_(createRecordingInformationProvider(heap)),
      taskQueue_(taskQueue), client_(client), playback_(playback) {
    KV_CHECK(provider_ != nullptr);
    provider_->setSliceCallback(onSlices, this);
}

VoqRecordingInformationProvider::~VoqRecordingInformationProvider() {
    provider_->detach();
    if (taskQueue_ != nullptr) {
        taskQueue_->invalidateContext(this, releaseReport);
    }
    utils::destroyHeapObject(provider_);
}

uint32_t VoqRecordingInformationProvider::recordingFlagsOf(Device* device) {
    DeviceInfo info;
    if (device == nullptr || !device->copyDeviceInfo(info)) {
        return 0;
    }
    return info.capabilities.recordingCapabilities & kRecordingCapabilityMask;
}

void VoqRecordingInformationProvider::onSessionAttached(const StreamDescriptor& descriptor, IVideoSession*) {
    mode_ = kSessionModeNone;
    provider_->attach(0, client_, recordingFlagsOf(descriptor.device));
}

void VoqRecordingInformationProvider::onSessionDetached() {
    provider_->detach();
}

void VoqRecordingInformationProvider::onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) {
    mode_ = info.mode;
    if (info.mode == kSessionModeReplay && state == CS_Connected) {
        provider_->activate(recordingFlagsOf(info.connected));
    } else {
        provider_->deactivate();
    }
}

void VoqRecordingInformationProvider::setCallbacks(ReplayReportCallback report, ReplayRangeCallback range,
                                                   void* userData) {
    KV_ASSERT_OWNER_THREAD(thread_);
    sys::ScopedLock lock(lock_);
    reportCallback_ = report;
    rangeCallback_ = range;
    userData_ = userData;
}

ReplayInfoRecord* VoqRecordingInformationProvider::allocateRecords(uint32_t count) {
    void* memory = heap()->allocate(uint64_t(count == 0 ? 1 : count) * sizeof(ReplayInfoRecord),
                                    alignof(ReplayInfoRecord));
    return static_cast<ReplayInfoRecord*>(memory);
}

void VoqRecordingInformationProvider::post(ReplayInfoRecord* records, uint32_t count, uint32_t value,
                                           const char* name) {
    Report report;
    {
        sys::ScopedLock lock(lock_);
        report = {records, count, value, this, reportCallback_, userData_};
    }
    if (taskQueue_ == nullptr ||
        taskQueue_->dispatch(reportTask, this, &report, sizeof report, name) != sys::DispatchResult::Queued) {
        heap()->dealloc(records);
    }
}

void VoqRecordingInformationProvider::onSlices(void* context, const RecordingSlice* slices, uint32_t count,
                                               RecordingSliceInfo& info) {
    auto* self = static_cast<VoqRecordingInformationProvider*>(context);
    if (info.kind == RSK_LiveChanged) {
        ReplayRangeCallback range = nullptr;
        void* userData = nullptr;
        {
            sys::ScopedLock lock(self->lock_);
            range = self->rangeCallback_;
            userData = self->userData_;
        }
        if (range != nullptr && count > 0) {
            range(userData, self, {kReplayInfoRange, slices[0].start, slices[0].end, 0, 0});
        }
        info.eventCallback = onEvents;
        return;
    }
    if (info.kind <= RSK_LaterPage) {
        self->updateReplaySlices(slices, count, info);
        info.eventCallback = onEvents;
    }
}

void VoqRecordingInformationProvider::updateReplaySlices(const RecordingSlice* slices, uint32_t count,
                                                         const RecordingSliceInfo& info) {
    {
        sys::ScopedLock lock(lock_);
        if (reportCallback_ == nullptr) {
            return;
        }
    }
    ReplayInfoRecord* records = allocateRecords(count);
    if (records == nullptr) {
        return;
    }
    const uint32_t first = info.kind == RSK_LaterPage ? 0 : kReplayInfoFirst;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const RecordingSlice& s = slices[i];
        const bool hidden = (s.flags & kReplayHiddenMask) == kReplayHidden &&
                            (s.flags & kReplayShownBits) == 0 && info.kind != RSK_LiveAddition;
        if (s.start == 0 || hidden) {
            continue;
        }
        records[kept++] = {(s.flags & ~0xFF00u) | first, s.start, s.end, 0, 0};
    }
    if (kept == 0 && info.value != 0) {
        heap()->dealloc(records);
        return;
    }
    const bool startReplay = info.kind == RSK_FirstPage && info.value == 0 && kept > 0 &&
                             playback_ != nullptr && !playback_->hasStartPosition();
    // The backward scan holds its page oldest first: the newest recording is the latest end.
    uint32_t newestEnd = 0;
    for (uint32_t i = 0; i < kept; ++i) {
        newestEnd = std::max(newestEnd, records[i].end);
    }
    post(records, kept, info.value, kSlicesTask);
    if (startReplay && newestEnd > kReplayStartBeforeEnd) {
        playback_->restore(uint64_t(newestEnd - kReplayStartBeforeEnd) * sys::kTime64Rate,
                           playback_->getSpeed());
    }
}

bool VoqRecordingInformationProvider::onEvents(void* context, const RecordingEvent* events, uint32_t count,
                                               uint32_t, uint32_t value) {
    auto* self = static_cast<VoqRecordingInformationProvider*>(context);
    {
        sys::ScopedLock lock(self->lock_);
        if (self->reportCallback_ == nullptr) {
            return true;
        }
    }
    ReplayInfoRecord* records = self->allocateRecords(count);
    if (records == nullptr) {
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const RecordingEvent& e = events[i];
        records[i] = {(e.type & 0xF) << 12, e.start, e.end, e.extra1, e.extra2};
    }
    self->post(records, count, value, kEventsTask);
    return true;
}

void VoqRecordingInformationProvider::reportTask(void* context, void* payload, uint64_t size) {
    KV_ASSERT_OWNER_THREAD(static_cast<const VoqRecordingInformationProvider*>(context)->thread_);
    KV_CHECK_MSG(size == sizeof(Report), "dataSizeInBytes == sizeof(TaskReportSlicesInMainThreadData)");
    Report report;
    std::memcpy(&report, payload, sizeof report);
    auto* self = static_cast<VoqRecordingInformationProvider*>(context);
    if (report.callback != nullptr &&
        !report.callback(report.userData, self, report.records, report.count, report.value)) {
        self->deactivate();
    }
    self->heap()->dealloc(report.records);
}

void VoqRecordingInformationProvider::releaseReport(void* context, void* payload, uint64_t size) {
    if (size != sizeof(Report)) {
        return;
    }
    Report report;
    std::memcpy(&report, payload, sizeof report);
    static_cast<VoqRecordingInformationProvider*>(context)->heap()->dealloc(report.records);
}

} // namespace video
