#include "cloud/dropbox_account_manager.h"

#include "cloud/dropbox_access_token.h"
#include "cloud/dropbox_json_member.h"
#include "cloud/dropbox_retry_policy.h"
#include "io/json.h"
#include "net/connectivity_manager.h"
#include "net/rest_client.h"
#include "sys/crypt.h"
#include "sys/keychain.h"
#include "sys/log.h"
#include "sys/mutex.h"
#include "sys/shell.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "ui/run_loop.h"
#include "utils/assert.h"
#include "utils/base64.h"
#include "utils/callback_list.h"
#include "utils/mt19937.h"
#include "utils/string.h"
#include "utils/url_parts.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace {

constexpr std::int32_t kAccountTimeoutMs = 10000;
constexpr std::int32_t kAccountCertificateChecks =
    net::kHTTPCertSystemRootsFallback | net::kHTTPCertCheckHostName | net::kHTTPCertCheckValidity;
static_assert(kDropboxMaxTokenLength <= sys::MAX_VALUE_LENGTH, "a token the program takes fits the keychain");
constexpr std::size_t kAccountMaxRedirectLength = 511;
// A renewal that failed for another reason than a lost grant goes again after a wait that doubles from the
// first up to the longest, unless the service named its own (Retry-After).
constexpr std::int32_t kAccountRefreshFirstRetryMs = 5000;
constexpr std::int32_t kAccountRefreshLongestRetryMs = 15 * 60 * 1000;
// After a renewal the next one waits at least this long, whatever lifetime the new token was given.
constexpr std::int64_t kAccountRefreshShortestIntervalMs = 60 * 1000;
constexpr char kAccountRedirectScheme[] = "varnethcommissioning:";
// Keychain item names of the access and the refresh token (4 bytes each, no terminator).
constexpr char kAccountAccessTokenItem[4] = {'e', 'l', 'g', 'h'};

enum AccountRequestKind : std::intptr_t {
    kAccountTokenRequest = 1,
    kAccountRefreshRequest = 2,
    kAccountRevokeRequest = 3,
    kAccountRevokeSignOutRequest = 4,
    kAccountInfoRequest = 5,
};

std::string accountBase64Url(const std::uint8_t* bytes, std::size_t size) {
    char encoded[128];
    const std::uint64_t length = utils::base64Encode(bytes, size, encoded, sizeof(encoded));
    std::string text(encoded, static_cast<std::size_t>(length));
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    for (char& c : text) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return text;
}

// 64 random bytes as 86 base64url characters.
std::string accountRandomText() {
    std::uint8_t bytes[64];
    if (!sys::randomBytes(bytes, sizeof(bytes))) {
        utils::MT19937 generator;
        generator.seedFromClock();
        for (std::size_t i = 0; i < sizeof(bytes); i += 4) {
            const std::uint32_t value = generator.next();
            std::memcpy(bytes + i, &value, 4);
        }
    }
    return accountBase64Url(bytes, sizeof(bytes));
}

std::string accountSha256Base64Url(const std::string& text) {
    std::uint8_t digest[sys::kSha256DigestSize];
    KV_CHECK(sys::sha256(text.data(), text.size(), digest));
    return accountBase64Url(digest, sizeof(digest));
}

// Form and query values: everything but the unreserved characters is percent-encoded.
std::string accountPercentEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Whether the query ("a=1&b=2") has `name`, and its value as it stands (not decoded).
bool accountQueryValue(const std::string& query, const char* name, std::string* value) {
    const std::string key = std::string(name) + "=";
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        if (query.compare(start, key.size(), key) == 0 && start + key.size() <= end) {
            if (value != nullptr) {
                *value = query.substr(start + key.size(), end - start - key.size());
            }
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::int64_t accountSystemNow(void*) {
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool accountShellOpen(void*, const char* url) {
    return sys::shellOpen(url);
}

enum AccountTokenParse {
    kAccountTokenUsable,
    // No access token, or an empty one.
    kAccountTokenUnusable,
    // A token above kDropboxMaxTokenLength.
    kAccountTokenTooLong,
};

// Says which token was refused and how long it was; the token itself never goes to the log.
void accountLogTooLong(const char* which, std::size_t length) {
    const std::string line = std::string("Dropbox ") + which + " of " + std::to_string(length) +
                             " characters refused: longer than " + std::to_string(kDropboxMaxTokenLength);
    sys::logger().log(sys::LogLevel::Warning, line.c_str(), line.size());
}

// Fills the record from a token answer.
AccountTokenParse accountParseToken(const io::JsonNode* root, DropboxTokenResponse& record) {
    const char* access = DropboxJsonMember::string(root, "access_token");
    if (access == nullptr || access[0] == 0) {
        return kAccountTokenUnusable;
    }
    const std::size_t accessLength = std::strlen(access);
    if (accessLength > kDropboxMaxTokenLength) {
        accountLogTooLong("access token", accessLength);
        return kAccountTokenTooLong;
    }
    record.accessToken.assign(access, accessLength);
    if (const char* refresh = DropboxJsonMember::string(root, "refresh_token")) {
        const std::size_t refreshLength = std::strlen(refresh);
        if (refreshLength > kDropboxMaxTokenLength) {
            accountLogTooLong("refresh token", refreshLength);
            return kAccountTokenTooLong;
        }
        record.refreshToken.assign(refresh, refreshLength);
    }
    if (const io::JsonNode* expires = io::JsonNode::findChild(root, "expires_in", io::kJsonInteger)) {
        record.expiresIn =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(expires->int_value, 0, INT32_MAX));
    }
    return kAccountTokenUsable;
}

// A token answer as a task's payload (copied by the queue): expires_in and the two lengths (u32 each), then
// the access and the refresh token.
constexpr std::size_t kAccountPackedHeader = 3 * sizeof(std::uint32_t);

std::string accountPackToken(const DropboxTokenResponse& record) {
    const std::uint32_t fields[3] = {static_cast<std::uint32_t>(record.expiresIn),
                                     static_cast<std::uint32_t>(record.accessToken.size()),
                                     static_cast<std::uint32_t>(record.refreshToken.size())};
    std::string packed(reinterpret_cast<const char*>(fields), sizeof(fields));
    packed += record.accessToken;
    packed += record.refreshToken;
    return packed;
}

DropboxTokenResponse accountUnpackToken(const void* payload, std::uint64_t size) {
    std::uint32_t fields[3] = {};
    KV_CHECK(size >= kAccountPackedHeader);
    std::memcpy(fields, payload, sizeof(fields));
    KV_CHECK(size == kAccountPackedHeader + std::uint64_t{fields[1]} + fields[2]);
    const char* bytes = static_cast<const char*>(payload) + kAccountPackedHeader;
    DropboxTokenResponse record;
    record.expiresIn = static_cast<std::int32_t>(fields[0]);
    record.accessToken.assign(bytes, fields[1]);
    record.refreshToken.assign(bytes + fields[1], fields[2]);
    return record;
}

// Why a renewal failed, handed from the HTTP thread to the main thread.
struct AccountRefreshFailure {
    enum Kind : std::int32_t { kRetry, kOffline, kGrantGone };
    Kind kind = kRetry;
    // The wait the service named (-1: none).
    std::int32_t retryAfterSeconds = -1;
};

struct AccountInfoPayload {
    char16_t email[128];
    char16_t displayName[128];
};

class DropboxAccountManagerImpl final : public DropboxAccountManager {
public:
    DropboxAccountManagerImpl(utils::IHeap* heap, const char* urlScheme,
                              net::ConnectivityManager* connectivity, ui::UIRunLoop* runLoop,
                              const DropboxAccountManagerSettings& settings)
        : heap_(heap), settings_(settings), connectivity_(connectivity), runLoop_(runLoop),
          mainQueue_(settings.mainQueue != nullptr ? settings.mainQueue : sys::mainTaskQueue()),
          rest_(heap, settings.apiBaseURL.c_str(), 0) {
        KV_CHECK(mainQueue_ != nullptr);
        expectedScheme_ = urlScheme != nullptr ? urlScheme : "";
        if (connectivity_ != nullptr) {
            connectivity_->subscribe(&DropboxAccountManagerImpl::onConnectivity, this);
        }
        if (runLoop_ != nullptr) {
            runLoop_->addCallback(&DropboxAccountManagerImpl::onRunLoop, this);
        }
    }

    ~DropboxAccountManagerImpl() override {
        if (connectivity_ != nullptr) {
            connectivity_->unsubscribe(nullptr, this);
        }
        if (runLoop_ != nullptr) {
            runLoop_->removeCallback(nullptr, this);
        }
        rest_.cancelAllRequests();
        mainQueue_->invalidateContext(this, nullptr);
    }

    utils::IHeap* heap() const { return heap_; }

    void authorize(const DropboxAuthorizeOptions& options) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        // A sign-in begun before gives way: its token, should it still come, is revoked.
        signInPending_ = false;
        std::string url;
        {
            sys::ScopedLock lock(pkceMutex_);
            state_ = accountSha256Base64Url(accountRandomText());
            codeVerifier_ = accountRandomText();
            codeChallenge_ = accountSha256Base64Url(codeVerifier_);
            url =
                settings_.webBaseURL +
                "oauth2/authorize?response_type=code&client_id=" + accountPercentEncode(settings_.appKey) +
                "&redirect_uri=" + accountPercentEncode(settings_.redirectURI) + "&state=" + state_ +
                "&require_role=personal&force_reapprove=" + (options.forceReapprove != 0 ? "true" : "false") +
                "&disable_signup=" + (options.disableSignup != 0 ? "true" : "false") +
                "&token_access_type=offline&code_challenge=" + codeChallenge_ + "&code_challenge_method=S256";
        }
        const std::size_t colon = settings_.redirectURI.find(':');
        if (colon == std::string::npos || colon + 1 > 22) {
            return;
        }
        expectedScheme_ = settings_.redirectURI.substr(0, colon);
        if (settings_.onSignInStarted != nullptr) {
            const std::size_t hostStart = settings_.redirectURI.find("://");
            const std::string host =
                hostStart == std::string::npos ? std::string() : settings_.redirectURI.substr(hostStart + 3);
            std::string state;
            {
                sys::ScopedLock lock(pkceMutex_);
                state = state_;
            }
            settings_.onSignInStarted(settings_.onSignInStartedContext, host.c_str(), state.c_str());
        }
        const bool opened = settings_.openURL != nullptr
                                ? settings_.openURL(settings_.openURLContext, url.c_str())
                                : accountShellOpen(nullptr, url.c_str());
        if (opened && accountState_ != DAS_WaitingForConfirmation) {
            stateBeforeSignIn_ = accountState_;
            setState(DAS_WaitingForConfirmation);
        }
    }

    void cancelAuthorization() override {
        KV_ASSERT_OWNER_THREAD(thread_);
        {
            sys::ScopedLock lock(accountMutex_);
            sys::ScopedLock pkce(pkceMutex_);
            state_.clear();
            codeVerifier_.clear();
        }
        // A token answer still on its way is revoked when it comes.
        signInPending_ = false;
        if (accountState_ == DAS_WaitingForConfirmation) {
            setState(stateBeforeSignIn_);
        }
    }

    void handleRedirectURL(const char* url, std::uint32_t length) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        if (url == nullptr || length == 0 || length > kAccountMaxRedirectLength) {
            return;
        }
        char text[kAccountMaxRedirectLength + 1] = {};
        std::memcpy(text, url, length);
        auto components = std::make_unique<net::URLParts>();
        std::memset(components.get(), 0, sizeof(*components));
        if (!net::splitURL(text, components.get())) {
            // An error answer's description does not fit the parts of a URL; its error and state still end
            // the sign-in.
            refuseSignInWithErrorQuery(text);
            return;
        }
        // Only the exact scheme and host of the redirect URI.
        const std::size_t colon = settings_.redirectURI.find("://");
        const std::string expectedHost =
            colon == std::string::npos ? std::string() : settings_.redirectURI.substr(colon + 3);
        if (expectedScheme_ != components->scheme || expectedHost != components->authority) {
            return;
        }
        const char* code = nullptr;
        const char* receivedState = nullptr;
        const char* error = nullptr;
        for (std::uint64_t i = 0; i < components->parameterCount; ++i) {
            if (std::strcmp(components->parameters[i].name, "code") == 0) {
                code = components->parameters[i].value;
            } else if (std::strcmp(components->parameters[i].name, "state") == 0) {
                receivedState = components->parameters[i].value;
            } else if (std::strcmp(components->parameters[i].name, "error") == 0) {
                error = components->parameters[i].value;
            }
        }
        if (receivedState != nullptr && error != nullptr) {
            refuseSignInWithError(receivedState);
            return;
        }
        if (code == nullptr || receivedState == nullptr || code[0] == 0) {
            return;
        }
        char decodedCode[64];
        net::percentDecode(code, decodedCode, sizeof(decodedCode));
        {
            sys::ScopedLock lock(accountMutex_);
            sys::ScopedLock pkce(pkceMutex_);
            if (!takePendingStateLocked(receivedState)) {
                return;
            }
            authorizationCode_ = decodedCode;
            signInPending_ = true;
            tokenBody_ =
                "code=" + accountPercentEncode(authorizationCode_) +
                "&grant_type=authorization_code&redirect_uri=" + accountPercentEncode(settings_.redirectURI) +
                "&code_verifier=" + accountPercentEncode(codeVerifier_) +
                "&client_id=" + accountPercentEncode(settings_.appKey);
        }
        sendForm(kAccountTokenRequest, &DropboxAccountManagerImpl::onGetTokenResponse);
    }

    void revokeAuthorizationToken(const char* token, bool signOut) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        if (signOut && accountState_ != DAS_Disconnecting) {
            setState(DAS_Disconnecting);
        }
        sendBearer("2/auth/token/revoke", token != nullptr ? token : "",
                   signOut ? kAccountRevokeSignOutRequest : kAccountRevokeRequest,
                   &DropboxAccountManagerImpl::onRevokeResponse);
    }

    void setState(std::int32_t newState) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        // Signed out holds no tokens: nothing renews them behind the user's back.
        if (newState == DAS_Disconnected) {
            clearAccount();
        }
        if (newState == accountState_) {
            return;
        }
        accountState_ = newState;
        DropboxAccountEvent event;
        event.state = newState;
        notifyListeners(&event);
    }

    std::int32_t getState() const override { return accountState_; }

    void notifyListeners(const DropboxAccountEvent* event) override { listeners_.dispatch(event); }

    const DropboxUserAccountInfo* getUserAccountInfo() override {
        KV_ASSERT_OWNER_THREAD(thread_);
        sys::ScopedLock lock(accountMutex_);
        return &account_;
    }

    void restoreAccount(const DropboxUserAccountInfo& record) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        if (record.refreshToken.empty()) {
            setState(DAS_AuthorizationFailed);
            return;
        }
        bool complete = false;
        {
            sys::ScopedLock lock(accountMutex_);
            account_.refreshToken = record.refreshToken;
            account_.accessToken = record.accessToken;
            account_.expiresAt = record.expiresAt;
            if (!record.displayName.empty() && !record.email.empty()) {
                account_.displayName = record.displayName;
                account_.email = record.email;
                complete = true;
            }
        }
        if (complete) {
            setState(DAS_Connected);
        }
    }

    bool addListener(DropboxAccountListener callback, void* userData) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return listeners_.add(callback, userData);
    }

    void removeListener(DropboxAccountListener callback, void* userData) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        listeners_.remove(callback, userData);
    }

    void updateTokenRefresh(std::uint32_t elapsedMs) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        countdownMs_ -= elapsedMs;
        if (countdownMs_ > 0 || refreshing_ || !online_) {
            return;
        }
        {
            sys::ScopedLock lock(accountMutex_);
            if (account_.refreshToken.empty()) {
                countdownMs_ = 1000;
                return;
            }
            if (!account_.accessToken.empty() && account_.expiresAt != 0) {
                const std::int64_t rest = account_.expiresAt - now() - 300;
                if (rest > 0) {
                    countdownMs_ = rest * 1000;
                    return;
                }
            }
            countdownMs_ = 0;
            refreshBody_ =
                "grant_type=refresh_token&refresh_token=" + accountPercentEncode(account_.refreshToken) +
                "&client_id=" + accountPercentEncode(settings_.appKey);
        }
        refreshing_ = true;
        sendForm(kAccountRefreshRequest, &DropboxAccountManagerImpl::onRefreshTokenResponse);
    }

    bool isRenewing() const override { return refreshing_; }

    void reportTokenRejected(const char* token) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        {
            sys::ScopedLock lock(accountMutex_);
            if (token == nullptr || account_.accessToken != token) {
                return;
            }
        }
        if (refreshedAfterRejection_) {
            refreshedAfterRejection_ = false;
            clearAccount();
            setState(DAS_Disconnected);
            return;
        }
        rejectionPending_ = true;
        {
            sys::ScopedLock lock(accountMutex_);
            account_.expiresAt = 0;
        }
        countdownMs_ = 0;
    }

private:
    // The service answered the sign-in with an error (the user declined, or the request was refused): the
    // pending sign-in ends, as failed, when the answer is that sign-in's.
    // Under the account and PKCE locks: whether a redirect answers the pending sign-in. The pending state
    // is used once, so a replayed or forged redirect finds none.
    bool takePendingStateLocked(const char* receivedState) {
        const bool matches = !state_.empty() && state_ == receivedState;
        state_.clear();
        return matches;
    }

    void refuseSignInWithError(const char* receivedState) {
        {
            sys::ScopedLock lock(accountMutex_);
            sys::ScopedLock pkce(pkceMutex_);
            if (!takePendingStateLocked(receivedState)) {
                return;
            }
        }
        signInPending_ = false;
        setState(DAS_AuthorizationFailed);
    }

    // The redirect URI followed by a query with "error" and "state".
    void refuseSignInWithErrorQuery(const char* url) {
        const std::string text = url;
        const std::string prefix = settings_.redirectURI + "?";
        if (text.compare(0, prefix.size(), prefix) != 0) {
            return;
        }
        const std::string query = text.substr(prefix.size(), text.find('#') - prefix.size());
        std::string receivedState;
        if (accountQueryValue(query, "error", nullptr) && accountQueryValue(query, "state", &receivedState)) {
            refuseSignInWithError(receivedState.c_str());
        }
    }

    static std::int32_t onRunLoop(void* object, std::uint32_t elapsedMs, std::uint64_t) {
        static_cast<DropboxAccountManagerImpl*>(object)->updateTokenRefresh(elapsedMs);
        return 0;
    }

    static void onConnectivity(void* context, const net::ConnectivityEvent* event) {
        if (event->kind == net::kConnectivityEventStatusChanged) {
            static_cast<DropboxAccountManagerImpl*>(context)->online_ =
                event->status == net::kConnectivityInternet;
        }
    }

    std::int64_t now() const {
        return settings_.now != nullptr ? settings_.now(settings_.nowContext) : accountSystemNow(nullptr);
    }

    void clearAccount() {
        sys::ScopedLock lock(accountMutex_);
        account_ = DropboxUserAccountInfo{};
    }

    // Requests.

    static void writeBody(net::HTTPRequest*, void* context, void* userData, net::HTTPBodyHandle* handle) {
        const RESTRequest& record = RESTClient::requestOf(context, userData);
        auto* self = static_cast<DropboxAccountManagerImpl*>(record.context);
        const auto kind = reinterpret_cast<std::intptr_t>(record.userData);
        std::string body = "null";
        if (kind == kAccountTokenRequest) {
            sys::ScopedLock lock(self->pkceMutex_);
            body = self->tokenBody_;
        } else if (kind == kAccountRefreshRequest) {
            sys::ScopedLock lock(self->accountMutex_);
            body = self->refreshBody_;
        }
        if (body.size() == static_cast<std::size_t>(record.bodyLength)) {
            net::writeHTTPRequestBody(handle, body.data(), static_cast<std::uint32_t>(body.size()));
        }
    }

    void sendForm(AccountRequestKind kind, RESTResponseHandler handler) {
        std::size_t length = 0;
        if (kind == kAccountTokenRequest) {
            sys::ScopedLock lock(pkceMutex_);
            length = tokenBody_.size();
        } else {
            sys::ScopedLock lock(accountMutex_);
            length = refreshBody_.size();
        }
        const net::HTTPHeader headers[] = {
            {"Content-Type", "application/x-www-form-urlencoded"},
            {nullptr, nullptr},
        };
        send("oauth2/token", headers, kind, static_cast<std::int32_t>(length), handler);
    }

    void sendBearer(const char* path, const std::string& token, AccountRequestKind kind,
                    RESTResponseHandler handler) {
        const std::string authorization = "Bearer " + token;
        const net::HTTPHeader headers[] = {
            {"Authorization", authorization.c_str()},
            {"Content-Type", "application/json"},
            {nullptr, nullptr},
        };
        send(path, headers, kind, 4, handler);
    }

    void send(const char* path, const net::HTTPHeader* headers, AccountRequestKind kind, std::int32_t length,
              RESTResponseHandler handler) {
        RESTRequest request;
        request.handler = handler;
        request.context = this;
        request.userData = reinterpret_cast<void*>(static_cast<std::intptr_t>(kind));
        request.bodyWriter = &DropboxAccountManagerImpl::writeBody;
        request.bodyLength = length;
        request.certificateCheck = kAccountCertificateChecks;
        const bool sent = rest_.sendRequest(path, request, headers, kAccountTimeoutMs, net::kHTTPPost);
        KV_CHECK_MSG(sent, "result");
    }

    void requestAccountInfo(const std::string& token) {
        sendBearer("2/users/get_current_account", token, kAccountInfoRequest,
                   &DropboxAccountManagerImpl::onAccountInfoResponse);
    }

    // Answers (HTTP threads): parsed here, applied on the main thread.

    static void onGetTokenResponse(std::uint32_t result, const RESTResponse& response) {
        auto* self = static_cast<DropboxAccountManagerImpl*>(response.context);
        DropboxTokenResponse record;
        if (result != net::kHTTPResultOk) {
            self->mainQueue_->dispatch(&DropboxAccountManagerImpl::signInFailedTask, self, nullptr, 0,
                                       "DropboxAccountManagerImpl::onGetTokenResponse");
            return;
        }
        if (accountParseToken(response.root, record) != kAccountTokenUsable) {
            // No token, or one too long to keep: the sign-in cannot complete, said at once rather than
            // left waiting.
            self->mainQueue_->dispatch(&DropboxAccountManagerImpl::signInFailedTask, self, nullptr, 0,
                                       "DropboxAccountManagerImpl::onGetTokenResponse");
            return;
        }
        const std::string packed = accountPackToken(record);
        self->mainQueue_->dispatch(&DropboxAccountManagerImpl::applyNewTokenTask, self, packed.data(),
                                   packed.size(), "DropboxAccountManagerImpl::onGetTokenResponse");
    }

    static void onRefreshTokenResponse(std::uint32_t result, const RESTResponse& response) {
        auto* self = static_cast<DropboxAccountManagerImpl*>(response.context);
        DropboxTokenResponse record;
        const AccountTokenParse parsed =
            result == net::kHTTPResultOk ? accountParseToken(response.root, record) : kAccountTokenUnusable;
        if (parsed == kAccountTokenUsable) {
            const std::string packed = accountPackToken(record);
            self->mainQueue_->dispatch(&DropboxAccountManagerImpl::applyRefreshedTokenTask, self,
                                       packed.data(), packed.size(),
                                       "DropboxAccountManagerImpl::onRefreshTokenResponse");
            return;
        }
        const char* error = DropboxJsonMember::string(response.root, "error");
        const bool invalidGrant =
            response.statusCode == 400 && error != nullptr && std::strcmp(error, "invalid_grant") == 0;
        AccountRefreshFailure failure;
        if (response.statusCode == -1 || result == net::kHTTPResultTimedOut) {
            failure.kind = AccountRefreshFailure::kOffline;
        } else if (invalidGrant || response.statusCode == 401 || parsed == kAccountTokenTooLong) {
            // Gone, or every renewal would bring a token the program cannot keep.
            failure.kind = AccountRefreshFailure::kGrantGone;
        } else {
            failure.retryAfterSeconds = DropboxRetryPolicy::retryAfterSeconds(&response);
        }
        self->mainQueue_->dispatch(&DropboxAccountManagerImpl::applyRefreshFailureTask, self, &failure,
                                   sizeof(failure), "DropboxAccountManagerImpl::onRefreshTokenResponse");
    }

    static void onAccountInfoResponse(std::uint32_t result, const RESTResponse& response) {
        auto* self = static_cast<DropboxAccountManagerImpl*>(response.context);
        if (result != net::kHTTPResultOk) {
            return;
        }
        const char* names[] = {"name", "display_name", nullptr};
        const io::JsonNode* displayName = io::JsonNode::findPath(response.root, names, io::kJsonString);
        const io::JsonNode* email = io::JsonNode::findChild(response.root, "email", io::kJsonString);
        if (displayName == nullptr || email == nullptr) {
            return;
        }
        AccountInfoPayload payload{};
        utils::utf8ToUtf16(email->string_value, payload.email, 128);
        utils::utf8ToUtf16(displayName->string_value, payload.displayName, 128);
        self->mainQueue_->dispatch(&DropboxAccountManagerImpl::applyAccountInfoTask, self, &payload,
                                   sizeof(payload), "DropboxAccountManagerImpl::onGetAccountInfoResponse");
    }

    static void onRevokeResponse(std::uint32_t result, const RESTResponse& response) {
        auto* self = static_cast<DropboxAccountManagerImpl*>(response.context);
        if (reinterpret_cast<std::intptr_t>(response.userData) != kAccountRevokeSignOutRequest) {
            return;
        }
        const bool gone = result == net::kHTTPResultOk || result == net::kHTTPResultAuthFailed ||
                          response.statusCode == 401 || response.statusCode == 419;
        const std::int32_t newState = gone ? DAS_Disconnected : DAS_DisconnectingFailed;
        self->mainQueue_->dispatch(&DropboxAccountManagerImpl::applyRevokeTask, self, &newState,
                                   sizeof(newState),
                                   "DropboxAccountManagerImpl::onRevokeAuthorizationTokenResponse");
    }

    // Main thread.

    static void applyNewTokenTask(void* context, void* payload, std::uint64_t size) {
        auto* self = static_cast<DropboxAccountManagerImpl*>(context);
        KV_ASSERT_OWNER_THREAD(self->thread_);
        const DropboxTokenResponse record = accountUnpackToken(payload, size);
        const bool pending = self->signInPending_;
        self->signInPending_ = false;
        if (!pending) {
            // The sign-in was given up before its token came.
            self->revokeAuthorizationToken(record.accessToken.c_str(), false);
            return;
        }
        bool held = false;
        bool changed = false;
        {
            sys::ScopedLock lock(self->accountMutex_);
            if (self->account_.accessToken == record.accessToken) {
                return;
            }
            // An account still held (signed in, or its sign-out not through) stays the account.
            held = self->accountState_ == DAS_Authorized || self->accountState_ == DAS_Connected ||
                   !self->account_.refreshToken.empty();
            if (!held && !record.refreshToken.empty()) {
                self->account_ = DropboxUserAccountInfo{};
                self->account_.accessToken = record.accessToken;
                self->account_.refreshToken = record.refreshToken;
                self->account_.expiresAt = self->now() + record.expiresIn;
                changed = true;
            }
        }
        if (held) {
            // A second sign-in while an account is held: the existing account stays.
            self->revokeAuthorizationToken(record.accessToken.c_str(), false);
            if (self->accountState_ == DAS_WaitingForConfirmation) {
                self->setState(self->stateBeforeSignIn_);
            }
            return;
        }
        if (record.refreshToken.empty()) {
            // Without a refresh token the sign-in would end with its access token, hours from now.
            self->revokeAuthorizationToken(record.accessToken.c_str(), false);
            self->setState(DAS_AuthorizationFailed);
            return;
        }
        if (changed && self->accountState_ != DAS_Authorized) {
            self->accountState_ = DAS_Authorized;
            DropboxAccountEvent event;
            event.state = DAS_Authorized;
            event.tokenResponse = &record;
            self->notifyListeners(&event);
        }
        self->requestAccountInfo(record.accessToken);
    }

    static void applyRefreshedTokenTask(void* context, void* payload, std::uint64_t size) {
        auto* self = static_cast<DropboxAccountManagerImpl*>(context);
        KV_ASSERT_OWNER_THREAD(self->thread_);
        const DropboxTokenResponse record = accountUnpackToken(payload, size);
        bool needInfo = false;
        {
            sys::ScopedLock lock(self->accountMutex_);
            self->account_.expiresAt = self->now() + record.expiresIn;
            self->account_.accessToken = record.accessToken;
            needInfo = self->account_.email.empty();
        }
        self->refreshFailures_ = 0;
        self->countdownMs_ = kAccountRefreshShortestIntervalMs;
        if (self->rejectionPending_) {
            self->rejectionPending_ = false;
            self->refreshedAfterRejection_ = true;
        }
        self->accountState_ = DAS_Authorized;
        DropboxAccountEvent event;
        event.state = DAS_Authorized;
        event.tokenResponse = &record;
        self->notifyListeners(&event);
        if (needInfo) {
            self->requestAccountInfo(record.accessToken);
        }
        self->refreshing_ = false;
    }

    static void applyAccountInfoTask(void* context, void* payload, std::uint64_t) {
        auto* self = static_cast<DropboxAccountManagerImpl*>(context);
        KV_ASSERT_OWNER_THREAD(self->thread_);
        AccountInfoPayload info;
        std::memcpy(&info, payload, sizeof(info));
        {
            sys::ScopedLock lock(self->accountMutex_);
            // Signed out while the answer was on its way: no name is shown for an account not held.
            if (self->account_.refreshToken.empty()) {
                return;
            }
            self->account_.email = info.email;
            self->account_.displayName = info.displayName;
        }
        self->refreshedAfterRejection_ = false;
        self->accountState_ = DAS_Connected;
        DropboxAccountEvent event;
        event.state = DAS_Connected;
        self->notifyListeners(&event);
    }

    static void applyRevokeTask(void* context, void* payload, std::uint64_t) {
        auto* self = static_cast<DropboxAccountManagerImpl*>(context);
        KV_ASSERT_OWNER_THREAD(self->thread_);
        std::int32_t newState = 0;
        std::memcpy(&newState, payload, sizeof(newState));
        if (newState == DAS_Disconnected) {
            self->clearAccount();
        }
        self->setState(newState);
    }

    // The sign-in's token request failed: it cannot go again with the same code.
    static void signInFailedTask(void* context, void*, std::uint64_t) {
        auto* self = static_cast<DropboxAccountManagerImpl*>(context);
        KV_ASSERT_OWNER_THREAD(self->thread_);
        if (!self->signInPending_) {
            return;
        }
        self->signInPending_ = false;
        self->setState(DAS_AuthorizationFailed);
    }

    // The renewal failed: offline until the network is back, signed out when the grant is gone, else
    // (a rate limit, a server error, an answer that is no token) again after the wait the service named,
    // or one that grows with every failure in a row.
    static void applyRefreshFailureTask(void* context, void* payload, std::uint64_t) {
        auto* self = static_cast<DropboxAccountManagerImpl*>(context);
        KV_ASSERT_OWNER_THREAD(self->thread_);
        AccountRefreshFailure failure;
        std::memcpy(&failure, payload, sizeof(failure));
        if (failure.kind == AccountRefreshFailure::kOffline) {
            self->online_ = false;
        } else if (failure.kind == AccountRefreshFailure::kGrantGone) {
            self->clearAccount();
            self->setState(DAS_Disconnected);
        } else {
            const DropboxRetryPolicy policy(kAccountRefreshFirstRetryMs, kAccountRefreshLongestRetryMs);
            self->countdownMs_ = static_cast<std::int64_t>(
                policy.delayMs(++self->refreshFailures_, failure.retryAfterSeconds));
        }
        self->refreshing_ = false;
    }

    utils::IHeap* heap_;
    DropboxAccountManagerSettings settings_;
    net::ConnectivityManager* connectivity_;
    ui::UIRunLoop* runLoop_;
    sys::TaskQueueManaged* mainQueue_;
    std::string expectedScheme_;
    sys::Mutex accountMutex_{"dropbox user account info mutex"};
    sys::Mutex pkceMutex_{"dropbox pkce mutex"};
    DropboxUserAccountInfo account_;
    std::string state_;
    std::string codeVerifier_;
    std::string codeChallenge_;
    std::string authorizationCode_;
    std::string tokenBody_;
    std::string refreshBody_;
    RESTClient rest_;
    std::int32_t accountState_ = DAS_Disconnected;
    utils::CallbackList<DropboxAccountListener, 16> listeners_;
    std::atomic<std::int64_t> countdownMs_{0};
    std::atomic<bool> refreshing_{false};
    std::atomic<bool> online_{true};
    // Renewals that failed in a row (main thread).
    std::int32_t refreshFailures_ = 0;
    // A redirect was accepted and its token has not come yet.
    bool signInPending_ = false;
    std::int32_t stateBeforeSignIn_ = DAS_Disconnected;
    bool rejectionPending_ = false;
    bool refreshedAfterRejection_ = false;
    sys::ThreadChecker thread_; // the thread its posted tasks run on
};

} // namespace

DropboxAccountManager* createDropboxAccountManager(utils::IHeap* heap, const char* urlScheme,
                                                   net::ConnectivityManager* connectivity,
                                                   ui::UIRunLoop* runLoop,
                                                   const DropboxAccountManagerSettings& settings) {
    utils::IHeap* used = heap != nullptr ? heap : utils::defaultHeap();
    void* memory = used->allocate(sizeof(DropboxAccountManagerImpl), alignof(DropboxAccountManagerImpl));
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) DropboxAccountManagerImpl(used, urlScheme, connectivity, runLoop, settings);
}

void destroyDropboxAccountManager(DropboxAccountManager* manager) {
    if (manager == nullptr) {
        return;
    }
    auto* impl = static_cast<DropboxAccountManagerImpl*>(manager);
    utils::IHeap* heap = impl->heap();
    impl->~DropboxAccountManagerImpl();
    heap->dealloc(impl);
}

bool handOverDropboxRedirect(DropboxAccountManager* manager, const char* text) {
    if (manager == nullptr || text == nullptr ||
        std::strncmp(text, kAccountRedirectScheme, sizeof(kAccountRedirectScheme) - 1) != 0) {
        return false;
    }
    const std::size_t length = std::strlen(text);
    if (length > kAccountMaxRedirectLength) {
        return false;
    }
    manager->handleRedirectURL(text, static_cast<std::uint32_t>(length));
    return true;
}

bool storeDropboxTokens(sys::Keychain* keychain, const DropboxUserAccountInfo& account) {
    if (keychain == nullptr) {
        return false;
    }
    if (account.accessToken.size() > kDropboxMaxTokenLength ||
        account.refreshToken.size() > kDropboxMaxTokenLength) {
        accountLogTooLong("token for the keychain",
                          std::max(account.accessToken.size(), account.refreshToken.size()));
        return false;
    }
    const bool access = keychain->write(kAccountAccessTokenItem, 4, account.accessToken.data(),
                                        static_cast<std::uint32_t>(account.accessToken.size()), nullptr);
    const bool refresh = keychain->write("drti", 4, account.refreshToken.data(),
                                         static_cast<std::uint32_t>(account.refreshToken.size()), nullptr);
    if (!access || !refresh) {
        static constexpr char kLine[] = "Dropbox tokens could not be written to the keychain";
        sys::logger().log(sys::LogLevel::Warning, kLine, sizeof(kLine) - 1);
    }
    return access && refresh;
}

void removeDropboxTokens(sys::Keychain* keychain) {
    if (keychain == nullptr) {
        return;
    }
    keychain->remove(kAccountAccessTokenItem, 4);
    keychain->remove("drti", 4);
}

namespace {

// The item's value, empty when it is missing or longer than a token may be.
bool accountReadToken(sys::Keychain* keychain, const char* item, std::string& token) {
    std::string value(kDropboxMaxTokenLength, '\0');
    const sys::KeychainReadResult read =
        keychain->read(item, 4, value.data(), static_cast<std::uint32_t>(value.size()), nullptr, 0);
    token.assign(value.data(), read.found != 0 ? read.valueLength : 0);
    return read.found != 0;
}

} // namespace

bool readDropboxTokens(sys::Keychain* keychain, std::string& accessToken, std::string& refreshToken) {
    if (keychain == nullptr) {
        return false;
    }
    const bool access = accountReadToken(keychain, kAccountAccessTokenItem, accessToken);
    const bool refresh = accountReadToken(keychain, "drti", refreshToken);
    return access && refresh;
}
