#pragma once

#include "net/net_fwd.h"
#include "sys/sys_fwd.h"
#include "ui/ui_fwd.h"
#include "utils/memory.h"

#include <cstdint>
#include <string>

// Connects the program to one Dropbox account: OAuth 2 sign-in (authorization code with PKCE, S256) in the
// user's browser with the redirect coming back through the program's URL scheme, the token exchange, the
// account's name and e-mail, renewal of the access token before it expires and sign-out by revocation.
// Everything but the HTTP answers runs on the main thread; the answers are posted to the main task queue.

enum DropboxAccountState : std::int32_t {
    DAS_WaitingForConfirmation = 0,
    DAS_Authorized = 1,
    DAS_AuthorizationFailed = 2,
    DAS_ConnectionTimeout = 3,
    DAS_Disconnected = 4,
    DAS_Disconnecting = 5,
    DAS_DisconnectingFailed = 6,
    DAS_Connected = 8,
};

struct DropboxUserAccountInfo {
    std::u16string displayName;
    std::u16string email;
    std::string accessToken;
    std::string refreshToken;
    // Seconds since 1970 (UTC) when the access token ends; 0 unknown.
    std::int64_t expiresAt = 0;
};

// Tokens of any length up to kDropboxMaxTokenLength (cloud/dropbox_access_token.h).
struct DropboxTokenResponse {
    std::string accessToken;
    std::string refreshToken;
    std::int32_t expiresIn = 0;
};

struct DropboxAccountEvent {
    // 0: the state changed.
    std::int32_t kind = 0;
    std::int32_t state = 0;
    const DropboxTokenResponse* tokenResponse = nullptr;
};

struct DropboxAuthorizeOptions {
    std::uint8_t forceReapprove = 0;
    std::uint8_t disableSignup = 0;
};

using DropboxAccountListener = void (*)(void* userData, const DropboxAccountEvent* event);

struct DropboxAccountManagerSettings {
    // Base URLs ending in "/".
    std::string apiBaseURL = "https://api.dropboxapi.com/";
    std::string webBaseURL = "https://www.dropbox.com/";
    // The OAuth client id.
    std::string appKey = "q7m2x9k4v1p8z3w";
    std::string redirectURI = "varnethcommissioning://localhost";
    // Where answers are handed over; sys::mainTaskQueue() when null.
    sys::TaskQueueManaged* mainQueue = nullptr;
    // Opens the authorize page; sys::shellOpen when null. Tests put their scripted browser here.
    bool (*openURL)(void* context, const char* url) = nullptr;
    void* openURLContext = nullptr;
    // Told the redirect's host and the random state of every sign-in that starts, before the browser opens,
    // so that the program's URL-scheme hand-over lets exactly that redirect through.
    void (*onSignInStarted)(void* context, const char* host, const char* state) = nullptr;
    void* onSignInStartedContext = nullptr;
    // Seconds since 1970 (UTC); the system clock when null.
    std::int64_t (*now)(void* context) = nullptr;
    void* nowContext = nullptr;
};

class DropboxAccountManager {
public:
    virtual ~DropboxAccountManager() = default;
    virtual void authorize(const DropboxAuthorizeOptions& options) = 0;
    // The redirect handed over through the URL scheme (at most 511 bytes).
    virtual void handleRedirectURL(const char* url, std::uint32_t length) = 0;
    // The sign-in was given up (its dialog closed): a redirect or a token that comes later signs nobody in.
    virtual void cancelAuthorization() = 0;
    virtual void revokeAuthorizationToken(const char* token, bool signOut) = 0;
    virtual void setState(std::int32_t state) = 0;
    virtual std::int32_t getState() const = 0;
    virtual void notifyListeners(const DropboxAccountEvent* event) = 0;
    virtual const DropboxUserAccountInfo* getUserAccountInfo() = 0;
    virtual void restoreAccount(const DropboxUserAccountInfo& record) = 0;
    virtual bool addListener(DropboxAccountListener callback, void* userData) = 0;
    virtual void removeListener(DropboxAccountListener callback, void* userData) = 0;
    // The run loop's per-frame call (registered at creation when a run loop is given).
    virtual void updateTokenRefresh(std::uint32_t elapsedMs) = 0;
    // A renewal of the access token is under way (sent, its answer not yet taken).
    virtual bool isRenewing() const = 0;
    // Dropbox refused this access token: the first time it is refreshed at once; refused again after that
    // refresh, the account is signed out (state 4). Local data is never touched.
    virtual void reportTokenRejected(const char* token) = 0;
};

DropboxAccountManager* createDropboxAccountManager(utils::IHeap* heap, const char* urlScheme,
                                                   net::ConnectivityManager* connectivity,
                                                   ui::UIRunLoop* runLoop,
                                                   const DropboxAccountManagerSettings& settings = {});
void destroyDropboxAccountManager(DropboxAccountManager* manager);

// The text handed over through the URL scheme (a second start or the browser's redirect): given to the
// account manager's redirect handling when it is one. The application root calls this for every handed-over
// text that is not a project file. False when the text is not a redirect of the sign-in.
bool handOverDropboxRedirect(DropboxAccountManager* manager, const char* text);

// Tokens in the keychain ("elgh" access, "drti" refresh), encrypted there. A token above
// kDropboxMaxTokenLength is not stored (never cut) and the failure is logged.
bool storeDropboxTokens(sys::Keychain* keychain, const DropboxUserAccountInfo& account);
void removeDropboxTokens(sys::Keychain* keychain);
bool readDropboxTokens(sys::Keychain* keychain, std::string& accessToken, std::string& refreshToken);
