// The TryAuthenticationForPriviligeLevel step: whether a log-in reaches an access level.

#include "workflow_steps_internal.h"

namespace cfg::steps {

void buildTryAuthentication(Item* item, Target* target, Requests& requests) {
    post(item, target, WEC_AuthenticationStarted);
    add(requests, kMacRead).timeout = 10000;
}

Result handleTryAuthentication(Item* item, Target* target, const Header& header, Input&, int32_t) {
    if (header.result != 0) {
        post(item, target, WEC_AuthenticationFailed);
        return {};
    }
    uint32_t level = 0;
    if (const void* data = target->findData(model::WDS_AccessLevelToProve, 4)) {
        std::memcpy(&level, data, 4);
    }
    post(item, target,
         target->getAccessLevel() >= static_cast<int32_t>(level) ? WEC_AuthenticatedAtLevel
                                                                 : WEC_AuthenticatedBelowLevel);
    return {};
}

void doneTryAuthentication(Item* item, Target* target, Result&) {
    post(item, target, WEC_AuthenticationDone);
}

} // namespace cfg::steps
