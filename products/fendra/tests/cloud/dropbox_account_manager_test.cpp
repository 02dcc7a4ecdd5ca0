#include "cloud/dropbox_account_manager.h"

#include "cloud/dropbox_access_token.h"
#include "support/dropbox_fixture.h"
#include "sys/keychain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

class DropboxAccountManagerTest : public testing_support::DropboxFixture {
protected:
    static constexpr std::uint32_t kLongWait = 24 * 3600 * 1000;

    void SetUp() override {
        DropboxFixture::SetUp();
        manager_ = makeManager();
        ASSERT_TRUE(manager_->addListener(&DropboxAccountManagerTest::onEvent, this));
    }

    void TearDown() override {
        destroyDropboxAccountManager(manager_);
        DropboxFixture::TearDown();
    }

    DropboxAccountManager* makeManager() {
        DropboxAccountManagerSettings settings;
        settings.apiBaseURL = sim_->apiURL();
        settings.webBaseURL = sim_->webURL();
        settings.mainQueue = mainQueue_;
        settings.openURL = [](void* self, const char* url) {
            static_cast<DropboxAccountManagerTest*>(self)->openedURL_ = url;
            return true;
        };
        settings.openURLContext = this;
        settings.now = [](void* self) { return static_cast<DropboxAccountManagerTest*>(self)->now_; };
        settings.nowContext = this;
        return createDropboxAccountManager(nullptr, "varnethcommissioning", nullptr, nullptr, settings);
    }

    static void onEvent(void* self, const DropboxAccountEvent* event) {
        static_cast<DropboxAccountManagerTest*>(self)->states_.push_back(event->state);
    }

    // The browser's role: the service approves the opened page and hands the redirect back.
    std::string browse() {
        const std::string redirect = sim_->approve(openedURL_);
        EXPECT_FALSE(redirect.empty()) << openedURL_;
        return redirect;
    }

    void signIn() {
        manager_->authorize({1, 0});
        ASSERT_TRUE(handOverDropboxRedirect(manager_, browse().c_str()));
        ASSERT_TRUE(pumpUntil([&] { return manager_->getState() == DAS_Connected; }));
    }

    void hand(const std::string& redirect) {
        manager_->handleRedirectURL(redirect.c_str(), static_cast<std::uint32_t>(redirect.size()));
    }

    // Signed in with the access token due, then one renewal sent and its answer taken.
    void renewOnce(std::uint32_t elapsedMs = 1) {
        const int before = sim_->requestCount("oauth2/token");
        manager_->updateTokenRefresh(elapsedMs);
        ASSERT_TRUE(manager_->isRenewing());
        ASSERT_TRUE(pumpUntil([&] { return !manager_->isRenewing(); }));
        ASSERT_EQ(sim_->requestCount("oauth2/token"), before + 1);
    }

    // Whether a renewal goes out once `elapsedMs` of frames have passed since the last answer.
    bool renewsAfter(std::uint32_t elapsedMs) {
        manager_->updateTokenRefresh(elapsedMs);
        return manager_->isRenewing();
    }

    static dropboxsim::SimFault answer(std::int32_t status, std::string body,
                                       std::string contentType = "application/json",
                                       std::vector<std::pair<std::string, std::string>> headers = {}) {
        dropboxsim::SimFault fault;
        fault.status = status;
        fault.body = std::move(body);
        fault.contentType = std::move(contentType);
        fault.headers = std::move(headers);
        return fault;
    }

    int revokesWith(const std::string& token) const {
        int count = 0;
        for (const dropboxsim::SimRequest& request : sim_->requests()) {
            count += request.endpoint == "2/auth/token/revoke" && request.authorization == "Bearer " + token;
        }
        return count;
    }

    DropboxAccountManager* manager_ = nullptr;
    std::string openedURL_;
    std::int64_t now_ = 1800000000;
    std::vector<std::int32_t> states_;
};

TEST_F(DropboxAccountManagerTest, SignInThroughTheBrowserAndTheUrlScheme) {
    signIn();
    EXPECT_EQ(states_,
              (std::vector<std::int32_t>{DAS_WaitingForConfirmation, DAS_Authorized, DAS_Connected}));
    const DropboxUserAccountInfo* account = manager_->getUserAccountInfo();
    EXPECT_EQ(account->accessToken, sim_->lastIssuedAccessToken());
    EXPECT_FALSE(account->refreshToken.empty());
    EXPECT_EQ(account->displayName, u"Test User");
    EXPECT_EQ(account->email, u"test.user@example.com");
    EXPECT_EQ(account->expiresAt, now_ + 14400);
    EXPECT_NE(openedURL_.find("code_challenge_method=S256"), std::string::npos);
    EXPECT_NE(openedURL_.find("redirect_uri=varnethcommissioning%3A%2F%2Flocalhost"), std::string::npos);
    for (const dropboxsim::SimRequest& request : sim_->requests()) {
        if (request.endpoint == "oauth2/token") {
            EXPECT_NE(request.body.find("redirect_uri=varnethcommissioning%3A%2F%2Flocalhost"),
                      std::string::npos);
        }
    }
}

TEST_F(DropboxAccountManagerTest, OnlyTheExactRedirectWithThePendingStateIsAccepted) {
    manager_->authorize({0, 0});
    const std::string redirect = browse();
    const std::string query = redirect.substr(redirect.find('?'));
    for (const std::string& forged :
         {"varneth://localhost" + query, "varnethcommissioningx://localhost" + query,
          "varnethcommissioning://evil" + query}) {
        manager_->handleRedirectURL(forged.c_str(), static_cast<std::uint32_t>(forged.size()));
    }
    manager_->handleRedirectURL(std::string(600, 'v').c_str(), 600);
    EXPECT_EQ(sim_->requestCount("oauth2/token"), 0);
    manager_->handleRedirectURL(redirect.c_str(), static_cast<std::uint32_t>(redirect.size()));
    ASSERT_TRUE(pumpUntil([&] { return manager_->getState() == DAS_Connected; }));
    // Used once: the same redirect again sends nothing.
    manager_->handleRedirectURL(redirect.c_str(), static_cast<std::uint32_t>(redirect.size()));
    EXPECT_EQ(sim_->requestCount("oauth2/token"), 1);

    DropboxAccountManager* other = makeManager();
    other->authorize({0, 0});
    const std::string wrongState = browse();
    const std::string mixed = wrongState.substr(0, wrongState.find("&state=")) + "&state=AAAA";
    other->handleRedirectURL(mixed.c_str(), static_cast<std::uint32_t>(mixed.size()));
    other->handleRedirectURL(wrongState.c_str(), static_cast<std::uint32_t>(wrongState.size()));
    EXPECT_EQ(sim_->requestCount("oauth2/token"), 1) << "a wrong state clears the pending one";
    destroyDropboxAccountManager(other);
}

TEST_F(DropboxAccountManagerTest, RefreshesBeforeExpiryAndSignsOutWhenTheGrantIsGone) {
    signIn();
    const std::string first = manager_->getUserAccountInfo()->accessToken;
    manager_->updateTokenRefresh(0);
    EXPECT_EQ(sim_->requestCount("oauth2/token"), 1) << "not due yet";
    now_ += 14400 - 299;
    manager_->updateTokenRefresh(100000000);
    ASSERT_TRUE(pumpUntil([&] { return manager_->getUserAccountInfo()->accessToken != first; }));
    EXPECT_EQ(manager_->getState(), DAS_Authorized);
    EXPECT_EQ(manager_->getUserAccountInfo()->email, u"test.user@example.com");

    // Refused twice: once refreshed, then signed out.
    const std::string second = manager_->getUserAccountInfo()->accessToken;
    manager_->reportTokenRejected(second.c_str());
    manager_->updateTokenRefresh(1);
    ASSERT_TRUE(pumpUntil([&] { return manager_->getUserAccountInfo()->accessToken != second; }));
    manager_->reportTokenRejected(manager_->getUserAccountInfo()->accessToken.c_str());
    EXPECT_EQ(manager_->getState(), DAS_Disconnected);
    EXPECT_TRUE(manager_->getUserAccountInfo()->refreshToken.empty());
}

TEST_F(DropboxAccountManagerTest, RestoreAndInvalidGrant) {
    DropboxUserAccountInfo stored;
    manager_->restoreAccount(stored);
    EXPECT_EQ(manager_->getState(), DAS_AuthorizationFailed);
    stored.refreshToken = "rt.unknown";
    stored.accessToken = "sl.old";
    stored.displayName = u"Someone";
    stored.email = u"someone@example.com";
    manager_->restoreAccount(stored);
    EXPECT_EQ(manager_->getState(), DAS_Connected);
    manager_->updateTokenRefresh(1);
    ASSERT_TRUE(pumpUntil([&] { return manager_->getState() == DAS_Disconnected; }));
    EXPECT_TRUE(manager_->getUserAccountInfo()->accessToken.empty());
}

TEST_F(DropboxAccountManagerTest, SignOutRevokesTheToken) {
    signIn();
    const std::string token = manager_->getUserAccountInfo()->accessToken;
    manager_->revokeAuthorizationToken(token.c_str(), true);
    EXPECT_EQ(manager_->getState(), DAS_Disconnecting);
    ASSERT_TRUE(pumpUntil([&] { return manager_->getState() == DAS_Disconnected; }));
    EXPECT_TRUE(sim_->tokenRevoked(token));
    EXPECT_TRUE(manager_->getUserAccountInfo()->accessToken.empty());
}

TEST_F(DropboxAccountManagerTest, TokensAreKeptInTheKeychainWhole) {
    const std::u16string file =
        u"" + std::u16string(folder_.path().begin(), folder_.path().end()) + u"/user.keychain";
    sys::Keychain* keychain = sys::createKeychain(nullptr, file.c_str());
    DropboxUserAccountInfo account;
    account.accessToken = std::string(kDropboxMaxTokenLength, 'a');
    account.refreshToken = "rt.1";
    ASSERT_TRUE(storeDropboxTokens(keychain, account));
    std::string access;
    std::string refresh;
    ASSERT_TRUE(readDropboxTokens(keychain, access, refresh));
    EXPECT_EQ(access, account.accessToken);
    EXPECT_EQ(refresh, "rt.1");
    account.accessToken.push_back('b');
    EXPECT_FALSE(storeDropboxTokens(keychain, account)) << "never cut";
    ASSERT_TRUE(readDropboxTokens(keychain, access, refresh));
    EXPECT_EQ(access, std::string(kDropboxMaxTokenLength, 'a')) << "the stored token stays";
    removeDropboxTokens(keychain);
    EXPECT_FALSE(readDropboxTokens(keychain, access, refresh));
    sys::destroyKeychain(keychain);
}

TEST_F(DropboxAccountManagerTest, ADeclinedOrGivenUpSignInSignsNobodyIn) {
    // Declined on the authorize page: the error redirect ends the sign-in, and the page's state cannot
    // carry a code afterwards.
    manager_->authorize({1, 0});
    hand(sim_->deny(openedURL_));
    EXPECT_EQ(manager_->getState(), DAS_AuthorizationFailed);
    hand(browse());

    // The dialog was closed before the redirect came.
    manager_->authorize({1, 0});
    const std::string late = browse();
    manager_->cancelAuthorization();
    EXPECT_EQ(manager_->getState(), DAS_AuthorizationFailed) << "back to where the sign-in began";
    hand(late);
    EXPECT_EQ(sim_->requestCount("oauth2/token"), 0);

    // Closed after the redirect, while its token was on its way: the token is revoked when it comes.
    manager_->authorize({1, 0});
    hand(browse());
    manager_->cancelAuthorization();
    ASSERT_TRUE(pumpUntil([&] { return sim_->tokenRevoked(sim_->lastIssuedAccessToken()); }));
    EXPECT_EQ(manager_->getState(), DAS_AuthorizationFailed);
    EXPECT_TRUE(manager_->getUserAccountInfo()->accessToken.empty());
    EXPECT_EQ(std::count(states_.begin(), states_.end(), DAS_Authorized), 0);
}

TEST_F(DropboxAccountManagerTest, AFailedOrIncompleteTokenAnswerEndsTheSignInAsFailed) {
    const struct {
        const char* name;
        dropboxsim::SimFault answer;
        bool revoked;
    } cases[] = {
        {"no refresh token",
         answer(200, R"({"access_token": "sl.norefresh", "token_type": "bearer", "expires_in": 14400})"),
         true},
        {"a web page", answer(200, "<html><body>Sign in to the network</body></html>", "text/html"), false},
        {"code refused",
         answer(400,
                R"({"error": "invalid_grant", "error_description": "code doesn't exist or has expired"})"),
         false},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.name);
        manager_->authorize({1, 0});
        sim_->scriptFault("oauth2/token", step.answer);
        hand(browse());
        ASSERT_TRUE(pumpUntil([&] { return manager_->getState() == DAS_AuthorizationFailed; }));
        EXPECT_TRUE(manager_->getUserAccountInfo()->accessToken.empty());
        EXPECT_TRUE(manager_->getUserAccountInfo()->refreshToken.empty());
        if (step.revoked) {
            ASSERT_TRUE(pumpUntil([&] { return revokesWith("sl.norefresh") == 1; }));
        }
    }
    EXPECT_EQ(std::count(states_.begin(), states_.end(), DAS_Authorized), 0);
}

TEST_F(DropboxAccountManagerTest, ASecondSignInWhileTheAccountIsStillHeldIsRevoked) {
    signIn();
    const DropboxUserAccountInfo first = *manager_->getUserAccountInfo();
    // The sign-out did not go through: the account is still held.
    sim_->scriptFault("2/auth/token/revoke", answer(500, "", "text/plain"));
    manager_->revokeAuthorizationToken(first.accessToken.c_str(), true);
    ASSERT_TRUE(pumpUntil([&] { return manager_->getState() == DAS_DisconnectingFailed; }));
    manager_->authorize({1, 0});
    hand(browse());
    ASSERT_TRUE(pumpUntil([&] { return sim_->tokenRevoked(sim_->lastIssuedAccessToken()); }));
    EXPECT_NE(sim_->lastIssuedAccessToken(), first.accessToken);
    const DropboxUserAccountInfo* held = manager_->getUserAccountInfo();
    EXPECT_EQ(held->accessToken, first.accessToken);
    EXPECT_EQ(held->refreshToken, first.refreshToken);
    EXPECT_EQ(manager_->getState(), DAS_DisconnectingFailed);
}

TEST_F(DropboxAccountManagerTest, SignedOutHoldsNoTokenThatARenewalCouldBringBack) {
    signIn();
    // Dropbox refused the token and the sync signed the account out.
    manager_->setState(DAS_Disconnected);
    EXPECT_TRUE(manager_->getUserAccountInfo()->refreshToken.empty());
    now_ += 14400;
    manager_->updateTokenRefresh(100000000);
    EXPECT_FALSE(manager_->isRenewing());
    EXPECT_EQ(manager_->getState(), DAS_Disconnected);
}

TEST_F(DropboxAccountManagerTest, TheAccountsNameComingAfterASignOutShowsNoAccount) {
    manager_->authorize({1, 0});
    hand(browse());
    ASSERT_TRUE(pumpUntil([&] { return manager_->getState() == DAS_Authorized; }));
    // Signed out before the account's name came.
    manager_->setState(DAS_Disconnected);
    ASSERT_TRUE(pumpUntil([&] { return sim_->requestCount("2/users/get_current_account") == 1; }));
    EXPECT_FALSE(pumpUntil([&] { return manager_->getState() == DAS_Connected; }, std::chrono::seconds(3)));
    EXPECT_TRUE(manager_->getUserAccountInfo()->displayName.empty());
    EXPECT_EQ(manager_->getState(), DAS_Disconnected);
}

TEST_F(DropboxAccountManagerTest, AwkwardRenewalAnswersAreWaitedOutNeverRepeatedEveryFrame) {
    signIn();
    now_ += 14400;
    // A rate limit names its wait.
    sim_->scriptFault(
        "oauth2/token",
        answer(
            429,
            R"({"error_summary": "too_many_requests/", "error": {"reason": {".tag": "too_many_requests"}, )"
            R"("retry_after": 120}})",
            "application/json", {{"Retry-After", "120"}}));
    renewOnce();
    EXPECT_FALSE(renewsAfter(119000));
    ASSERT_TRUE(renewsAfter(1000)) << "retried as asked";
    ASSERT_TRUE(pumpUntil([&] { return manager_->getState() == DAS_Authorized; }));

    // Web pages in place of token answers (a captive portal): each wait is longer than the one before.
    now_ += 14400;
    const dropboxsim::SimFault page = answer(200, "<html><body>Welcome</body></html>", "text/html");
    std::uint32_t previousWait = 0;
    for (int failure = 1; failure <= 4; ++failure) {
        SCOPED_TRACE(failure);
        sim_->scriptFault("oauth2/token", page);
        if (failure == 1) {
            renewOnce(kLongWait);
            continue;
        }
        std::uint32_t waited = 0;
        while (!renewsAfter(1000)) {
            waited += 1000;
            ASSERT_LT(waited, kLongWait);
        }
        EXPECT_GT(waited, previousWait);
        previousWait = waited;
        ASSERT_TRUE(pumpUntil([&] { return !manager_->isRenewing(); }));
    }
    EXPECT_EQ(manager_->getState(), DAS_Authorized) << "still signed in: the grant was not refused";
    EXPECT_FALSE(manager_->getUserAccountInfo()->refreshToken.empty());

    // A token said to last no time at all is not renewed again on the next frame.
    const int before = sim_->requestCount("oauth2/token");
    sim_->scriptFault(
        "oauth2/token",
        answer(200, R"({"access_token": "sl.brief", "token_type": "bearer", "expires_in": 0})"));
    std::uint32_t waited = 0;
    while (!renewsAfter(1000)) {
        waited += 1000;
        ASSERT_LT(waited, kLongWait);
    }
    ASSERT_TRUE(pumpUntil([&] { return manager_->getUserAccountInfo()->accessToken == "sl.brief"; }));
    for (int frame = 0; frame < 100; ++frame) {
        EXPECT_FALSE(renewsAfter(16));
    }
    EXPECT_EQ(sim_->requestCount("oauth2/token"), before + 1);
}

// A token answer above the longest token the program takes ends the sign-in as failed at once.
class DropboxOverlongTokenTest : public DropboxAccountManagerTest {
protected:
    dropboxsim::SimOptions simOptions() override {
        dropboxsim::SimOptions options;
        options.accessTokenLength = kDropboxMaxTokenLength + 1;
        return options;
    }
};

TEST_F(DropboxOverlongTokenTest, SignInFailsAndKeepsNoToken) {
    manager_->authorize({0, 0});
    ASSERT_TRUE(handOverDropboxRedirect(manager_, browse().c_str()));
    ASSERT_TRUE(pumpUntil([&] { return manager_->getState() == DAS_AuthorizationFailed; }));
    EXPECT_TRUE(manager_->getUserAccountInfo()->accessToken.empty());
    EXPECT_EQ(sim_->requestCount("2/users/get_current_account"), 0);
}

} // namespace
