#include "devicemanagement/installtool/poe_proxy.h"

#include "devicemanagement/installtool/poe_device.h"
#include "devicemanagement/installtool/poe_page_scanner.h"
#include "net/http.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "utils/ip_address.h"
#include "video/device.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace devicemanagement {

namespace {

// Outcome records posted to the main thread: the kind, then the payload.
struct PoeOutcomeRecord {
    std::int32_t kind;
    std::uint32_t size;
    std::uint8_t payload[kPoeRedirectCapacity + 1];
};

std::string_view poeResponseText(const net::HTTPResponse& response) {
    if (response.bodyData == nullptr || response.bodySize <= 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(response.bodyData), static_cast<std::size_t>(response.bodySize)};
}

std::string poeAddressText(const std::uint8_t address[4]) {
    char text[16];
    net::ipv4ToString(address, text, sizeof text);
    return text;
}

const std::string& poeOrDefault(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

} // namespace

PoeProxy::PoeProxy(PoeDevice* tool, utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                   const PoeDefaults* defaults)
    : tool_(tool), heap_(heap), mainQueue_(mainQueue), defaults_(defaults) {}

PoeProxy::~PoeProxy() {
    if (connection_ != nullptr) {
        net::cancelPendingHTTPRequests(connection_);
    }
    mainQueue_->invalidateContext(this, nullptr);
    if (connection_ != nullptr) {
        net::destroyHTTPConnection(connection_);
    }
}

bool PoeProxy::open(const char* baseUrl) {
    baseUrl_ = baseUrl != nullptr ? baseUrl : "";
    if (!baseUrl_.empty() && baseUrl_.back() != '/') {
        baseUrl_ += '/';
    }
    connection_ = net::createHTTPConnection(heap_, baseUrl_.c_str(), nullptr, 0);
    return connection_ != nullptr;
}

void PoeProxy::request(const char* path, std::int32_t method, std::int32_t timeoutMs, bool rawHeaders,
                       void (*handler)(net::HTTPRequest*, std::uint32_t, const net::HTTPResponse&),
                       std::string* body) {
    if (connection_ == nullptr) {
        return;
    }
    net::HTTPRequestDesc desc;
    desc.method = method;
    desc.responseHandler = handler;
    desc.context = this;
    desc.timeout = timeoutMs;
    desc.flags = rawHeaders ? net::kHTTPFlagCollectHeaders : 0;
    // The tool is no camera of the device manager: nothing is pinned for it, so only a certificate the
    // user accepted for its host will do.
    desc.certificateCheck = video::kDeviceHTTPCertificateChecks;
    if (body != nullptr) {
        desc.userData = body;
        desc.bodyWriter = &PoeProxy::writeBody;
        desc.bodyLength = static_cast<std::int32_t>(body->size());
    }
    net::createHTTPRequest(connection_, path, &desc);
}

void PoeProxy::writeBody(net::HTTPRequest*, void*, void* userData, net::HTTPBodyHandle* body) {
    const auto* text = static_cast<const std::string*>(userData);
    net::writeHTTPRequestBody(body, text->data(), static_cast<std::uint32_t>(text->size()));
}

void PoeProxy::post(Outcome outcome, const void* payload, std::uint64_t size, const char* name) {
    PoeOutcomeRecord record{};
    record.kind = static_cast<std::int32_t>(outcome);
    record.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, sizeof record.payload));
    if (record.size > 0) {
        std::memcpy(record.payload, payload, record.size);
    }
    mainQueue_->dispatch(&PoeProxy::runOutcome, this, &record,
                         offsetof(PoeOutcomeRecord, payload) + record.size, name);
}

void PoeProxy::postLoginError(std::uint32_t result, const char* name) {
    const PoeLoginResult login =
        result == net::kHTTPResultTimedOut ? PoeLoginResult::TimedOut : PoeLoginResult::Failed;
    post(Outcome::Login, &login, sizeof login, name);
}

void PoeProxy::runOutcome(void* context, void* payload, std::uint64_t) {
    KV_ASSERT_OWNER_THREAD(static_cast<PoeProxy*>(context)->thread_);
    const auto* record = static_cast<const PoeOutcomeRecord*>(payload);
    static_cast<PoeProxy*>(context)->finish(static_cast<Outcome>(record->kind), record->payload,
                                            record->size);
}

// Main thread.
void PoeProxy::finish(Outcome outcome, const void* payload, std::uint64_t size) {
    switch (outcome) {
    case Outcome::Login: {
        PoeLoginResult result = PoeLoginResult::Failed;
        std::memcpy(&result, payload, std::min<std::uint64_t>(size, sizeof result));
        onLoginResult(result);
        return;
    }
    case Outcome::LoginDeadEnd:
        tool_->setMessage(PoeMessage::UnexpectedAnswer);
        onLoginResult(PoeLoginResult::Failed);
        return;
    case Outcome::Redirected:
        onInitialRedirectResponse();
        return;
    case Outcome::LoginPage:
        login();
        return;
    case Outcome::ReadSucceeded: {
        PoeNetworkSettings settings;
        std::memcpy(&settings, payload, std::min<std::uint64_t>(size, sizeof settings));
        tool_->currentSettings = settings;
        tool_->setActivityFlags(PoeDeviceActivity::TransferringSettings, false);
        if (tool_->delegate != nullptr) {
            tool_->delegate->didUpdateNetworkSettings(tool_);
        }
        return;
    }
    case Outcome::ReadFailed:
        tool_->setActivityFlags(PoeDeviceActivity::TransferringSettings, false);
        tool_->currentSettings = PoeNetworkSettings();
        return;
    case Outcome::ConfigRedirect:
        onConfigurationRedirectResponse(static_cast<const char*>(payload));
        return;
    case Outcome::ConfigAccepted: {
        PoeDevice* tool = tool_;
        tool->setActivityFlags(PoeDeviceActivity::ApplyingSettings, true);
        tool->setActivityFlags(PoeDeviceActivity::TransferringSettings, false);
        tool->setStatusFlags(PoeDeviceStatus::SignedIn, false);
        tool->currentSettings = PoeNetworkSettings();
        // Destroys this client: nothing of it is touched afterwards.
        tool->closeWebClient();
        if (tool->delegate != nullptr) {
            tool->delegate->didStartConfigurationTimer(tool, kRestartSeconds);
        }
        return;
    }
    case Outcome::ConfigDeadEnd:
    case Outcome::ConfigFailed:
        tool_->setMessage(outcome == Outcome::ConfigDeadEnd ? PoeMessage::UnexpectedAnswer
                                                            : PoeMessage::ApplyFailed);
        tool_->setActivityFlags(PoeDeviceActivity::ApplyingSettings | PoeDeviceActivity::TransferringSettings,
                                false);
        return;
    }
}

bool PoeProxy::startSignIn() {
    if (signInRunning_) {
        return false;
    }
    signInRunning_ = true;
    loginRetryCount = 0;
    firstContact();
    return true;
}

void PoeProxy::firstContact() {
    request("home_menu.htm", net::kHTTPGet, kFirstContactTimeoutMs, true, &PoeProxy::onFirstContact, nullptr);
}

void PoeProxy::onFirstContact(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response) {
    auto* self = static_cast<PoeProxy*>(response.context);
    constexpr const char* kName = "PoeProxy::firstContact";
    if (response.statusCode == 200) {
        const PoeLoginResult success = PoeLoginResult::Success;
        self->post(Outcome::Login, &success, sizeof success, kName);
    } else if (response.statusCode == 302) {
        // A redirect anywhere but the redirect page leads nowhere: the sign-in ends with a message.
        self->post(poeContains(poeResponseText(response), "redir.htm") ? Outcome::Redirected
                                                                       : Outcome::LoginDeadEnd,
                   nullptr, 0, kName);
    } else {
        self->postLoginError(result, kName);
    }
}

void PoeProxy::onInitialRedirectResponse() {
    request("redir.htm", net::kHTTPGet, 0, true, &PoeProxy::onRedirectPage, nullptr);
}

void PoeProxy::onRedirectPage(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response) {
    auto* self = static_cast<PoeProxy*>(response.context);
    constexpr const char* kName = "PoeProxy::onInitialRedirectResponse";
    if (response.statusCode == 200) {
        self->post(poeContains(poeResponseText(response), "login.htm") ? Outcome::LoginPage
                                                                       : Outcome::LoginDeadEnd,
                   nullptr, 0, kName);
    } else {
        self->postLoginError(result, kName);
    }
}

void PoeProxy::login() {
    const std::string& user = poeOrDefault(tool_->userName, defaults_->webCredential);
    const std::string& password = poeOrDefault(tool_->password, defaults_->webCredential);
    // Every value is percent-encoded, so that '&', '=' or '%' in a password cannot change the form.
    loginBody_ = "lang=0&username=" + poeFormEncode(user) + "&password=" + poeFormEncode(password) +
                 "&login=Login&submitChange=0";
    request("login.htm/boafrm/formLogin", net::kHTTPPost, 0, true, &PoeProxy::onLogin, &loginBody_);
}

void PoeProxy::onLogin(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response) {
    auto* self = static_cast<PoeProxy*>(response.context);
    constexpr const char* kName = "PoeProxy::login";
    if (response.statusCode != 302) {
        self->postLoginError(result, kName);
        return;
    }
    const PoeLoginResult login = poeContains(poeRedirectTarget(poeResponseText(response)), "home_menu.htm")
                                     ? PoeLoginResult::Success
                                     : PoeLoginResult::Refused;
    self->post(Outcome::Login, &login, sizeof login, kName);
}

void PoeProxy::onLoginResult(PoeLoginResult result) {
    if (result == PoeLoginResult::TimedOut && loginRetryCount < kMaxLoginRetries) {
        ++loginRetryCount;
        firstContact();
        return;
    }
    loginRetryCount = 0;
    signInRunning_ = false;
    PoeDevice* tool = tool_;
    tool->setActivityFlags(PoeDeviceActivity::SigningIn, false);
    switch (result) {
    case PoeLoginResult::Success:
        tool->setStatusFlags(PoeDeviceStatus::SignInFailed, false);
        tool->setStatusFlags(PoeDeviceStatus::SignedIn, true);
        break;
    case PoeLoginResult::Refused:
        tool->setStatusFlags(PoeDeviceStatus::SignInFailed, true);
        tool->setStatusFlags(PoeDeviceStatus::SignedIn, false);
        break;
    case PoeLoginResult::TimedOut:
        tool->setStatusFlags(PoeDeviceStatus::SignedIn, false);
        break;
    case PoeLoginResult::Failed:
        break;
    }
}

void PoeProxy::pullTcpIpLanSettings() {
    request("tcpiplan.htm", net::kHTTPGet, 0, false, &PoeProxy::onSettingsPage, nullptr);
}

void PoeProxy::onSettingsPage(net::HTTPRequest*, std::uint32_t result, const net::HTTPResponse& response) {
    auto* self = static_cast<PoeProxy*>(response.context);
    constexpr const char* kName = "PoeProxy::pullTcpIpLanSettings";
    const std::string_view form =
        result == net::kHTTPResultOk ? poeFindTcpIpForm(poeResponseText(response)) : std::string_view();
    if (form.empty()) {
        self->post(Outcome::ReadFailed, nullptr, 0, kName);
        return;
    }
    const PoeNetworkSettings settings = poeReadTcpIpForm(form);
    self->post(Outcome::ReadSucceeded, &settings, sizeof settings, kName);
}

bool PoeProxy::pushTcpIpLanSettings(const PoeNetworkSettings& settings) {
    if (tool_->hasActivity(PoeDeviceActivity::ApplyingSettings)) {
        return false;
    }
    settingsBody_ = "lan_ip=" + poeAddressText(settings.lanAddress) +
                    "&lan_mask=" + poeAddressText(settings.subnetMask) +
                    "&lan_gateway=" + poeAddressText(settings.gateway) +
                    "&dhcp=2&dhcpRangeStart=" + poeAddressText(settings.dhcpRangeStart) +
                    "&dhcpRangeEnd=" + poeAddressText(settings.dhcpRangeEnd) +
                    "&dhcpLeaseTime=480&domainName=Varneth&stp=0&lan_macAddr=000000000000"
                    "&submit-url=%2Ftcpiplan.htm&mobile=yes&finish=Apply&page=%2Ftcpiplan.htm";
    tool_->setActivityFlags(PoeDeviceActivity::ApplyingSettings, true);
    request("boafrm/formTcpipSetup", net::kHTTPPost, 0, true, &PoeProxy::onSettingsPost, &settingsBody_);
    return true;
}

void PoeProxy::onSettingsPost(net::HTTPRequest*, std::uint32_t, const net::HTTPResponse& response) {
    auto* self = static_cast<PoeProxy*>(response.context);
    constexpr const char* kName = "PoeProxy::pushTcpIpLanSettings";
    if (response.statusCode != 302) {
        self->post(Outcome::ConfigFailed, nullptr, 0, kName);
        return;
    }
    const std::string target = poeRedirectTarget(poeResponseText(response));
    if (target.empty()) {
        // A redirect that names no target leads nowhere: the apply ends with a message.
        self->post(Outcome::ConfigDeadEnd, nullptr, 0, kName);
        return;
    }
    self->post(Outcome::ConfigRedirect, target.c_str(), target.size() + 1, kName);
}

void PoeProxy::onConfigurationRedirectResponse(const char* url) {
    char host[net::MAX_HOSTNAME_STRING_LENGTH + 1] = {};
    std::uint16_t port = 0;
    const char* path = net::parseURL(url, host, &port, nullptr, 0, nullptr, 0, nullptr);
    if (path == nullptr) {
        finish(Outcome::ConfigFailed, nullptr, 0);
        return;
    }
    while (*path == '/') {
        ++path;
    }
    request(path, net::kHTTPGet, 0, true, &PoeProxy::onConfigurationRedirect, nullptr);
}

void PoeProxy::onConfigurationRedirect(net::HTTPRequest*, std::uint32_t, const net::HTTPResponse& response) {
    auto* self = static_cast<PoeProxy*>(response.context);
    const bool accepted = poeContains(poeResponseText(response), "#loading");
    self->post(accepted ? Outcome::ConfigAccepted : Outcome::ConfigFailed, nullptr, 0,
               "PoeProxy::onConfigurationRedirectResponse");
}

} // namespace devicemanagement
