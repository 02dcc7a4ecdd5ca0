#include "voqplus/system.h"

#include "library_log.h"
#include "settings.h"
#include "timer_service.h"

namespace voqplus {

using detail::Gate;

int System::setTimer(uint32_t first, uint32_t period, VoqCallback callback, void* user,
                     const VoqOutputStream& payload) {
    auto& timers = detail::TimerService::instance();
    if (first == 0 && period == 0) {
        for (auto& reg : timers.cancel(callback, user)) {
            Gate::instance().revoke(reg);
        }
        return 0;
    }
    if (!callback) {
        return 0;
    }
    auto reg = Gate::instance().make(callback, user, detail::kSystemScope);
    return timers.addTimer(first, period, reg,
                           std::vector<uint8_t>(payload.data(), payload.data() + payload.size()));
}

void System::setTimerClock(uint64_t (*now)(void* context), void* context) {
    detail::TimerService::instance().setClock(now, context);
}

void System::timerClockAdvanced() {
    detail::TimerService::instance().clockAdvanced();
}

void System::unregisterCallback(VoqCallback callback, void* user) {
    detail::TimerService::instance().cancel(callback, user);
    Gate::instance().revoke(detail::kAnyScope, reinterpret_cast<const void*>(callback), user);
}

bool System::setOption(int option, const char* value) {
    if (option != kOptionProxy && option != kOptionProxyBypass) {
        return false;
    }
    detail::Settings::instance().setOption(option, value ? value : "");
    return true;
}

bool System::setLoggingDirectory(const char* folder) {
    return folder != nullptr && detail::LibraryLog::instance().setFolder(folder);
}

bool System::setLoggingFilter(const char* filter) {
    return filter != nullptr && detail::LibraryLog::instance().setFilter(filter);
}

std::string System::getOption(int option) {
    return detail::Settings::instance().option(option);
}

void System::setSuspendState(int state) {
    detail::Settings::instance().suspendState = state == kSuspended ? kSuspended : kResumed;
}

int System::getSuspendState() {
    return detail::Settings::instance().suspendState;
}

const VoqOutputStream& System::noPayload() {
    return voqplus::noPayload();
}

} // namespace voqplus
