#include "cloud/dropbox_account_manager.h"

#include "cloud/dropbox_access_token.h"
#include "support/dropbox_fixture.h"
#include "sys/keychain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DropboxAccountManagerTest : public testing_support::DropboxFixture {
protected:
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
