#include "device/relvane_link.h"

#include "device/camera_state.h"
#include "device/commands.h"
#include "device/config_store.h"
#include "voqplus/wire.h"

#include <algorithm>

namespace camsim {

using namespace cmd;

namespace {

constexpr uint8_t kRelvaneRegistered = 0;
constexpr uint8_t kRelvaneRunning = 1;
constexpr uint8_t kRelvaneNotRegistered = 2;
constexpr uint8_t kRelvaneRegistering = 1;
constexpr uint8_t kRelvaneAuthenticationFailed = 229;
constexpr uint8_t kRelvaneUnreachable = 254;
constexpr uint8_t kRelvaneConnected = 2;

// The NUL-terminated text at `at`; false when the block ends before its NUL.
bool relvaneText(const Bytes& payload, size_t& at, std::string& out) {
    const auto begin = payload.begin() + static_cast<long>(at);
    const auto end = std::find(begin, payload.end(), uint8_t{0});
    if (end == payload.end()) {
        return false;
    }
    out.assign(begin, end);
    at = static_cast<size_t>(end - payload.begin()) + 1;
    return true;
}

} // namespace

RelvaneLink::RelvaneLink(const RelvaneOptions& options)
    : options_(options), mode_(options.mode),
      state_(options.registeredAccount.empty() ? kRelvaneNotRegistered : kRelvaneRegistered), result_(0),
      account_(options.registeredAccount) {}

bool RelvaneLink::handles(uint16_t command) {
    return command == CONF_SOCKET_KNOCKER_MODE || command == CONF_SOCKET_KNOCKER_STATUS ||
           command == CONF_KLD_COMMISSION || command == CONF_KLD_STATUS;
}

Outcome RelvaneLink::read(uint16_t command) {
    Outcome out;
    if (command == CONF_SOCKET_KNOCKER_MODE) {
        out.payload = ConfigStore::u32(mode_);
    } else if (command == CONF_SOCKET_KNOCKER_STATUS) {
        out.payload = Bytes{mode_ == 0 ? uint8_t{0} : options_.connectivity, 0, 0, 0};
    } else if (command == CONF_KLD_STATUS) {
        if (state_ == kRelvaneRunning && --readsLeft_ < 0) {
            finishRegistration();
        }
        out.payload = Bytes{state_, result_};
    } else {
        out.result = kReadNotSupported;
    }
    return out;
}

Outcome RelvaneLink::write(uint16_t command, const Bytes& payload) {
    Outcome out;
    if (command == CONF_SOCKET_KNOCKER_MODE) {
        if (payload.size() != 4) {
            out.result = kPacketSizeError;
            return out;
        }
        const uint32_t mode = voqplus::wire::load32(payload.data());
        if (mode > 2) {
            out.result = kWriteError;
            return out;
        }
        mode_ = mode;
        out.payload = ConfigStore::u32(mode_);
    } else if (command == CONF_KLD_STATUS) {
        if (!payload.empty()) {
            out.result = kWriteError;
            return out;
        }
        result_ = 0;
    } else if (command == CONF_KLD_COMMISSION) {
        // {octet 1, e-mail, NUL, password, NUL}
        size_t at = 1;
        std::string email;
        std::string password;
        if (payload.empty() || payload[0] != 1 || !relvaneText(payload, at, email) ||
            !relvaneText(payload, at, password)) {
            out.result = kPacketSizeError;
            return out;
        }
        requested_ = email;
        password_ = password;
        state_ = kRelvaneRunning;
        result_ = kRelvaneRegistering;
        readsLeft_ = options_.readsWhileRegistering;
    } else {
        out.result = kReadNotSupported;
    }
    return out;
}

void RelvaneLink::finishRegistration() {
    uint8_t result = 0;
    if (mode_ == 0 || options_.connectivity != kRelvaneConnected) {
        result = kRelvaneUnreachable;
    } else if (options_.failure != 0) {
        result = options_.failure;
    } else if (requested_ != options_.email || password_ != options_.password) {
        result = kRelvaneAuthenticationFailed;
    }
    password_.assign(password_.size(), '\0');
    password_.clear();
    result_ = result;
    if (result == 0) {
        state_ = kRelvaneRegistered;
        account_ = requested_;
    } else {
        // A failed registration leaves an earlier one in place.
        state_ = account_.empty() ? kRelvaneNotRegistered : kRelvaneRegistered;
    }
}

} // namespace camsim
