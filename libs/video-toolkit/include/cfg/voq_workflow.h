#pragma once
// The workflow engine: runs chains of VOQ+ requests against one or more cameras and reports progress as
// numbered events on a task queue.
//
// Call flow: createVoqWorkflow -> addVoqWorkflowGroup -> getVoqWorkflowGroupFirstItem and
// addVoqWorkflowItemAfter -> initVoqWorkflowItem for each item -> initVoqWorkflow (targets, once) -> put
// values into the targets' stores -> dispatchVoqWorkflow -> events arrive on the queue's thread ->
// destroyVoqWorkflow (normally from the handler of event WorkflowFinished).
//
// Threads: creation, initialisation, the store writers before dispatch, the first dispatch and destruction
// run on the owner's thread (the thread of the event queue). Response and done handlers, and the request
// builders of every item after a group's first, run on library threads (responses, scans, timers); they
// are serialised per workflow by a lock. Events reach the owner only through the task queue; destroying a
// workflow withdraws its queued events, cancels its timers and scans and waits until no handler of it runs,
// so nothing of a destroyed workflow is delivered later. Destruction must not run inside one of its own
// response, done or builder handlers.

#include "sys/task_queue.h"
#include "utils/array.h"
#include "utils/memory.h"
#include "utils/string.h"
#include "video/video_fwd.h"

#include <voqplus/stream.h>
#include <voqplus/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace voqplus {
class VoqClient;
}

namespace cfg {

enum EVoqWorkflowAction : int32_t {
    Next = 0,
    Jump = 1,
    GoTo = 2,
    Retry = 3,
    Repeat = 4,
    Finish = 5,
    Abort = 6,
};

enum EVoqWorkflowEventType : int32_t {
    WorkflowFinished = 0,
    GroupFinished = 1,
    ItemDispatched = 2,
    TargetFinished = 3,
    ItemDeferred = 4,
    ItemFailed = 6,
    DeviceMessage = 7,
};

enum EVoqWorkflowStorageType : uint16_t {
    VWST_None = 0,
    VWST_UInt32 = 1,
    VWST_StringUTF8 = 3,
    VWST_StringUTF16 = 4,
    VWST_Blob = 5,
};

// The pseudo request code that starts a network scan for the target's MAC address.
inline constexpr uint32_t kNetworkScanRequestCode = 0xFFF00031;
// The client's connection-lost notification.
inline constexpr uint32_t kConnectionLostMessage = 0x00140020;

inline constexpr uint32_t kMaxWorkflowGroups = 16;
inline constexpr uint32_t kMaxGroupItems = 128;
inline constexpr uint32_t kMaxWorkflowTargets = 256;

struct VoqWorkflowItemResult {
    int32_t action = Next;
    VoqWorkflowItem* item = nullptr;
    int32_t delay = 0;    // milliseconds before the following item is dispatched
    int32_t deferral = 0; // not 0: hand the following item to the owner with event ItemDeferred
};

struct VoqWorkflowRequest {
    uint32_t code = 0;
    voqplus::VoqOutputStream payload;
    int32_t timeout = 0; // 0: the workflow's default
    uint16_t numeric = 0;
};

class VoqWorkflowRequestList {
public:
    // Appends an empty request for the builder to fill.
    VoqWorkflowRequest& addRequest();
    size_t size() const { return requests_.size(); }
    VoqWorkflowRequest& operator[](size_t index) { return requests_[index]; }

private:
    utils::InlineArray<VoqWorkflowRequest, 16 * sizeof(VoqWorkflowRequest)> requests_;
};

using VoqWorkflowRequestBuilder = void (*)(VoqWorkflowItem* item, VoqWorkflowTarget* target,
                                           VoqWorkflowRequestList& requests);
// Returns what happens next; a zero result asks for Next at once.
using VoqWorkflowResponseHandler = VoqWorkflowItemResult (*)(VoqWorkflowItem* item, VoqWorkflowTarget* target,
                                                             const voqplus::VoqHeader& header,
                                                             voqplus::VoqInputStream& response,
                                                             int32_t remainingResponses);
using VoqWorkflowDoneHandler = void (*)(VoqWorkflowItem* item, VoqWorkflowTarget* target,
                                        VoqWorkflowItemResult& result);

struct VoqWorkflowItem {
    VoqWorkflowRequestBuilder builder = nullptr;
    VoqWorkflowResponseHandler handler = nullptr;
    VoqWorkflowDoneHandler done = nullptr;
    VoqWorkflowItem* nextItemInChain = nullptr;
    VoqWorkflowGroup* group = nullptr;
    uint32_t retryCount = 1;
    void* userData = nullptr;
    const char* name = nullptr;
};

struct VoqWorkflowGroup {
    VoqWorkflowItem* firstItem = nullptr;
    VoqWorkflowItem items[kMaxGroupItems];
    uint32_t itemCount = 0;
    int32_t outstanding = 0;
    VoqWorkflow* workflow = nullptr;
};

struct VoqWorkflowTargetDesc {
    uint8_t mac[utils::kMacAddressSize] = {};
    char userName[64] = "service";
    char password[44] = {};
    char host[128] = {};
    uint16_t port = 0;
    uint8_t https = 1;
    void* user = nullptr;
    uint16_t videoLine = 0;
    char label[64] = {};
};

struct VoqWorkflowStorageData {
    uint32_t id = 0;
    uint16_t dataSize = 0;
    uint16_t type = VWST_None;
    uint32_t offset = 0;
};

struct VoqWorkflowStorageView {
    const void* data = nullptr;
    uint32_t dataSize = 0;
    uint16_t type = VWST_None;
};

struct VoqWorkflowEvent {
    int32_t type = 0;
    VoqWorkflowGroup* group = nullptr;
    VoqWorkflowItem* item = nullptr;
    VoqWorkflowTarget* target = nullptr;
    int32_t payload = 0;
};

struct VoqWorkflowTarget {
    explicit VoqWorkflowTarget(utils::IHeap* heap) : entries(heap) {}
    ~VoqWorkflowTarget();
    VoqWorkflowTarget(const VoqWorkflowTarget&) = delete;
    VoqWorkflowTarget& operator=(const VoqWorkflowTarget&) = delete;

    void init(const VoqWorkflowTargetDesc& description);
    void connect(const char* host);
    void setCredentials(const char* user, const char* password);
    void setAddressAndCredentials(const char* host, const char* user, const char* password);
    int32_t getFailureState() const { return failure; }
    void setFailureState(int32_t state) { failure = state; }
    // 0 without a client; else 1 live, 2 user, 3 service (0 for an unknown privilege).
    int32_t getAccessLevel() const;
    bool hasAccessLevel(int32_t level) const;

    // The key-value store. Steps write it on the protocol client's thread under the workflow's lock; the
    // readers below take the same lock, so they may run on any thread. A view or pointer they return stays
    // valid while the store lives, but a later write may change its bytes: a reader on another thread
    // than the workflow's copies what it needs while it holds lockStorage().
    //
    // False when the value does not fit into the slice, or when the id is stored with another type. A value
    // of another size replaces the stored one.
    bool putData(uint32_t id, uint16_t type, const void* data, uint32_t size, uint32_t alignment);
    bool putUInt32(uint32_t id, uint32_t value);
    bool putFlag(uint32_t id, uint8_t value) { return putUInt32(id, value); }
    bool putStringUTF8(uint32_t id, const char* text);
    bool putStringUTF16(uint32_t id, const char16_t* text);
    bool putBlob(uint32_t id, const void* data, uint32_t size, uint32_t alignment);
    VoqWorkflowStorageView getStorageData(uint32_t id) const;
    const void* findData(uint32_t id, uint32_t size) const;
    bool getFlag(uint32_t id) const;
    // Reads a UInt32 entry; `fallback` when it is absent or of another form.
    uint32_t getUInt32(uint32_t id, uint32_t fallback = 0) const;
    bool has(uint32_t id) const { return getStorageData(id).data != nullptr; }
    // Holds the store against writers (the workflow's lock; nothing without a workflow).
    std::unique_lock<std::recursive_mutex> lockStorage() const;
    // Copies of stored values, taken under the lock; empty when absent or of another type.
    std::vector<uint8_t> copyData(uint32_t id, uint16_t type) const;
    std::u16string copyStringUTF16(uint32_t id) const;
    std::string copyStringUTF8(uint32_t id) const;

    void dropClient();
    void createClient(const char* url);

    VoqWorkflow* workflow = nullptr;
    voqplus::VoqClient* client = nullptr;
    VoqWorkflowTargetDesc desc;
    char host[128] = {};
    uint8_t* storage = nullptr;
    uint32_t storageSize = 0;
    uint32_t writePosition = 0;
    utils::InlineArray<VoqWorkflowStorageData, 64 * sizeof(VoqWorkflowStorageData)> entries;
    VoqWorkflowItem* currentItem = nullptr;
    int32_t retryCounter = 1;
    int32_t outstandingResponses = 0;
    VoqWorkflowItemResult lastResult;
    int32_t deferred = 0;
    int32_t failure = 0;
    bool scanRegistered = false;
    // An answer given without a request (-1: none), and whether the loop that delivers such answers runs.
    int32_t immediateResult = -1;
    bool immediateLoop = false;
};

using VoqWorkflowEventCallback = void (*)(void* userData, VoqWorkflow* workflow,
                                          const VoqWorkflowEvent& event);

struct VoqWorkflow {
    utils::IHeap* heap = nullptr;
    VoqWorkflowEventCallback callback = nullptr;
    void* userData = nullptr;
    VoqWorkflowGroup* groups[kMaxWorkflowGroups] = {};
    uint32_t groupCount = 0;
    uint32_t groupCursor = 0;
    VoqWorkflowGroup* currentGroup = nullptr;
    VoqWorkflowTarget* targets[kMaxWorkflowTargets] = {};
    uint32_t targetCount = 0;
    uint8_t* targetWorkflowStorage = nullptr;
    sys::TaskQueueManaged* queue = nullptr;
    int32_t defaultTimeout = 0;
    char name[64] = {};
    // Serialises the response algorithm of all targets and guards against destruction while it runs.
    std::recursive_mutex lock;
    // Set while the workflow is being destroyed; handlers that start later do nothing.
    std::atomic<bool> destroying{false};
};

VoqWorkflow* createVoqWorkflow(utils::IHeap* heap, sys::TaskQueueManaged* queue,
                               VoqWorkflowEventCallback callback, void* userData, const char* name);
VoqWorkflowGroup* addVoqWorkflowGroup(VoqWorkflow* workflow);
VoqWorkflowItem* getVoqWorkflowGroupFirstItem(VoqWorkflowGroup* group);
// Null when the group's 128 items are used up.
VoqWorkflowItem* addVoqWorkflowItemAfter(VoqWorkflowItem* predecessor);
uint32_t initVoqWorkflowItem(VoqWorkflowItem* item, VoqWorkflowRequestBuilder builder,
                             VoqWorkflowResponseHandler handler, VoqWorkflowDoneHandler done, void* userData,
                             const char* name, uint32_t retryCount);
void initVoqWorkflow(VoqWorkflow* workflow, const VoqWorkflowTargetDesc* descriptions, uint32_t count,
                     uint32_t storageBytesPerTarget);
void setVoqWorkflowDefaultTimeout(VoqWorkflow* workflow, int32_t milliseconds);
void dispatchVoqWorkflow(VoqWorkflow* workflow);
void destroyVoqWorkflow(VoqWorkflow* workflow);
VoqWorkflowTarget* getVoqWorkflowTarget(VoqWorkflow* workflow, uint32_t index);
const char* getVoqWorkflowName(const VoqWorkflow* workflow);
// Fills the event's group, item and target and posts it (when the workflow has a callback). The caller sets
// type and payload.
void scheduleWorkflowEvent(VoqWorkflowItem* item, VoqWorkflowTarget* target, VoqWorkflowEvent& event);
// Posts an owner event {code, payload} for the item and target.
void postWorkflowEvent(VoqWorkflowItem* item, VoqWorkflowTarget* target, int32_t code, int32_t payload = 0);

uint32_t getStorageUInt32(const VoqWorkflowStorageView& data);
const char* getStorageStringUTF8(const VoqWorkflowStorageView& data);
const char16_t* getStorageStringUTF16(const VoqWorkflowStorageView& data);

} // namespace cfg
