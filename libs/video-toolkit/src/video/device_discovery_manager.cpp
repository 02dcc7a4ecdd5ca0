// The network-scan discovery: scan replies become records of the current scan, locate requests are answered
// from them, and thumbnails come through the scanner's request channel into 32 cached slots.

#include "cfg/device_discovery_manager.h"
#include "cfg/scan_reply.h"

#include "sys/mutex.h"
#include "utils/callback_list.h"
#include "utils/ip_address.h"
#include "utils/string.h"

#include <voqplus/network_scanner.h>
#include <voqplus/system.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace cfg {

namespace {

constexpr uint32_t kThumbnailCode = 0x099E0C30;
constexpr uint32_t kThumbnailTimeoutMs = 5000;
constexpr size_t kThumbnailHead = 12;

enum SlotState : uint32_t { kSlotComplete = 0, kSlotFailed = 1, kSlotSuperseded = 2, kSlotPending = 3 };

struct ThumbnailSlot {
    uint8_t mac[utils::kMacAddressSize];
    uint16_t camera;
    uint16_t requestNumber;
    uint8_t data[DeviceDiscoveryManager::kThumbnailBytes];
    uint64_t length;
    uint32_t state;
};

struct LocateRequest {
    uint8_t mac[8];
    LocateCallback callback;
    void* context;
    uint32_t scan; // the scan that answers the request: its number among the scans started
};

struct ThumbnailReply {
    uint16_t requestNumber;
};

class DeviceDiscoveryManagerImpl final : public DeviceDiscoveryManager {
public:
    DeviceDiscoveryManagerImpl(utils::IHeap* heap, sys::TaskQueueManaged* queue)
        : heap_(heap), queue_(queue), notifyList_(heap) {}

    ~DeviceDiscoveryManagerImpl() override {
        voqplus::System::unregisterCallback(nullptr, this);
        if (queue_ != nullptr) {
            queue_->invalidateContext(this, nullptr);
        }
        if (results_ != nullptr) {
            heap_->dealloc(results_);
        }
        if (slots_ != nullptr) {
            heap_->dealloc(slots_);
        }
    }

    utils::IHeap* heap() const { return heap_; }

    void startScan(int32_t mode) override { (void)beginScan(mode); }

    bool addReportListener(DiscoveryReportCallback callback, void* context) override {
        sys::ScopedLock lock(reportLock_);
        return reportListeners_.add(callback, context);
    }

    void removeReportListener(DiscoveryReportCallback callback, void* context) override {
        sys::ScopedLock lock(reportLock_);
        reportListeners_.remove(callback, context);
    }

    bool addThumbnailListener(ThumbnailCallback callback, void* context) override {
        return thumbnailListeners_.add(callback, context);
    }

    void removeThumbnailListener(ThumbnailCallback callback, void* context) override {
        thumbnailListeners_.remove(callback, context);
    }

    int32_t getDeviceCount() override {
        sys::ScopedLock lock(resultsLock_);
        return static_cast<int32_t>(resultCount_);
    }

    bool getDevice(int32_t index, DiscoveredDevice& out) override {
        sys::ScopedLock lock(resultsLock_);
        if (index < 0 || static_cast<uint32_t>(index) >= resultCount_) {
            return false;
        }
        out = results_[index];
        return true;
    }

    bool findDevice(const uint8_t mac[utils::kMacAddressSize], DiscoveredDevice& out) override {
        sys::ScopedLock lock(resultsLock_);
        if (const DiscoveredDevice* found = findLocked(mac)) {
            out = *found;
            return true;
        }
        return false;
    }

    bool removeDevice(const uint8_t mac[utils::kMacAddressSize]) override {
        sys::ScopedLock lock(resultsLock_);
        for (uint32_t i = 0; i < resultCount_; ++i) {
            if (std::memcmp(results_[i].mac, mac, utils::kMacAddressSize) == 0) {
                std::copy(results_ + i + 1, results_ + resultCount_, results_ + i);
                --resultCount_;
                return true;
            }
        }
        return false;
    }

    bool findDevicesByAddress(const uint8_t ipv4[net::kIPv4AddressSize],
                              utils::Array<DiscoveredDevice>& out) override {
        sys::ScopedLock lock(resultsLock_);
        bool any = false;
        for (uint32_t i = 0; i < resultCount_; ++i) {
            if (std::memcmp(results_[i].ipv4, ipv4, net::kIPv4AddressSize) == 0) {
                out.pushBack(results_[i]);
                any = true;
            }
        }
        return any;
    }

    ThumbnailResult requestThumbnail(const uint8_t mac[utils::kMacAddressSize], uint16_t camera,
                                     bool refresh) override;

    bool locateDevice(const uint8_t mac[utils::kMacAddressSize], LocateCallback callback,
                      void* context) override {
        sys::ScopedLock lock(resultsLock_);
        if (const DiscoveredDevice* found = findLocked(mac)) {
            callback(context, mac, found);
            return true;
        }
        if (locateCount_ >= kMaxLocateRequests) {
            return false;
        }
        // A scan that runs already may have heard the camera before the request (at an address it has
        // left since): the request waits for a scan that starts after it. While scans run, that is one
        // follow-up scan for every request made meanwhile, so a burst of requests costs one scan.
        const bool scanning = scansEnded_ != scansStarted_;
        if (!scanning && !beginScan(0)) {
            return false;
        }
        LocateRequest& request = locate_[locateCount_++];
        std::memset(request.mac, 0, sizeof request.mac);
        std::memcpy(request.mac, mac, utils::kMacAddressSize);
        request.callback = callback;
        request.context = context;
        request.scan = scanning ? scansStarted_ + 1 : scansStarted_;
        return true;
    }

    void cancelLocate(LocateCallback callback, void* context) override {
        sys::ScopedLock lock(resultsLock_);
        for (uint32_t i = locateCount_; i-- > 0;) {
            if (locate_[i].context == context && (callback == nullptr || locate_[i].callback == callback)) {
                locate_[i] = locate_[--locateCount_];
            }
        }
    }

private:
    static void onVoqNetworkScanResponse(void* user, const voqplus::VoqHeader& header,
                                         voqplus::VoqInputStream& payload);
    static void onThumbnailReply(void* user, const voqplus::VoqHeader& header,
                                 voqplus::VoqInputStream& payload);
    static void reportTask(void* context, void* payload, uint64_t size);
    static void scanEndTask(void* context, void* payload, uint64_t size);
    // At a scan's end, under the results lock: the requests of the scans that are over get null.
    void answerEndedLocates();
    // When no scan runs any more and requests still wait, starts the follow-up scan they wait for.
    void startFollowUpScan();
    static void thumbnailTask(void* context, void* payload, uint64_t size);

    const DiscoveredDevice* findLocked(const uint8_t mac[utils::kMacAddressSize]) const {
        for (uint32_t i = 0; i < resultCount_; ++i) {
            if (std::memcmp(results_[i].mac, mac, utils::kMacAddressSize) == 0) {
                return &results_[i];
            }
        }
        return nullptr;
    }

    // Empties the results and sends the scan's probe; false when the probe could not be sent (no scan
    // runs and no end will come).
    bool beginScan(int32_t mode);
    void enqueueDiscovery(const DiscoveredDevice& record);
    void onThumbnailForRequestIDReceived(uint16_t requestNumber, const uint8_t* jpeg, uint64_t length);
    uint32_t slotsInUse() const { return std::min<uint32_t>(slotsUsed_, kThumbnailSlots); }
    uint32_t chooseSlot(const uint8_t mac[utils::kMacAddressSize], uint16_t camera);
    // The result table and the thumbnail slots are set up when the first camera is found and the first
    // thumbnail is asked for: most sessions never scan. Each under its lock; false without memory.
    bool ensureResults();
    bool ensureThumbnailSlots();

    utils::IHeap* heap_;
    sys::TaskQueueManaged* queue_;

    sys::Mutex resultsLock_{"DeviceDiscoveryMgr: devices"};
    DiscoveredDevice* results_ = nullptr; // kMaxResults records
    uint32_t resultCount_ = 0;
    LocateRequest locate_[kMaxLocateRequests];
    uint32_t locateCount_ = 0;
    // Scans may overlap (the application's and one for locate requests). Every scan lasts the scanner's
    // window, so they end in the order they started: the n-th end counted is that of the n-th scan. An end
    // counts when its task runs, so that the requests it answers and the follow-up it starts go together.
    uint32_t scansStarted_ = 0;
    uint32_t scansEnded_ = 0;

    sys::Mutex reportLock_{"DeviceDiscoveryMgr: report subscriptions"};
    utils::CallbackList<DiscoveryReportCallback, kMaxListeners> reportListeners_;
    utils::CallbackList<ThumbnailCallback, kMaxListeners> thumbnailListeners_;
    std::atomic<bool> reportPending_{false};
    uint32_t reportedCount_ = 0;

    sys::Mutex thumbnailLock_{"DeviceDiscoveryMgr: thumbnailcache"};
    ThumbnailSlot* slots_ = nullptr; // kThumbnailSlots slots
    uint32_t slotsUsed_ = 0;
    utils::InlineArray<uint32_t, kThumbnailSlots * sizeof(uint32_t)> notifyList_;
};

void DeviceDiscoveryManagerImpl::onVoqNetworkScanResponse(void* user, const voqplus::VoqHeader&,
                                                          voqplus::VoqInputStream& payload) {
    auto* self = static_cast<DeviceDiscoveryManagerImpl*>(user);
    if (payload.remaining() < 4) {
        const bool queued =
            self->queue_ != nullptr &&
            self->queue_->dispatch(scanEndTask, self, nullptr, 0,
                                   "cfg::DeviceDiscoveryManagerImpl::onVoqNetworkScanResponse") ==
                sys::DispatchResult::Queued;
        if (!queued) {
            // The end still counts, or every later locate request would wait for it.
            sys::ScopedLock lock(self->resultsLock_);
            ++self->scansEnded_;
            self->startFollowUpScan();
        }
        return;
    }
    DiscoveredDevice record;
    uint8_t mac[utils::kMacAddressSize] = {};
    if (parseScanReply(payload, record, mac) == ScanReplyKind::Description) {
        self->enqueueDiscovery(record);
    }
}

bool DeviceDiscoveryManagerImpl::beginScan(int32_t mode) {
    reportPending_ = false;
    reportedCount_ = 0;
    // Held across the send, so that scans are numbered in the order the scanner starts them.
    sys::ScopedLock lock(resultsLock_);
    resultCount_ = 0;
    if (!voqplus::NetworkScanner::triggerScan(mode == 1 ? 53 : 21, 255, 0, onVoqNetworkScanResponse, this)) {
        return false;
    }
    ++scansStarted_;
    return true;
}

bool DeviceDiscoveryManagerImpl::ensureResults() {
    if (results_ == nullptr) {
        results_ = static_cast<DiscoveredDevice*>(
            heap_->allocate(sizeof(DiscoveredDevice) * kMaxResults, alignof(DiscoveredDevice)));
    }
    return results_ != nullptr;
}

bool DeviceDiscoveryManagerImpl::ensureThumbnailSlots() {
    if (slots_ == nullptr) {
        slots_ = static_cast<ThumbnailSlot*>(
            heap_->allocate(sizeof(ThumbnailSlot) * kThumbnailSlots, alignof(ThumbnailSlot)));
        if (slots_ != nullptr) {
            std::memset(static_cast<void*>(slots_), 0, sizeof(ThumbnailSlot) * kThumbnailSlots);
        }
    }
    return slots_ != nullptr;
}

void DeviceDiscoveryManagerImpl::enqueueDiscovery(const DiscoveredDevice& record) {
    sys::ScopedLock lock(resultsLock_);
    if (resultCount_ >= kMaxResults || !ensureResults()) {
        return;
    }
    bool known = false;
    for (uint32_t i = 0; i < resultCount_ && !known; ++i) {
        known = std::memcmp(results_[i].mac, record.mac, utils::kMacAddressSize) == 0 &&
                results_[i].voqPort == record.voqPort;
    }
    if (!known) {
        results_[resultCount_++] = record;
        if (!reportPending_.exchange(true) && queue_ != nullptr) {
            queue_->dispatch(reportTask, this, nullptr, 0,
                             "cfg::DeviceDiscoveryManagerImpl::enqueueDiscovery");
        }
    }
    for (uint32_t i = locateCount_; i-- > 0;) {
        if (std::memcmp(locate_[i].mac, record.mac, utils::kMacAddressSize) == 0) {
            const LocateRequest request = locate_[i];
            locate_[i] = locate_[--locateCount_];
            request.callback(request.context, request.mac, &record);
        }
    }
}

// Lock order, here as in scanEndTask (whose listeners look devices up): the report subscriptions first,
// then the results. Listeners get the results themselves, so both are held while they run.
void DeviceDiscoveryManagerImpl::reportTask(void* context, void*, uint64_t) {
    auto* self = static_cast<DeviceDiscoveryManagerImpl*>(context);
    sys::ScopedLock listeners(self->reportLock_);
    sys::ScopedLock lock(self->resultsLock_);
    if (self->resultCount_ == 0) {
        return;
    }
    self->reportPending_ = false;
    self->reportListeners_.dispatch(static_cast<const DiscoveredDevice*>(self->results_),
                                    static_cast<int32_t>(self->resultCount_),
                                    static_cast<int32_t>(self->reportedCount_));
    self->reportedCount_ = self->resultCount_;
}

void DeviceDiscoveryManagerImpl::scanEndTask(void* context, void*, uint64_t) {
    auto* self = static_cast<DeviceDiscoveryManagerImpl*>(context);
    {
        sys::ScopedLock listeners(self->reportLock_);
        self->reportListeners_.dispatch(static_cast<const DiscoveredDevice*>(nullptr), 0, 0);
    }
    sys::ScopedLock lock(self->resultsLock_);
    ++self->scansEnded_;
    self->answerEndedLocates();
    self->startFollowUpScan();
}

void DeviceDiscoveryManagerImpl::answerEndedLocates() {
    // A request waiting for a later scan stays. A callback may cancel or add requests: the count is read
    // anew after each.
    for (uint32_t i = 0; i < locateCount_;) {
        if (static_cast<int32_t>(locate_[i].scan - scansEnded_) > 0) {
            ++i;
            continue;
        }
        const LocateRequest request = locate_[i];
        locate_[i] = locate_[--locateCount_];
        request.callback(request.context, request.mac, nullptr);
    }
}

void DeviceDiscoveryManagerImpl::startFollowUpScan() {
    if (locateCount_ == 0 || scansEnded_ != scansStarted_) {
        return;
    }
    if (!beginScan(0)) {
        // No scan will end for them: they are answered now, as by a scan that found nothing.
        ++scansStarted_;
        ++scansEnded_;
        answerEndedLocates();
    }
}

ThumbnailResult DeviceDiscoveryManagerImpl::requestThumbnail(const uint8_t mac[utils::kMacAddressSize],
                                                             uint16_t camera, bool refresh) {
    ThumbnailResult result;
    uint32_t chosen = 0;
    // Held across the send: the reply must find the slot's request number.
    sys::ScopedLock lock(thumbnailLock_);
    if (!ensureThumbnailSlots()) {
        return result;
    }
    {
        bool complete = false;
        bool pending = false;
        for (uint32_t i = 0; i < slotsInUse(); ++i) {
            const ThumbnailSlot& slot = slots_[i];
            if (std::memcmp(slot.mac, mac, utils::kMacAddressSize) != 0 || slot.camera != camera) {
                continue;
            }
            if (slot.state == kSlotComplete) {
                result = {static_cast<int16_t>(slot.requestNumber), slot.data, slot.length};
                complete = true;
                break;
            }
            if (slot.state == kSlotSuperseded) {
                result.data = slot.data;
                result.length = slot.length;
            } else if (slot.state == kSlotPending) {
                result.requestNumber = static_cast<int16_t>(slot.requestNumber);
                pending = true;
            }
        }
        if ((complete && !refresh) || pending || (result.data != nullptr && !refresh)) {
            return result;
        }
        chosen = chooseSlot(mac, camera);
        ThumbnailSlot& slot = slots_[chosen];
        std::memcpy(slot.mac, mac, utils::kMacAddressSize);
        slot.camera = camera;
        slot.length = 0;
        slot.requestNumber = 0;
        slot.state = kSlotPending;
        if (result.data == slot.data) {
            result.data = nullptr;
            result.length = 0;
        }
    }
    const int32_t number =
        voqplus::NetworkScanner::sendRequest(kThumbnailTimeoutMs, mac, kThumbnailCode, 0xFFFFFFFFu, camera,
                                             voqplus::VoqOutputStream(), onThumbnailReply, this);
    slots_[chosen].requestNumber = static_cast<uint16_t>(number & 0xFF);
    result.requestNumber = static_cast<int16_t>(number & 0xFF);
    return result;
}

// The first failed slot; else a new slot while fewer than 32 were used; else the reuse candidate (an older
// picture of the same camera and input); else the next slot in turn. Older pictures of the same camera and
// input met on the way are marked superseded.
uint32_t DeviceDiscoveryManagerImpl::chooseSlot(const uint8_t mac[utils::kMacAddressSize], uint16_t camera) {
    int32_t candidate = -1;
    for (uint32_t i = 0; i < slotsInUse(); ++i) {
        ThumbnailSlot& slot = slots_[i];
        if (slot.state == kSlotFailed) {
            return i;
        }
        const bool same = std::memcmp(slot.mac, mac, utils::kMacAddressSize) == 0 && slot.camera == camera;
        if (same && (slot.state == kSlotComplete || slot.state == kSlotSuperseded)) {
            if (candidate < 0 || slot.state == kSlotSuperseded) {
                candidate = static_cast<int32_t>(i);
            }
            slot.state = kSlotSuperseded;
        }
    }
    if (slotsUsed_ < kThumbnailSlots) {
        return slotsUsed_++;
    }
    if (candidate >= 0) {
        return static_cast<uint32_t>(candidate);
    }
    return slotsUsed_++ % kThumbnailSlots;
}

void DeviceDiscoveryManagerImpl::onThumbnailReply(void* user, const voqplus::VoqHeader& header,
                                                  voqplus::VoqInputStream& payload) {
    auto* self = static_cast<DeviceDiscoveryManagerImpl*>(user);
    const uint8_t* jpeg = nullptr;
    uint64_t length = 0;
    if (header.result == 0 && payload.remaining() > kThumbnailHead) {
        uint32_t unused = 0;
        payload.skip(4);
        payload.readULong(unused);
        payload.skip(4);
        jpeg = payload.current();
        length = payload.remaining();
    }
    self->onThumbnailForRequestIDReceived(header.number, jpeg, length);
}

void DeviceDiscoveryManagerImpl::onThumbnailForRequestIDReceived(uint16_t requestNumber, const uint8_t* jpeg,
                                                                 uint64_t length) {
    sys::ScopedLock lock(thumbnailLock_);
    // Slots keep the low 8 bits of the request number.
    const uint16_t number = requestNumber & 0xFF;
    for (uint32_t i = 0; i < slotsInUse(); ++i) {
        ThumbnailSlot& slot = slots_[i];
        if (slot.requestNumber != number || slot.state != kSlotPending) {
            continue;
        }
        slot.state = length != 0 ? kSlotComplete : kSlotFailed;
        slot.length = 0;
        if (length <= kThumbnailBytes && length != 0) {
            std::memcpy(slot.data, jpeg, length);
            slot.length = length;
        }
        const bool first = notifyList_.empty();
        notifyList_.pushBack(i);
        if (first && queue_ != nullptr) {
            queue_->dispatch(thumbnailTask, this, nullptr, 0,
                             "cfg::DeviceDiscoveryManagerImpl::onThumbnailForRequestIDReceived");
        }
        return;
    }
}

void DeviceDiscoveryManagerImpl::thumbnailTask(void* context, void*, uint64_t) {
    auto* self = static_cast<DeviceDiscoveryManagerImpl*>(context);
    sys::ScopedLock lock(self->thumbnailLock_);
    for (uint32_t index : self->notifyList_) {
        const ThumbnailSlot& slot = self->slots_[index];
        self->thumbnailListeners_.dispatch(slot.requestNumber, static_cast<const uint8_t*>(slot.data),
                                           slot.length);
    }
    self->notifyList_.clear();
}

} // namespace

DeviceDiscoveryManager* createDeviceDiscoveryManager(utils::IHeap* heap, sys::TaskQueueManaged* queue) {
    if (heap == nullptr) {
        heap = utils::defaultHeap();
    }
    void* memory = heap->allocate(sizeof(DeviceDiscoveryManagerImpl), 8);
    return memory != nullptr ? new (memory) DeviceDiscoveryManagerImpl(heap, queue) : nullptr;
}

void destroyDeviceDiscoveryManager(DeviceDiscoveryManager* manager) {
    if (manager == nullptr) {
        return;
    }
    auto* impl = static_cast<DeviceDiscoveryManagerImpl*>(manager);
    utils::IHeap* heap = impl->heap();
    impl->~DeviceDiscoveryManagerImpl();
    heap->dealloc(impl);
}

} // namespace cfg
