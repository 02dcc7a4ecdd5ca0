#include "voqplus/client.h"

#include <mutex>

#include "registry.h"
#include "settings.h"
#include "timer_service.h"
#include "voqplus/codes.h"

namespace voqplus {

using detail::Connection;
using detail::Gate;
using detail::Outgoing;
using detail::RegistrationPtr;

struct VoqClient::Private {
    detail::Endpoint endpoint;
    std::string user;
    std::string password;
    std::string requiredCertificate;
    std::string requiredMac;
    uint16_t line = 0;
    uint64_t scope = Gate::newScope();
    bool own = false;
    uint32_t liveCheckSeconds = 0; // 0: the connection's default
    mutable std::mutex mutex;
    std::shared_ptr<Connection> connection;

    std::shared_ptr<Connection> existing() const {
        std::lock_guard lock(mutex);
        return connection;
    }
};

namespace {

void failLater(const RegistrationPtr& reg, uint32_t code, uint16_t number, uint32_t session, void* tag,
               uint32_t result) {
    detail::TimerService::instance().post([=] {
        Gate::instance().invoke(reg, [&] {
            VoqHeader header;
            header.code = code;
            header.number = number;
            header.sessionId = session;
            header.result = result;
            header.tag = tag;
            VoqInputStream empty;
            reg->callback(reg->user, header, empty);
        });
    });
}

} // namespace

VoqClient::VoqClient(const char* url, const Credentials* credentials, uint16_t line, bool ownConnection)
    : d_(std::make_unique<Private>()) {
    if (!detail::parseUrl(url, d_->endpoint)) {
        // Kept so that connecting fails in the ordinary way (message 0x00120020, result 0x108).
        d_->endpoint = detail::Endpoint{};
        d_->endpoint.url = url ? url : "";
    }
    d_->user = credentials ? credentials->user() : d_->endpoint.user;
    d_->password = credentials ? credentials->password() : d_->endpoint.password;
    d_->requiredCertificate = credentials ? credentials->requiredCertificate() : std::string();
    d_->requiredMac = credentials ? credentials->requiredMac() : std::string();
    d_->endpoint.user.clear();
    d_->endpoint.password.clear();
    d_->line = line;
    d_->own = ownConnection;
}

VoqClient::VoqClient(const char* url, uint32_t /*reserved*/, uint16_t line)
    : VoqClient(url, nullptr, line, false) {}

VoqClient::VoqClient(const char* url, const Credentials& credentials, uint32_t /*reserved*/, uint16_t line)
    : VoqClient(url, &credentials, line, false) {}

VoqClient::VoqClient(const VoqClient& other, uint16_t line) : d_(std::make_unique<Private>()) {
    d_->endpoint = other.d_->endpoint;
    d_->user = other.d_->user;
    d_->password = other.d_->password;
    d_->requiredCertificate = other.d_->requiredCertificate;
    d_->requiredMac = other.d_->requiredMac;
    d_->line = line;
}

VoqClient::~VoqClient() {
    Gate::instance().revokeScope(d_->scope);
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(d_->mutex);
        conn = std::move(d_->connection);
    }
    if (conn) {
        conn->unsubscribeScope(d_->scope);
        conn->detach();
    }
}

void VoqClient::usePort(uint16_t port) {
    std::lock_guard lock(d_->mutex);
    if (port != 0 && !d_->connection && !d_->endpoint.host.empty()) {
        d_->endpoint.port = port;
    }
}

std::shared_ptr<Connection> VoqClient::connection() const {
    std::lock_guard lock(d_->mutex);
    if (!d_->connection) {
        d_->connection = detail::Registry::instance().acquire(
            d_->endpoint, d_->user, d_->password, d_->requiredCertificate, d_->requiredMac, d_->own);
        if (d_->liveCheckSeconds) {
            d_->connection->setLiveCheck(d_->liveCheckSeconds);
        }
    }
    return d_->connection;
}

uint64_t VoqClient::scope() const {
    return d_->scope;
}

void VoqClient::connect(int& result) {
    connection()->connect(&result);
}

void VoqClient::connect() {
    connection()->connect(nullptr);
}

void VoqClient::disconnect() {
    for (auto& conn : detail::Registry::instance().byEndpoint(d_->endpoint.key())) {
        conn->disconnect();
    }
}

void VoqClient::approved() {
    for (auto& conn : detail::Registry::instance().byEndpoint(d_->endpoint.key())) {
        conn->approve();
    }
}

const char* VoqClient::getUrl() const {
    return d_->endpoint.url.c_str();
}

int VoqClient::getPrivilegeLevel() const {
    auto conn = d_->existing();
    return conn ? conn->level() : -1;
}

uint32_t VoqClient::getSessionId() const {
    auto conn = d_->existing();
    return conn ? conn->session() : 0;
}

uint16_t VoqClient::getLine() const {
    return d_->line;
}

void VoqClient::setLine(uint16_t line) {
    d_->line = line;
}

bool VoqClient::isConnected() const {
    auto conn = d_->existing();
    return conn && conn->ready();
}

void VoqClient::setLiveCheckInterval(uint32_t seconds) {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(d_->mutex);
        d_->liveCheckSeconds = seconds;
        conn = d_->connection;
    }
    if (conn && seconds) {
        conn->setLiveCheck(seconds);
    }
}

int VoqClient::sendRequest(uint32_t timeout, uint32_t code, const VoqOutputStream& payload, NoResponse) {
    if (payload.size() > wire::kMaxPayload) {
        return 0;
    }
    Outgoing out;
    out.timeout = timeout;
    out.code = code;
    out.number = d_->line;
    out.payload.assign(payload.data(), payload.data() + payload.size());
    return static_cast<int>(connection()->submit(std::move(out)));
}

int VoqClient::sendRequest(uint32_t timeout, uint32_t code, uint32_t sessionId, uint16_t number,
                           const VoqOutputStream& payload, NoResponse) {
    if (payload.size() > wire::kMaxPayload) {
        return 0;
    }
    Outgoing out;
    out.timeout = timeout;
    out.code = code;
    out.session = sessionId;
    out.number = number;
    out.payload.assign(payload.data(), payload.data() + payload.size());
    return static_cast<int>(connection()->submit(std::move(out)));
}

int VoqClient::sendRequest(uint32_t timeout, uint32_t code, const VoqOutputStream& payload,
                           VoqCallback callback, void* user, void* tag) {
    if (!callback) {
        return sendRequest(timeout, code, payload, noResponse());
    }
    auto conn = connection();
    RegistrationPtr reg = Gate::instance().make(callback, user, d_->scope);
    if (payload.size() > wire::kMaxPayload) {
        failLater(reg, code, d_->line, conn->session(), tag, kPacketSizeError);
        return 0;
    }
    Outgoing out;
    out.timeout = timeout;
    out.code = code;
    out.number = d_->line;
    out.payload.assign(payload.data(), payload.data() + payload.size());
    out.reg = std::move(reg);
    out.tag = tag;
    return static_cast<int>(conn->submit(std::move(out)));
}

int VoqClient::sendRequest(uint32_t timeout, uint32_t code, uint32_t sessionId, uint16_t number,
                           const VoqOutputStream& payload, VoqCallback callback, void* user, void* tag) {
    if (!callback) {
        return sendRequest(timeout, code, sessionId, number, payload, noResponse());
    }
    auto conn = connection();
    RegistrationPtr reg = Gate::instance().make(callback, user, d_->scope);
    if (payload.size() > wire::kMaxPayload) {
        failLater(reg, code, number, sessionId, tag, kPacketSizeError);
        return 0;
    }
    Outgoing out;
    out.timeout = timeout;
    out.code = code;
    out.session = sessionId;
    out.number = number;
    out.payload.assign(payload.data(), payload.data() + payload.size());
    out.reg = std::move(reg);
    out.tag = tag;
    return static_cast<int>(conn->submit(std::move(out)));
}

bool VoqClient::subscribeMessageCallback(VoqCallback callback, void* user, const uint32_t* codes,
                                         uint32_t count, void* /*reserved*/) {
    if (!callback || (count > 0 && codes == nullptr)) {
        return false;
    }
    auto conn = connection();
    RegistrationPtr reg = Gate::instance().make(callback, user, d_->scope);
    auto replaced = conn->subscribe(d_->scope, reg, std::vector<uint32_t>(codes, codes + count));
    Gate::instance().revoke(replaced);
    return true;
}

void VoqClient::unsubscribeMessageCallback(void* user) {
    auto conn = d_->existing();
    if (!conn) {
        return;
    }
    for (auto& reg : conn->unsubscribe(d_->scope, user)) {
        Gate::instance().revoke(reg);
    }
}

void VoqClient::unregisterCallback(VoqCallback callback, void* user) {
    Gate::instance().revoke(d_->scope, reinterpret_cast<const void*>(callback), user);
}

void VoqClient::setCertificateCheckingMode(int mode, bool withStore, VoqCallback callback, void* user) {
    CertificateCheckingSetting setting;
    setting.mode = (mode >= kCertCheckOff && mode <= kCertCheckWithStore) ? mode : kCertCheckWithStore;
    setting.withStore = withStore;
    setting.callback = callback;
    setting.user = user;
    Gate::instance().revoke(detail::Settings::instance().setCertificateChecking(setting));
}

CertificateCheckingSetting VoqClient::getCertificateCheckingMode() {
    return detail::Settings::instance().certificateChecking();
}

void VoqClient::setConnectTimeout(uint32_t milliseconds) {
    detail::Settings::instance().connectTimeout = milliseconds ? milliseconds : 10000;
}

uint32_t VoqClient::getConnectTimeout() {
    return detail::Settings::instance().connectTimeout;
}

void VoqClient::setDefaultTimeout(uint32_t milliseconds) {
    detail::Settings::instance().defaultTimeout = milliseconds ? milliseconds : 10000;
}

uint32_t VoqClient::getDefaultTimeout() {
    return detail::Settings::instance().defaultTimeout;
}

} // namespace voqplus
