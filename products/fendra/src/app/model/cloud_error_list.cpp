#include "model/cloud_error_list.h"

#include <algorithm>

namespace model {

void CloudErrorList::addError(const CloudError& entry) {
    KV_ASSERT_OWNER_THREAD(thread_);
    errors_.push_back(entry);
    if (onErrorAdded) {
        onErrorAdded(entry);
    }
}

void CloudErrorList::removeProjectErrorsWithCode(const sys::uuid_t& project, int32_t code) {
    KV_ASSERT_OWNER_THREAD(thread_);
    errors_.erase(
        std::remove_if(errors_.begin(), errors_.end(),
                       [&](const CloudError& e) { return e.projectId == project && e.code == code; }),
        errors_.end());
}

void CloudErrorList::removeItemError(const sys::uuid_t& project, const sys::uuid_t& item, int32_t code) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto found = std::find_if(errors_.begin(), errors_.end(), [&](const CloudError& e) {
        return e.projectId == project && e.itemId == item && e.code == code;
    });
    if (found != errors_.end()) {
        errors_.erase(found);
    }
}

bool CloudErrorList::hasItemErrorWithCode(const sys::uuid_t& project, const sys::uuid_t& item,
                                          int32_t code) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return std::any_of(errors_.begin(), errors_.end(), [&](const CloudError& e) {
        return e.projectId == project && e.itemId == item && e.code == code;
    });
}

} // namespace model
