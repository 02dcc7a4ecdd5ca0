#include "cloud/cloud_error_manager.h"
#include "sys/thread_checker.h"

#include "utils/assert.h"

#include <new>

namespace {

bool cloudErrorCodeIn(std::int32_t code, std::initializer_list<std::int32_t> codes) {
    for (std::int32_t listed : codes) {
        if (listed == code) {
            return true;
        }
    }
    return false;
}

bool cloudErrorUUIDIsZero(const sys::uuid_t& uuid) {
    const sys::uuid_t zero{};
    return sys::compareUUID(uuid, zero);
}

class CloudErrorManagerImpl final : public CloudErrorManager {
public:
    explicit CloudErrorManagerImpl(utils::IHeap* heap) : heap_(heap) { cloudErrors_.reserve(8); }

    utils::IHeap* heap() const { return heap_; }

    void addError(const CloudErrorEntry& entry) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        cloudErrors_.push_back(entry);
        CloudErrorEvent event;
        event.kind = CEK_ErrorAdded;
        event.entry = &cloudErrors_.back();
        notifyListeners(event);
    }

    void removeErrorAt(std::int32_t index) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        KV_CHECK(index >= 0 && static_cast<std::size_t>(index) < cloudErrors_.size());
        removeAt(static_cast<std::size_t>(index), cloudErrors_[static_cast<std::size_t>(index)].projUUID);
    }

    void removeProjectErrorsWithCode(const sys::uuid_t& projUUID, std::int32_t code) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        removeWhere(projUUID, [&](const CloudErrorEntry& entry) {
            return sys::compareUUID(entry.projUUID, projUUID) && entry.code == code;
        });
    }

    void removeProjectErrors(const sys::uuid_t& projUUID) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        removeWhere(projUUID,
                    [&](const CloudErrorEntry& entry) { return sys::compareUUID(entry.projUUID, projUUID); });
    }

    void removeItemError(const sys::uuid_t& projUUID, const sys::uuid_t& itemUUID,
                         std::int32_t code) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        for (std::size_t i = 0; i < cloudErrors_.size(); ++i) {
            if (sys::compareUUID(cloudErrors_[i].itemUUID, itemUUID) && cloudErrors_[i].code == code) {
                KV_CHECK(sys::compareUUID(cloudErrors_[i].projUUID, projUUID));
                removeAt(i, projUUID);
                return;
            }
        }
    }

    void removeItemErrors(const sys::uuid_t& projUUID, const sys::uuid_t& itemUUID) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        removeWhere(projUUID, [&](const CloudErrorEntry& entry) {
            if (!sys::compareUUID(entry.itemUUID, itemUUID)) {
                return false;
            }
            KV_CHECK(sys::compareUUID(entry.projUUID, projUUID));
            return true;
        });
    }

    void removeAllErrors() override {
        KV_ASSERT_OWNER_THREAD(thread_);
        for (std::size_t i = cloudErrors_.size(); i > 0; --i) {
            removeErrorAt(static_cast<std::int32_t>(i - 1));
        }
    }

    const std::vector<CloudErrorEntry>& getErrors() const override { return cloudErrors_; }

    const CloudErrorEntry& getError(std::int32_t index) const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        KV_CHECK(index >= 0 && static_cast<std::size_t>(index) < cloudErrors_.size());
        return cloudErrors_[static_cast<std::size_t>(index)];
    }

    bool hasErrorWithCode(std::int32_t code) const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        for (const CloudErrorEntry& entry : cloudErrors_) {
            if (entry.code == code) {
                return true;
            }
        }
        return false;
    }

    std::int32_t countProjectErrors(const sys::uuid_t& projUUID) const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        std::int32_t count = 0;
        for (const CloudErrorEntry& entry : cloudErrors_) {
            if (sys::compareUUID(entry.projUUID, projUUID)) {
                ++count;
            }
        }
        return count;
    }

    bool hasProjectErrorWithCode(const sys::uuid_t& projUUID, std::int32_t code) const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        for (const CloudErrorEntry& entry : cloudErrors_) {
            if (sys::compareUUID(entry.projUUID, projUUID) && entry.code == code) {
                return true;
            }
        }
        return false;
    }

    bool hasSyncBlockingErrors(const sys::uuid_t& projUUID) const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        for (const CloudErrorEntry& entry : cloudErrors_) {
            if (sys::compareUUID(entry.projUUID, projUUID) && isProjectSyncBlockingError(entry.code)) {
                return true;
            }
            if (cloudErrorUUIDIsZero(entry.projUUID) && isGlobalCloudError(entry.code)) {
                return true;
            }
        }
        return false;
    }

    bool hasItemErrors(const sys::uuid_t& projUUID, const sys::uuid_t& itemUUID) const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        for (const CloudErrorEntry& entry : cloudErrors_) {
            if (sys::compareUUID(entry.itemUUID, itemUUID)) {
                KV_CHECK(sys::compareUUID(entry.projUUID, projUUID));
                return true;
            }
        }
        return false;
    }

    bool hasItemErrorWithCode(const sys::uuid_t& projUUID, const sys::uuid_t& itemUUID,
                              std::int32_t code) const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        for (const CloudErrorEntry& entry : cloudErrors_) {
            if (sys::compareUUID(entry.itemUUID, itemUUID) && entry.code == code) {
                KV_CHECK(sys::compareUUID(entry.projUUID, projUUID));
                return true;
            }
        }
        return false;
    }

    void notifyListeners(const CloudErrorEvent& event) override { listeners_.dispatch(&event); }

    bool addListener(CloudErrorListener callback, void* userData) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return listeners_.add(callback, userData);
    }

    void removeListener(CloudErrorListener callback, void* userData) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        listeners_.remove(callback, userData);
    }

private:
    // The last entry moves into the freed place; the removed event follows at once.
    void removeAt(std::size_t index, const sys::uuid_t& projUUID) {
        CloudErrorEvent event;
        event.kind = CEK_ErrorRemoved;
        event.removed.projUUID = projUUID;
        event.removed.owner = cloudErrors_[index].owner;
        event.removed.code = cloudErrors_[index].code;
        if (index + 1 != cloudErrors_.size()) {
            cloudErrors_[index] = std::move(cloudErrors_.back());
        }
        cloudErrors_.pop_back();
        notifyListeners(event);
    }

    template<class Matches>
    void removeWhere(const sys::uuid_t& projUUID, Matches matches) {
        // A listener may change the list; the same position is looked at again after every removal.
        const sys::uuid_t project = projUUID;
        std::size_t i = 0;
        while (i < cloudErrors_.size()) {
            if (matches(cloudErrors_[i])) {
                removeAt(i, project);
            } else {
                ++i;
            }
        }
    }

    utils::IHeap* heap_;
    std::vector<CloudErrorEntry> cloudErrors_;
    utils::CallbackList<CloudErrorListener, 16> listeners_;
    sys::ThreadChecker thread_; // the main thread, where its operations and posted tasks arrive
};

} // namespace

CloudErrorManager* createCloudErrorManager(utils::IHeap* heap) {
    utils::IHeap* used = heap != nullptr ? heap : utils::defaultHeap();
    void* memory = used->allocate(sizeof(CloudErrorManagerImpl), alignof(CloudErrorManagerImpl));
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) CloudErrorManagerImpl(used);
}

void destroyCloudErrorManager(CloudErrorManager* manager) {
    if (manager == nullptr) {
        return;
    }
    auto* impl = static_cast<CloudErrorManagerImpl*>(manager);
    utils::IHeap* heap = impl->heap();
    impl->~CloudErrorManagerImpl();
    heap->dealloc(impl);
}

std::int32_t cloudErrorCategoryForJob(std::int32_t jobType) {
    switch (jobType) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 3;
    case 4:
        return 4;
    case 6:
        return 5;
    case 7:
        return 6;
    case 8:
        return 7;
    case 9:
        return 8;
    default:
        return 0;
    }
}

std::int32_t cloudErrorCodeForDropboxError(std::int32_t errorKind) {
    // Indexed by the Dropbox error kind; kinds 31 to 39 and anything unknown give 42.
    static constexpr std::int32_t kCloudErrorCodes[] = {
        3,  2,  11, 13, 10, 12, 42, 40, 41, 23, 17, 18, 19, 21, 22, 42, 15, 20, 34, 35, 16, 33,
        27, 28, 29, 30, 25, 36, 24, 31, 26, 42, 42, 42, 42, 42, 42, 42, 42, 42, 37, 32, 39, 38,
    };
    if (errorKind < 0 || static_cast<std::size_t>(errorKind) >= std::size(kCloudErrorCodes)) {
        return 42;
    }
    return kCloudErrorCodes[errorKind];
}

bool isProjectSyncBlockingError(std::int32_t code) {
    return cloudErrorCodeIn(code, {4, 6, 9, 19, 20, 27, 28, 29, 30, 31, 32, 34, 35, 38, 39});
}

bool isGlobalCloudError(std::int32_t code) {
    return cloudErrorCodeIn(code, {2, 3, 5, 7, 11, 12, 16, 40, 41, 42});
}

bool isAccountCloudError(std::int32_t code) {
    return cloudErrorCodeIn(code, {8, 14, 24, 25, 26, 27, 28, 29, 30, 31, 36, 37});
}

bool isItemCloudError(std::int32_t code) {
    return cloudErrorCodeIn(code, {1, 15, 17});
}

bool isProjectSyncBlockingDropboxError(std::int32_t errorKind) {
    return isProjectSyncBlockingError(cloudErrorCodeForDropboxError(errorKind));
}

bool isGlobalDropboxError(std::int32_t errorKind) {
    return isGlobalCloudError(cloudErrorCodeForDropboxError(errorKind));
}
