#include "cfg/voq_workflow.h"

#include "sys/log.h"
#include "utils/assert.h"
#include "utils/ip_address.h"
#include "utils/profiler.h"
#include "utils/string.h"

#include <voqplus/client.h>
#include <voqplus/network_scanner.h>
#include <voqplus/system.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace cfg {
namespace {

void logStoreRefusal(uint32_t id, uint16_t stored, uint16_t refused) {
    char text[128];
    const int length = std::snprintf(
        text, sizeof text, "workflow store: entry %u keeps its type %u (refused %u)\n", id, stored, refused);
    if (length > 0) {
        sys::logger().log(sys::LogLevel::Warning, text, static_cast<uint64_t>(length));
    }
}

template<class T>
T* heapNew(utils::IHeap* heap) {
    void* memory = heap->allocate(sizeof(T), alignof(T));
    return memory == nullptr ? nullptr : new (memory) T();
}

template<class T>
void heapDelete(utils::IHeap* heap, T* object) {
    if (object != nullptr) {
        object->~T();
        heap->dealloc(object);
    }
}

void workflowCopyText(char* out, size_t capacity, const char* text) {
    if (text == nullptr) {
        return;
    }
    size_t n = std::strlen(text);
    if (n >= capacity) {
        n = capacity - 1;
    }
    std::memcpy(out, text, n);
    out[n] = 0;
}

void postEngineEvent(VoqWorkflow* workflow, int32_t type, VoqWorkflowGroup* group, VoqWorkflowItem* item,
                     VoqWorkflowTarget* target, int32_t payload);
void dispatchItem(VoqWorkflowItem* item, VoqWorkflowTarget* target);
void onResponse(VoqWorkflowTarget* target, const voqplus::VoqHeader& header, voqplus::VoqInputStream& stream);

void runEventTask(void* context, void* payload, uint64_t) {
    auto* workflow = static_cast<VoqWorkflow*>(context);
    const auto* event = static_cast<const VoqWorkflowEvent*>(payload);
    workflow->callback(workflow->userData, workflow, *event);
}

void postEngineEvent(VoqWorkflow* workflow, int32_t type, VoqWorkflowGroup* group, VoqWorkflowItem* item,
                     VoqWorkflowTarget* target, int32_t payload) {
    if (workflow->callback == nullptr || workflow->queue == nullptr) {
        return;
    }
    VoqWorkflowEvent event;
    event.type = type;
    event.group = group;
    event.item = item;
    event.target = target;
    event.payload = payload;
    workflow->queue->dispatch(&runEventTask, workflow, &event, sizeof event, "cfg::scheduleWorkflowEvent");
}

void responseCallback(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
    onResponse(static_cast<VoqWorkflowTarget*>(user), header, payload);
}

void messageCallback(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream&) {
    auto* target = static_cast<VoqWorkflowTarget*>(user);
    VoqWorkflow* workflow = target->workflow;
    if (header.code != kConnectionLostMessage || workflow == nullptr) {
        return;
    }
    std::lock_guard lock(workflow->lock);
    if (workflow->destroying.load()) {
        return;
    }
    VoqWorkflowItem* item = target->currentItem;
    postEngineEvent(workflow, DeviceMessage, item != nullptr ? item->group : nullptr, item, target, 0);
}

struct TimerPayload {
    VoqWorkflowItem* item;
    VoqWorkflowTarget* target;
};

void timerCallback(void* user, const voqplus::VoqHeader&, voqplus::VoqInputStream& payload) {
    auto* workflow = static_cast<VoqWorkflow*>(user);
    TimerPayload data{};
    if (payload.remaining() < sizeof data || !payload.read(&data, sizeof data)) {
        return;
    }
    std::lock_guard lock(workflow->lock);
    if (workflow->destroying.load()) {
        return;
    }
    --data.item->group->outstanding;
    dispatchItem(data.item, data.target);
}

void scanCallback(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
    auto* target = static_cast<VoqWorkflowTarget*>(user);
    VoqWorkflow* workflow = target->workflow;
    std::lock_guard lock(workflow->lock);
    if (workflow->destroying.load() || !target->scanRegistered) {
        return;
    }
    auto timedOut = [&] {
        voqplus::VoqHeader failed;
        failed.code = kNetworkScanRequestCode;
        failed.result = 257;
        voqplus::VoqInputStream empty;
        // Later replies of this scan are ignored; the registration itself ends with the workflow.
        target->scanRegistered = false;
        onResponse(target, failed, empty);
    };
    if (header.result != 0) {
        if (header.result == 257) {
            timedOut();
        }
        return;
    }
    if (payload.remaining() == 0) {
        timedOut();
        return;
    }
    uint32_t magic = 0;
    uint8_t mac[utils::kMacAddressSize];
    uint8_t address[net::kIPv4AddressSize];
    if (!payload.readULong(magic) || magic != 0x9939A427 || !payload.skip(4) ||
        !payload.read(mac, utils::kMacAddressSize) || !payload.skip(2) ||
        !payload.read(address, net::kIPv4AddressSize)) {
        return;
    }
    if (std::memcmp(mac, target->desc.mac, utils::kMacAddressSize) != 0) {
        return;
    }
    uint8_t bytes[20] = {};
    std::memcpy(bytes, address, net::kIPv4AddressSize);
    voqplus::VoqInputStream reply(bytes, sizeof bytes);
    target->scanRegistered = false;
    onResponse(target, header, reply);
}

void sendRequests(VoqWorkflowTarget* target, VoqWorkflowRequestList& requests) {
    KV_PROFILE_ZONE("prep. requests");
    VoqWorkflow* workflow = target->workflow;
    for (size_t i = 0; i < requests.size(); ++i) {
        VoqWorkflowRequest& request = requests[i];
        if (request.code == kNetworkScanRequestCode) {
            KV_PROFILE_ZONE("triggerScan");
            target->scanRegistered = true;
            if (!voqplus::NetworkScanner::triggerScan(21, 255, 0, &scanCallback, target)) {
                voqplus::VoqHeader failed;
                failed.code = kNetworkScanRequestCode;
                failed.result = 257;
                voqplus::VoqInputStream empty;
                target->scanRegistered = false;
                onResponse(target, failed, empty);
            }
            continue;
        }
        KV_PROFILE_ZONE("VoqClient::sendRequest");
        const int32_t timeout = request.timeout != 0 ? request.timeout : workflow->defaultTimeout;
        target->client->sendRequest(static_cast<uint32_t>(timeout), request.code,
                                    target->client->getSessionId(), request.numeric, request.payload,
                                    &responseCallback, target);
    }
}

void dispatchItem(VoqWorkflowItem* item, VoqWorkflowTarget* target) {
    KV_PROFILE_ZONE("cfg::dispatchVoqWorkflowItem");
    ++item->group->outstanding;
    target->currentItem = item;
    if (item->builder == nullptr) {
        return;
    }
    target->failure = 0;
    VoqWorkflowRequestList requests;
    item->builder(item, target, requests);
    target->outstandingResponses = static_cast<int32_t>(requests.size());
    if (target->client != nullptr && requests.size() > 0) {
        sendRequests(target, requests);
        return;
    }
    // Answered at once; a chain of such items runs in this loop rather than by recursion.
    target->immediateResult = requests.size() > 0 ? 255 : 0;
    if (target->immediateLoop) {
        return;
    }
    KV_PROFILE_ZONE("immediate response");
    target->immediateLoop = true;
    while (target->immediateResult >= 0) {
        voqplus::VoqHeader header;
        header.result = static_cast<uint32_t>(target->immediateResult);
        target->immediateResult = -1;
        voqplus::VoqInputStream empty;
        target->outstandingResponses = 1;
        onResponse(target, header, empty);
    }
    target->immediateLoop = false;
}

void dispatchGroup(VoqWorkflow* workflow);

void groupStepEnded(VoqWorkflowGroup* group) {
    if (--group->outstanding == 0) {
        postEngineEvent(group->workflow, GroupFinished, group, nullptr, nullptr, 0);
        dispatchGroup(group->workflow);
    }
}

VoqWorkflowItem* chooseNext(VoqWorkflowItem* item, VoqWorkflowTarget* target,
                            const VoqWorkflowItemResult& result) {
    VoqWorkflow* workflow = item->group->workflow;
    switch (result.action) {
    case Next:
        return item->nextItemInChain;
    case Jump:
        if (result.item == nullptr) {
            return item->nextItemInChain;
        }
        result.item->nextItemInChain = item->nextItemInChain;
        return result.item;
    case GoTo:
        return result.item;
    case Retry:
        --target->retryCounter;
        [[fallthrough]];
    case Repeat:
        if (target->retryCounter < 0) {
            postEngineEvent(workflow, ItemFailed, item->group, item, target, 0);
            return nullptr;
        }
        return item;
    case Abort:
        postEngineEvent(workflow, ItemFailed, item->group, item, target, 0);
        return nullptr;
    default:
        return nullptr;
    }
}

void continueWith(VoqWorkflowItem* next, VoqWorkflowTarget* target, const VoqWorkflowItemResult& result) {
    VoqWorkflow* workflow = target->workflow;
    if (result.action != Retry) {
        target->retryCounter = static_cast<int32_t>(next->retryCount);
    }
    if (result.deferral != 0) {
        KV_CHECK(next->group != nullptr && next->group->workflow != nullptr);
        ++next->group->outstanding;
        target->currentItem = next;
        target->deferred = 1;
        postEngineEvent(workflow, ItemDeferred, next->group, next, target, result.deferral);
    } else if (result.delay != 0) {
        ++next->group->outstanding;
        TimerPayload data{next, target};
        voqplus::VoqOutputStream payload;
        payload.write(&data, sizeof data);
        voqplus::System::setTimer(static_cast<uint32_t>(result.delay), 0, &timerCallback, workflow, payload);
    } else {
        dispatchItem(next, target);
    }
}

void onResponse(VoqWorkflowTarget* target, const voqplus::VoqHeader& header,
                voqplus::VoqInputStream& stream) {
    VoqWorkflow* workflow = target->workflow;
    std::lock_guard lock(workflow->lock);
    if (workflow->destroying.load()) {
        return;
    }
    KV_PROFILE_ZONE("cfg::onDispatchVoqWorkflowItemResponse");
    VoqWorkflowItem* item = target->currentItem;
    if (item == nullptr) {
        return;
    }
    --target->outstandingResponses;
    if (target->failure == 0 && item->handler != nullptr) {
        target->lastResult = item->handler(item, target, header, stream, target->outstandingResponses);
    }
    VoqWorkflowItemResult result = target->lastResult;
    if (result.action == Abort && target->failure == 0) {
        target->failure = -1;
    }
    if (target->outstandingResponses > 0) {
        return;
    }
    if (target->failure != 0) {
        result.action = Abort;
    }
    if (item->done != nullptr) {
        item->done(item, target, result);
    }
    target->lastResult = VoqWorkflowItemResult{};
    VoqWorkflowItem* next = chooseNext(item, target, result);
    VoqWorkflowGroup* group = item->group;
    if (next == nullptr) {
        postEngineEvent(workflow, TargetFinished, group, nullptr, target, 0);
    } else {
        continueWith(next, target, result);
    }
    groupStepEnded(group);
}

void dispatchGroup(VoqWorkflow* workflow) {
    if (workflow->groupCursor >= workflow->groupCount) {
        postEngineEvent(workflow, WorkflowFinished, nullptr, nullptr, nullptr, 0);
        return;
    }
    VoqWorkflowGroup* group = workflow->groups[workflow->groupCursor++];
    workflow->currentGroup = group;
    // One count of its own while the targets are dispatched, so that a target answered at once cannot
    // finish the group before the others have started.
    group->outstanding = 1;
    VoqWorkflowItem* first = getVoqWorkflowGroupFirstItem(group);
    for (uint32_t i = 0; i < workflow->targetCount; ++i) {
        postEngineEvent(workflow, ItemDispatched, group, first, workflow->targets[i], 0);
        dispatchItem(first, workflow->targets[i]);
    }
    groupStepEnded(group);
}

} // namespace

VoqWorkflowRequest& VoqWorkflowRequestList::addRequest() {
    return *requests_.pushBack();
}

VoqWorkflowTarget::~VoqWorkflowTarget() {
    dropClient();
}

void VoqWorkflowTarget::dropClient() {
    if (client != nullptr) {
        client->unsubscribeMessageCallback(this);
        client->unregisterCallback(nullptr, this);
        delete client;
        client = nullptr;
    }
}

void VoqWorkflowTarget::createClient(const char* url) {
    const voqplus::Credentials credentials(desc.userName, desc.password);
    client = new voqplus::VoqClient(url, credentials, 0, desc.videoLine);
    const uint32_t codes[] = {kConnectionLostMessage};
    client->subscribeMessageCallback(&messageCallback, this, codes, 1);
}

void VoqWorkflowTarget::init(const VoqWorkflowTargetDesc& description) {
    KV_PROFILE_ZONE("cfg::VoqWorkflowTarget::init");
    dropClient();
    desc = description;
    desc.userName[sizeof desc.userName - 1] = 0;
    desc.password[sizeof desc.password - 1] = 0;
    desc.host[sizeof desc.host - 1] = 0;
    if (desc.host[0] == 0) {
        return;
    }
    workflowCopyText(host, sizeof host, desc.host);
    char url[192];
    const char* scheme = desc.https != 0 ? "https" : "http";
    if (desc.port != 0) {
        std::snprintf(url, sizeof url, "%s://%s:%d", scheme, host, desc.port);
    } else {
        std::snprintf(url, sizeof url, "%s://%s", scheme, host);
    }
    createClient(url);
}

void VoqWorkflowTarget::connect(const char* newHost) {
    dropClient();
    if (newHost != nullptr) {
        workflowCopyText(host, sizeof host, newHost);
    }
    char url[192];
    std::snprintf(url, sizeof url, "%s://%s", desc.https != 0 ? "https" : "http", host);
    createClient(url);
}

void VoqWorkflowTarget::setCredentials(const char* user, const char* password) {
    workflowCopyText(desc.userName, sizeof desc.userName, user);
    workflowCopyText(desc.password, sizeof desc.password, password);
    connect(nullptr);
}

void VoqWorkflowTarget::setAddressAndCredentials(const char* newHost, const char* user,
                                                 const char* password) {
    workflowCopyText(host, sizeof host, newHost);
    workflowCopyText(desc.userName, sizeof desc.userName, user);
    workflowCopyText(desc.password, sizeof desc.password, password);
    if (host[0] != 0) {
        connect(host);
    }
}

int32_t VoqWorkflowTarget::getAccessLevel() const {
    if (client == nullptr) {
        return 0;
    }
    switch (client->getPrivilegeLevel()) {
    case voqplus::kPrivilegeLive:
        return 1;
    case voqplus::kPrivilegeUser:
        return 2;
    case voqplus::kPrivilegeService:
    case voqplus::kPrivilegeServiceOther:
        return 3;
    default:
        return 0;
    }
}

bool VoqWorkflowTarget::hasAccessLevel(int32_t level) const {
    const int32_t mapped = getAccessLevel();
    return mapped != 0 && mapped >= level;
}

std::unique_lock<std::recursive_mutex> VoqWorkflowTarget::lockStorage() const {
    return workflow != nullptr ? std::unique_lock<std::recursive_mutex>(workflow->lock)
                               : std::unique_lock<std::recursive_mutex>();
}

std::vector<uint8_t> VoqWorkflowTarget::copyData(uint32_t id, uint16_t type) const {
    const auto guard = lockStorage();
    const VoqWorkflowStorageView view = getStorageData(id);
    if (view.data == nullptr || view.type != type) {
        return {};
    }
    const auto* bytes = static_cast<const uint8_t*>(view.data);
    return std::vector<uint8_t>(bytes, bytes + view.dataSize);
}

std::u16string VoqWorkflowTarget::copyStringUTF16(uint32_t id) const {
    const auto guard = lockStorage();
    const VoqWorkflowStorageView view = getStorageData(id);
    if (view.data == nullptr || view.type != VWST_StringUTF16) {
        return {};
    }
    // Stored with its terminator; a value without one ends where the value ends.
    std::u16string text(view.dataSize / 2, u'\0');
    std::memcpy(text.data(), view.data, text.size() * 2);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

std::string VoqWorkflowTarget::copyStringUTF8(uint32_t id) const {
    const auto guard = lockStorage();
    const VoqWorkflowStorageView view = getStorageData(id);
    if (view.data == nullptr || view.type != VWST_StringUTF8) {
        return {};
    }
    std::string text(static_cast<const char*>(view.data), view.dataSize);
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool VoqWorkflowTarget::putData(uint32_t id, uint16_t type, const void* data, uint32_t size,
                                uint32_t alignment) {
    const auto guard = lockStorage();
    for (size_t i = 0; i < entries.size(); ++i) {
        VoqWorkflowStorageData& entry = entries[i];
        if (entry.id != id || entry.type == VWST_None) {
            continue;
        }
        if (entry.type != type) {
            logStoreRefusal(id, entry.type, type);
            return false;
        }
        if (entry.dataSize == size) {
            std::memcpy(storage + entry.offset, data, size);
            return true;
        }
        // A value of another size (an echo of another length) is written anew and replaces the old one.
        const uint32_t align = alignment == 0 ? 1 : alignment;
        const uint32_t start = (writePosition + align - 1) / align * align;
        if (start > storageSize || storageSize - start < size) {
            return false;
        }
        std::memcpy(storage + start, data, size);
        entry.offset = start;
        entry.dataSize = static_cast<uint16_t>(size);
        writePosition = start + size;
        return true;
    }
    const uint32_t align = alignment == 0 ? 1 : alignment;
    const uint32_t start = (writePosition + align - 1) / align * align;
    if (size > 0xFFFF || start > storageSize || storageSize - start < size) {
        return false;
    }
    VoqWorkflowStorageData entry;
    entry.id = id;
    entry.dataSize = static_cast<uint16_t>(size);
    entry.type = type;
    entry.offset = start;
    if (entries.pushBack(entry) == nullptr) {
        return false;
    }
    if (size > 0) {
        std::memcpy(storage + start, data, size);
    }
    writePosition = start + size;
    return true;
}

bool VoqWorkflowTarget::putUInt32(uint32_t id, uint32_t value) {
    return putData(id, VWST_UInt32, &value, sizeof value, 4);
}

bool VoqWorkflowTarget::putStringUTF8(uint32_t id, const char* text) {
    return putData(id, VWST_StringUTF8, text, static_cast<uint32_t>(std::strlen(text) + 1), 8);
}

bool VoqWorkflowTarget::putStringUTF16(uint32_t id, const char16_t* text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return putData(id, VWST_StringUTF16, text, static_cast<uint32_t>((length + 1) * 2), 8);
}

bool VoqWorkflowTarget::putBlob(uint32_t id, const void* data, uint32_t size, uint32_t alignment) {
    return putData(id, VWST_Blob, data, size, alignment);
}

VoqWorkflowStorageView VoqWorkflowTarget::getStorageData(uint32_t id) const {
    const auto guard = lockStorage();
    for (size_t i = 0; i < entries.size(); ++i) {
        const VoqWorkflowStorageData& entry = entries[i];
        if (entry.id == id && entry.type != VWST_None) {
            return {storage + entry.offset, entry.dataSize, entry.type};
        }
    }
    return {};
}

const void* VoqWorkflowTarget::findData(uint32_t id, uint32_t size) const {
    const VoqWorkflowStorageView view = getStorageData(id);
    return view.data != nullptr && view.dataSize == size ? view.data : nullptr;
}

bool VoqWorkflowTarget::getFlag(uint32_t id) const {
    const auto guard = lockStorage();
    const void* data = findData(id, 4);
    uint32_t value = 0;
    if (data != nullptr) {
        std::memcpy(&value, data, 4);
    }
    return value != 0;
}

uint32_t VoqWorkflowTarget::getUInt32(uint32_t id, uint32_t fallback) const {
    const auto guard = lockStorage();
    const VoqWorkflowStorageView view = getStorageData(id);
    if (view.type != VWST_UInt32 || view.dataSize != 4) {
        return fallback;
    }
    return getStorageUInt32(view);
}

VoqWorkflow* createVoqWorkflow(utils::IHeap* heap, sys::TaskQueueManaged* queue,
                               VoqWorkflowEventCallback callback, void* userData, const char* name) {
    KV_PROFILE_ZONE("cfg::createVoqWorkflow");
    if (heap == nullptr) {
        heap = utils::defaultHeap();
    }
    VoqWorkflow* workflow = heapNew<VoqWorkflow>(heap);
    if (workflow == nullptr) {
        return nullptr;
    }
    workflow->heap = heap;
    workflow->queue = queue;
    workflow->callback = callback;
    workflow->userData = userData;
    workflowCopyText(workflow->name, sizeof workflow->name, name);
    return workflow;
}

VoqWorkflowGroup* addVoqWorkflowGroup(VoqWorkflow* workflow) {
    if (workflow->groupCount >= kMaxWorkflowGroups) {
        return nullptr;
    }
    auto* group = heapNew<VoqWorkflowGroup>(workflow->heap);
    if (group == nullptr) {
        return nullptr;
    }
    group->workflow = workflow;
    workflow->groups[workflow->groupCount++] = group;
    return group;
}

namespace {
VoqWorkflowItem* takeItem(VoqWorkflowGroup* group) {
    if (group->itemCount >= kMaxGroupItems) {
        return nullptr;
    }
    VoqWorkflowItem* item = &group->items[group->itemCount++];
    *item = VoqWorkflowItem{};
    item->group = group;
    return item;
}
} // namespace

VoqWorkflowItem* getVoqWorkflowGroupFirstItem(VoqWorkflowGroup* group) {
    if (group->firstItem == nullptr) {
        group->firstItem = takeItem(group);
    }
    return group->firstItem;
}

VoqWorkflowItem* addVoqWorkflowItemAfter(VoqWorkflowItem* predecessor) {
    KV_CHECK(predecessor != NULL);
    KV_CHECK(predecessor->nextItemInChain == NULL);
    KV_CHECK(predecessor->group != NULL);
    VoqWorkflowItem* item = takeItem(predecessor->group);
    predecessor->nextItemInChain = item;
    return item;
}

uint32_t initVoqWorkflowItem(VoqWorkflowItem* item, VoqWorkflowRequestBuilder builder,
                             VoqWorkflowResponseHandler handler, VoqWorkflowDoneHandler done, void* userData,
                             const char* name, uint32_t retryCount) {
    item->builder = builder;
    item->handler = handler;
    item->done = done;
    item->userData = userData;
    item->name = name;
    item->retryCount = retryCount;
    return retryCount;
}

void initVoqWorkflow(VoqWorkflow* workflow, const VoqWorkflowTargetDesc* descriptions, uint32_t count,
                     uint32_t storageBytesPerTarget) {
    KV_PROFILE_ZONE("cfg::initVoqWorkflow");
    KV_CHECK(workflow->targetWorkflowStorage == NULL);
    KV_CHECK(count <= kMaxWorkflowTargets);
    const uint64_t total = static_cast<uint64_t>(count) * storageBytesPerTarget;
    workflow->targetWorkflowStorage =
        static_cast<uint8_t*>(workflow->heap->allocate(total == 0 ? 8 : total, 8));
    KV_CHECK(workflow->targetWorkflowStorage != NULL);
    for (uint32_t i = 0; i < count; ++i) {
        void* memory = workflow->heap->allocate(sizeof(VoqWorkflowTarget), alignof(VoqWorkflowTarget));
        KV_CHECK(memory != NULL);
        auto* target = new (memory) VoqWorkflowTarget(workflow->heap);
        target->workflow = workflow;
        target->init(descriptions[i]);
        target->storage = workflow->targetWorkflowStorage + static_cast<uint64_t>(i) * storageBytesPerTarget;
        target->storageSize = storageBytesPerTarget;
        workflow->targets[workflow->targetCount++] = target;
    }
    workflow->groupCursor = 0;
}

void setVoqWorkflowDefaultTimeout(VoqWorkflow* workflow, int32_t milliseconds) {
    workflow->defaultTimeout = milliseconds;
}

void dispatchVoqWorkflow(VoqWorkflow* workflow) {
    KV_PROFILE_ZONE("cfg::dispatchVoqWorkflow");
    std::lock_guard lock(workflow->lock);
    dispatchGroup(workflow);
}

void destroyVoqWorkflow(VoqWorkflow* workflow) {
    if (workflow == nullptr) {
        return;
    }
    {
        // Waits for a handler of this workflow that runs on a library thread; later ones return at once.
        std::lock_guard lock(workflow->lock);
        workflow->destroying.store(true);
    }
    voqplus::System::unregisterCallback(&timerCallback, workflow);
    for (uint32_t i = 0; i < workflow->targetCount; ++i) {
        VoqWorkflowTarget* target = workflow->targets[i];
        voqplus::System::unregisterCallback(&scanCallback, target);
        if (target->client != nullptr) {
            target->client->unregisterCallback(nullptr, target);
        }
    }
    if (workflow->queue != nullptr) {
        workflow->queue->invalidateContext(workflow, nullptr);
    }
    utils::IHeap* heap = workflow->heap;
    for (uint32_t i = 0; i < workflow->targetCount; ++i) {
        heapDelete(heap, workflow->targets[i]);
    }
    if (workflow->targetWorkflowStorage != nullptr) {
        heap->dealloc(workflow->targetWorkflowStorage);
    }
    for (uint32_t i = 0; i < workflow->groupCount; ++i) {
        heapDelete(heap, workflow->groups[i]);
    }
    heapDelete(heap, workflow);
}

VoqWorkflowTarget* getVoqWorkflowTarget(VoqWorkflow* workflow, uint32_t index) {
    return index < workflow->targetCount ? workflow->targets[index] : nullptr;
}

const char* getVoqWorkflowName(const VoqWorkflow* workflow) {
    return workflow->name[0] != 0 ? workflow->name : "unnamed";
}

void scheduleWorkflowEvent(VoqWorkflowItem* item, VoqWorkflowTarget* target, VoqWorkflowEvent& event) {
    event.group = item != nullptr ? item->group : nullptr;
    event.item = item;
    event.target = target;
    VoqWorkflow* workflow =
        target != nullptr ? target->workflow : (item != nullptr ? item->group->workflow : nullptr);
    if (workflow == nullptr || workflow->callback == nullptr || workflow->queue == nullptr) {
        return;
    }
    workflow->queue->dispatch(&runEventTask, workflow, &event, sizeof event, "cfg::scheduleWorkflowEvent");
}

void postWorkflowEvent(VoqWorkflowItem* item, VoqWorkflowTarget* target, int32_t code, int32_t payload) {
    VoqWorkflowEvent event;
    event.type = code;
    event.payload = payload;
    scheduleWorkflowEvent(item, target, event);
}

uint32_t getStorageUInt32(const VoqWorkflowStorageView& data) {
    KV_CHECK((data.type == VWST_UInt32) && (data.data != 0) && (data.dataSize == sizeof(uint32_t)));
    uint32_t value = 0;
    std::memcpy(&value, data.data, sizeof value);
    return value;
}

const char* getStorageStringUTF8(const VoqWorkflowStorageView& data) {
    KV_CHECK((data.type == VWST_StringUTF8) && (data.data != 0) && (data.dataSize > 0));
    return static_cast<const char*>(data.data);
}

const char16_t* getStorageStringUTF16(const VoqWorkflowStorageView& data) {
    KV_CHECK((data.type == VWST_StringUTF16) && (data.data != 0) && (data.dataSize > 0));
    return static_cast<const char16_t*>(data.data);
}

} // namespace cfg
