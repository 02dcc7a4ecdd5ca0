#include "app/platform/autoupdater.h"

#include "app/platform/application_common.h"
#include "io/io_manager_linux.h"
#include "support/http_test_env.h"
#include "support/local_http_server.h"
#include "support/update_signing.h"
#include "support/wait.h"
#include "sys/crypt.h"
#include "sys/task_queue.h"
#include "utils/base64.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

using testing_support::LocalHttpServer;
using testing_support::TestCertificate;

using UpdaterTestKey = testing_support::UpdateSigningKey;

// Records what the updater asks the screens to show.
struct RecordingUpdaterUI final : app::AutoUpdaterUI {
    int dialogs = 0;
    std::u16string dialogVersion;
    std::u16string dialogDescription;
    std::vector<std::u16string> dialogHighlights;
    std::vector<app::UpdateAlert> alerts;
    std::vector<float> progress;
    std::vector<std::string> notifications;

    void showUpdateDialog(app::AutoUpdater&, const app::AutoUpdateInfo& info) override {
        ++dialogs;
        dialogVersion = info.version;
        dialogDescription = info.description;
        dialogHighlights = info.highlights;
    }
    void showDownloadProgress(float value) override { progress.push_back(value); }
    void showAlert(app::AutoUpdater&, app::UpdateAlert alert) override { alerts.push_back(alert); }
    void postNotification(const char* text, std::int32_t) override { notifications.emplace_back(text); }
};

// Endless: no length and far more bytes than any package. Stalled: announces the package, sends its first
// stallAt_ bytes (half unless set) and waits for the gate; then drops the connection, or sends the rest when
// resumeAfterGate_ is set.
enum class PackageMode { Normal, Truncated, NoLength, Endless, Stalled };

std::vector<std::string> gUpdaterOpened;
bool updaterOpenSucceeds(const char* path) {
    gUpdaterOpened.emplace_back(path);
    return true;
}
bool updaterOpenFails(const char* path) {
    gUpdaterOpened.emplace_back(path);
    return false;
}
// In a child process that is killed while the installer is being started: says so, then waits.
std::string gUpdaterOpeningMarker;
bool updaterOpenHangs(const char*) {
    std::ofstream(gUpdaterOpeningMarker) << "opening";
    for (;;) {
        pause();
    }
}

class AutoUpdaterTest : public testing_support::HttpClientEnvironment {
protected:
    void SetUp() override {
        HttpClientEnvironment::SetUp();
        authority_ = testing_support::makeSelfSigned(authorityFields("update test authority"));
        const std::vector<std::uint8_t> der = authority_.der();
        ASSERT_EQ(store_->addCertificate(der.data(), static_cast<std::uint32_t>(der.size()),
                                         sys::kCertEncodingDer, 0, sys::kCertAddBuiltIn),
                  sys::kCertAdded);
        package_ = std::string(200000, 'p');
        for (std::size_t i = 0; i < package_.size(); ++i) {
            package_[i] = static_cast<char>(i * 7 + i / 251);
        }
        served_ = package_;
        std::filesystem::create_directories(folder_ / "local");
        localFolder_ = folder_ / "local";
        io::IOManagerOverrides overrides;
        overrides.localApplicationDataPath = localFolder_.c_str();
        io_ = std::make_unique<io::IOManagerLinux>(utils::defaultHeap(), "kelvaratest", "Kelvara Test",
                                                   &overrides);
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
        services_.heap = utils::defaultHeap();
        services_.io = io_.get();
        services_.mainQueue = queue_;
        services_.running = true;
        gUpdaterOpened.clear();
    }

    void TearDown() override {
        app::destroyAutoUpdater(updater_);
        gate_.open();
        server_.reset();
        sys::destroyTaskQueueManaged(queue_);
        io_.reset();
        HttpClientEnvironment::TearDown();
    }

    // Starts the server with a certificate for 127.0.0.1 (or the given profile changes).
    void startServer(testing_support::CertProfile profile = serverProfile()) {
        server_certificate_ = testing_support::makeIssued(profile, authority_);
        server_ = std::make_unique<LocalHttpServer>(server_certificate_);
        auto& routes = server_->routes();
        routes.Get("/index.php", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                queries_.push_back(request.target);
            }
            if (slowAnswer_) {
                gate_.wait();
            }
            if (redirectRoute_ == "/index.php") {
                response.set_redirect(redirectTarget_);
                return;
            }
            response.set_content(answer_, "application/json");
        });
        routes.Get("/notes/2.2.json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                R"({"description":"Faster start","highlights":[" Quicker scans", 5, "Cameras"]})",
                "application/json");
        });
        routes.Get("/pkg/kelvara.deb", [this](const httplib::Request&, httplib::Response& response) {
            if (redirectRoute_ == "/pkg/kelvara.deb") {
                response.set_redirect(redirectTarget_);
                return;
            }
            const std::string body = served_;
            if (packageMode_ == PackageMode::Normal) {
                response.set_content(body, "application/vnd.debian.binary-package");
            } else if (packageMode_ == PackageMode::Truncated) {
                // Announces the whole package, sends half of it and drops the connection.
                response.set_content_provider(
                    body.size(), "application/octet-stream",
                    [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (offset >= body.size() / 2) {
                            return false;
                        }
                        sink.write(body.data(), body.size() / 2);
                        return true;
                    });
            } else if (packageMode_ == PackageMode::Endless) {
                response.set_chunked_content_provider("application/octet-stream",
                                                      [body](std::size_t offset, httplib::DataSink& sink) {
                                                          if (offset >= (std::size_t{64} << 20)) {
                                                              sink.done();
                                                              return true;
                                                          }
                                                          return sink.write(body.data(), body.size());
                                                      });
            } else if (packageMode_ == PackageMode::Stalled) {
                const std::size_t stallAt = std::min(stallAt_ != 0 ? stallAt_ : body.size() / 2, body.size());
                response.set_content_provider(
                    body.size(), "application/octet-stream",
                    [this, body, stallAt](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (offset < stallAt) {
                            return sink.write(body.data() + offset, stallAt - offset);
                        }
                        if (!stalled_.exchange(true)) {
                            gate_.wait();
                        }
                        if (!resumeAfterGate_) {
                            return false;
                        }
                        return sink.write(body.data() + offset, body.size() - offset);
                    });
            } else {
                response.set_chunked_content_provider(
                    "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
                        if (offset >= body.size()) {
                            sink.done();
                            return true;
                        }
                        sink.write(body.data() + offset, std::min<std::size_t>(16384, body.size() - offset));
                        return true;
                    });
            }
        });
        server_->start();
    }

    static testing_support::CertProfile serverProfile() {
        testing_support::CertProfile profile;
        profile.commonName = "update server";
        profile.ipAddresses = {"127.0.0.1"};
        profile.serial = 7;
        return profile;
    }

    // The answer for `package_` as the publisher signs it; `signer` null signs with the publisher's key.
    std::string signedAnswer(const UpdaterTestKey* signer = nullptr, bool jsonp = false,
                             bool checksumObject = false) {
        return testing_support::makeSignedUpdateAnswer(signer != nullptr ? *signer : publisher_, package_,
                                                       jsonp, checksumObject);
    }

    void createUpdater(std::int32_t timeoutMs = 10000,
                       std::int64_t maxPackageBytes = app::kAutoUpdaterMaxPackageBytes) {
        app::AutoUpdaterDescriptor descriptor;
        app::makeAutoUpdaterDescriptor(&descriptor, "fendraw", "/MSI-Installer/Kelvara.msi");
        const std::string base = server_ != nullptr ? server_->url("https") : childBaseURL_;
        std::snprintf(descriptor.baseURL, sizeof descriptor.baseURL, "%s/", base.c_str());
        descriptor.automaticChecks = &automaticChecks_;
        descriptor.lastCheckTime = &lastCheckTime_;
        publisherPem_ = publisher_.publicPem();
        descriptor.signingKeyPem = publisherPem_.c_str();
        descriptor.requestTimeoutMs = timeoutMs;
        descriptor.maxPackageBytes = maxPackageBytes;
        descriptor.currentTime = &AutoUpdaterTest::clock;
        descriptor.openPackage = openHangs_      ? &updaterOpenHangs
                                 : openSucceeds_ ? &updaterOpenSucceeds
                                                 : &updaterOpenFails;
        updater_ = app::createAutoUpdater(nullptr, descriptor, &services_, nullptr);
        updater_->setUI(&ui_);
    }

    // Runs the main task queue until the condition holds.
    template<class Condition>
    bool pumpUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return testing_support::waitUntil(
            [&] {
                queue_->execute(-1);
                return condition();
            },
            timeout);
    }

    // Lets the updater's requests end, then runs what they posted.
    void settle() {
        ASSERT_TRUE(pumpUntil([&] { return !updater_->isBusy(); }));
        queue_->execute(-1);
    }

    std::string localPackage() const {
        std::ifstream in(localFolder_ + "/latest_update.deb", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool localPackageExists() const { return std::filesystem::exists(localFolder_ + "/latest_update.deb"); }

    std::size_t queryCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queries_.size();
    }

    // Checks as the user would and downloads what is offered; true when the verified package was reported.
    void checkAndDownload() {
        ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
        ASSERT_TRUE(pumpUntil([&] { return ui_.dialogs == 1; }));
        ASSERT_TRUE(updater_->startUpdate());
        ASSERT_TRUE(pumpUntil([&] { return !ui_.alerts.empty(); }));
    }

    static std::uint32_t clock() { return now_; }

    class Gate {
    public:
        void wait() {
            std::unique_lock<std::mutex> lock(mutex_);
            condition_.wait_for(lock, std::chrono::minutes(5), [this] { return open_; });
        }
        void open() {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
            condition_.notify_all();
        }
        void close() {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = false;
        }

    private:
        std::mutex mutex_;
        std::condition_variable condition_;
        bool open_ = false;
    };

    static inline std::uint32_t now_ = 1800000000;
    TestCertificate authority_;
    TestCertificate server_certificate_;
    std::unique_ptr<LocalHttpServer> server_;
    UpdaterTestKey publisher_;
    std::string publisherPem_;
    std::string package_;
    std::string served_;
    std::string answer_;
    PackageMode packageMode_ = PackageMode::Normal;
    std::size_t stallAt_ = 0;
    std::atomic<bool> stalled_{false};
    bool resumeAfterGate_ = false;
    std::string redirectRoute_;
    // The server's address for a child process, which has no server of its own.
    std::string childBaseURL_;
    std::string redirectTarget_;
    bool slowAnswer_ = false;
    bool openSucceeds_ = true;
    bool openHangs_ = false;
    Gate gate_;
    std::mutex mutex_;
    std::vector<std::string> queries_;
    std::string localFolder_;
    std::unique_ptr<io::IOManagerLinux> io_;
    sys::TaskQueueManaged* queue_ = nullptr;
    app::ApplicationServices services_;
    bool automaticChecks_ = true;
    std::uint32_t lastCheckTime_ = 0;
    RecordingUpdaterUI ui_;
    app::AutoUpdater* updater_ = nullptr;
};

TEST_F(AutoUpdaterTest, SignedUpdateIsOfferedDownloadedAndOpened) {
    startServer();
    answer_ = signedAnswer(nullptr, /*jsonp=*/true, /*checksumObject=*/true);
    createUpdater();
    checkAndDownload();

    EXPECT_EQ(ui_.dialogVersion, u"2.2.0.1");
    EXPECT_EQ(ui_.dialogDescription, u"Faster start");
    EXPECT_EQ(ui_.dialogHighlights, (std::vector<std::u16string>{u" Quicker scans", u"Cameras"}));
    ASSERT_EQ(ui_.alerts, std::vector<app::UpdateAlert>{app::UpdateAlert::DownloadComplete});
    EXPECT_EQ(localPackage(), package_);
    ASSERT_FALSE(ui_.progress.empty());
    EXPECT_FLOAT_EQ(ui_.progress.back(), 1.0f);
    EXPECT_EQ(queries_.front(),
              "/index.php?type=fendraw&format=json&v[fendraw]=2.1.1.48&os=linux_x64&lang=en");

    updater_->confirmAlert(app::UpdateAlert::DownloadComplete);
    ASSERT_EQ(gUpdaterOpened.size(), 1u);
    EXPECT_EQ(gUpdaterOpened[0], localFolder_ + "/latest_update.deb");
    EXPECT_FALSE(services_.running);
}

TEST_F(AutoUpdaterTest, OnlyTheGoodUpdateReachesInstall) {
    // Each case ends in the alert shown; none but the good one leaves a package behind.
    struct Case {
        const char* name;
        bool wrongAnswerKey;
        bool tamperedPackage;
        bool wrongPackageSignature;
        PackageMode mode;
        app::UpdateAlert expected;
    };
    const Case cases[] = {
        {"answer signed by another key", true, false, false, PackageMode::Normal,
         app::UpdateAlert::CheckFailed},
        {"package differs from the signed one", false, true, false, PackageMode::Normal,
         app::UpdateAlert::DownloadFailed},
        // The checksum matches: only the package's own signature tells.
        {"package signature for other bytes", false, false, true, PackageMode::Normal,
         app::UpdateAlert::DownloadFailed},
        {"download truncated", false, false, false, PackageMode::Truncated, app::UpdateAlert::DownloadFailed},
        {"no Content-Length", false, false, false, PackageMode::NoLength, app::UpdateAlert::DownloadComplete},
    };
    startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterTestKey other;
        answer_ = signedAnswer(c.wrongAnswerKey ? &other : nullptr);
        served_ = package_;
        if (c.tamperedPackage) {
            served_[1000] ^= 1;
        }
        if (c.wrongPackageSignature) {
            const std::size_t at = answer_.find("\"package_signature\":\"") + 21;
            answer_.replace(at, answer_.find('"', at) - at, publisher_.signBase64("other bytes"));
        }
        packageMode_ = c.mode;
        ui_ = RecordingUpdaterUI();
        createUpdater();
        ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
        if (c.expected == app::UpdateAlert::CheckFailed) {
            ASSERT_TRUE(pumpUntil([&] { return !ui_.alerts.empty(); }));
            settle();
            EXPECT_EQ(ui_.dialogs, 0);
        } else {
            ASSERT_TRUE(pumpUntil([&] { return ui_.dialogs == 1; }));
            ASSERT_TRUE(updater_->startUpdate());
            ASSERT_TRUE(pumpUntil([&] { return !ui_.alerts.empty(); }));
        }
        ASSERT_EQ(ui_.alerts.size(), 1u);
        EXPECT_EQ(ui_.alerts[0], c.expected);
        EXPECT_EQ(localPackageExists(), c.expected == app::UpdateAlert::DownloadComplete);
        if (c.mode == PackageMode::NoLength) {
            queue_->execute(-1);
            for (float value : ui_.progress) {
                EXPECT_EQ(value, -1.0f);
            }
        }
        app::destroyAutoUpdater(updater_);
        updater_ = nullptr;
        std::filesystem::remove(localFolder_ + "/latest_update.deb");
    }
}

TEST_F(AutoUpdaterTest, UntrustedServersAndSlowAnswersFailTheCheck) {
    testing_support::CertProfile expired = serverProfile();
    expired.notBeforeOffset = -2 * 24 * 3600;
    expired.notAfterOffset = -24 * 3600;
    testing_support::CertProfile otherHost = serverProfile();
    otherHost.ipAddresses = {};
    otherHost.dnsNames = {"downloads.other.example"};
    struct Case {
        const char* name;
        testing_support::CertProfile profile;
        bool slow;
    };
    const Case cases[] = {
        {"expired certificate", expired, false},
        {"certificate of another host", otherHost, false},
        {"answer later than the time-out", serverProfile(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gate_.close();
        startServer(c.profile);
        slowAnswer_ = c.slow;
        answer_ = signedAnswer();
        ui_ = RecordingUpdaterUI();
        createUpdater(/*timeoutMs=*/c.slow ? 1000 : 10000);
        ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
        ASSERT_TRUE(pumpUntil([&] { return !ui_.alerts.empty(); }));
        EXPECT_EQ(ui_.alerts, std::vector<app::UpdateAlert>{app::UpdateAlert::CheckFailed});
        EXPECT_EQ(ui_.dialogs, 0);
        app::destroyAutoUpdater(updater_);
        updater_ = nullptr;
        gate_.open();
        server_.reset();
    }
}

TEST_F(AutoUpdaterTest, AnswersWithoutAnUpdateAreShownOnlyWhenAsked) {
    startServer();
    createUpdater();
    const char* answers[] = {R"({"versions":[]})", R"({"other":1})"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        answer_ = answer;
        ui_ = RecordingUpdaterUI();
        ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
        ASSERT_TRUE(pumpUntil([&] { return !ui_.alerts.empty(); }));
        EXPECT_EQ(ui_.alerts, std::vector<app::UpdateAlert>{app::UpdateAlert::UpToDate});
        ui_ = RecordingUpdaterUI();
        ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::Silent));
        settle();
        EXPECT_TRUE(ui_.alerts.empty());
    }
}

// A page that is not the store's answer, or a release that cannot be read, says nothing about what is
// installed: the check failed, it did not find the program up to date.
TEST_F(AutoUpdaterTest, UnreadableAnswersFailTheCheckInsteadOfSayingUpToDate) {
    startServer();
    createUpdater();
    const std::string signedRelease = signedAnswer();
    const std::string answers[] = {
        "<!DOCTYPE html><html><head><title>Sign in</title></head><body><p>Portal (guest)</p></body></html>",
        signedRelease.substr(0, signedRelease.size() / 2),
        R"({"versions":{"version":"3"}})",
        R"({"versions":[{"version":"3","releasenote":"a","url":"b","checksum":5}]})",
        R"({"versions":[{"version":"3","url":"b","checksum":"00"}]})",
        R"({"versions":["2.2.0.1"]})",
        R"(["versions"])",
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        answer_ = answer;
        ui_ = RecordingUpdaterUI();
        ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
        ASSERT_TRUE(pumpUntil([&] { return !ui_.alerts.empty(); }));
        settle();
        EXPECT_EQ(ui_.alerts, std::vector<app::UpdateAlert>{app::UpdateAlert::CheckFailed});
        EXPECT_EQ(ui_.dialogs, 0);
        ui_ = RecordingUpdaterUI();
        ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::Silent));
        settle();
        EXPECT_TRUE(ui_.alerts.empty());
    }
}

// A release signed by the publisher is offered only when it is newer than the one running (2.1.1.48): an
// older signed package is how holes that a later release mended come back.
TEST_F(AutoUpdaterTest, OnlyANewerSignedReleaseIsOffered) {
    startServer();
    createUpdater();
    struct Case {
        const char* version;
        bool offered;
    };
    const Case cases[] = {{"2.1.1.48", false}, {"2.1.1.47", false}, {"2.1.0.99", false},
                          {"1.99", false},     {"2", false},        {"2.1.1.48.1", false},
                          {"2.1.1.x", false},  {"", false},         {"2.1.1.49", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        answer_ = testing_support::makeSignedUpdateAnswer(publisher_, package_, false, false, c.version);
        ui_ = RecordingUpdaterUI();
        ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
        ASSERT_TRUE(pumpUntil([&] { return !ui_.alerts.empty() || ui_.dialogs != 0; }));
        EXPECT_EQ(ui_.dialogs, c.offered ? 1 : 0);
        EXPECT_EQ(ui_.alerts, c.offered ? std::vector<app::UpdateAlert>{}
                                        : std::vector<app::UpdateAlert>{app::UpdateAlert::UpToDate});
    }
    EXPECT_EQ(ui_.dialogVersion, u"2.1.1.49");
}

TEST_F(AutoUpdaterTest, DailyCheckFollowsTheStoredTime) {
    startServer();
    answer_ = R"({"versions":[]})";
    createUpdater();
    struct Case {
        const char* name;
        bool automatic;
        std::uint32_t lastCheck;
        bool checks;
    };
    const Case cases[] = {
        {"switched off", false, 0, false},
        {"checked an hour ago", true, now_ - 3600, false},
        {"checked a day ago", true, now_ - 86400, true},
        {"last check in the future", true, now_ + 3600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        automaticChecks_ = c.automatic;
        lastCheckTime_ = c.lastCheck;
        const std::size_t before = queryCount();
        updater_->onCheckUpdateTimer();
        settle();
        EXPECT_EQ(queryCount() - before, c.checks ? 1u : 0u);
        EXPECT_EQ(lastCheckTime_, c.checks ? now_ : c.lastCheck);
        EXPECT_TRUE(ui_.alerts.empty());
    }
}

TEST_F(AutoUpdaterTest, DiagnosticCheckAsksAsVersionZeroOnce) {
    startServer();
    answer_ = signedAnswer();
    createUpdater();
    ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::Diagnostic));
    ASSERT_TRUE(pumpUntil([&] { return ui_.dialogs == 1 && ui_.notifications.size() == 2; }));
    EXPECT_NE(ui_.notifications[0].find("v[fendraw]=0.0.0.0"), std::string::npos);
    EXPECT_EQ(ui_.notifications[1].rfind("version: 2.2.0.1\nreleasenote: ", 0), 0u);
    ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
    settle();
    ASSERT_EQ(queryCount(), 2u);
    EXPECT_NE(queries_[1].find("v[fendraw]=2.1.1.48"), std::string::npos);
    // The dialog is already open: a second answer does not open another one.
    EXPECT_EQ(ui_.dialogs, 1);
}

TEST_F(AutoUpdaterTest, RetryAndAFailedInstallerStartKeepTheProgramRunning) {
    startServer();
    answer_ = signedAnswer();
    served_[5] ^= 1;
    openSucceeds_ = false;
    createUpdater();
    checkAndDownload();
    ASSERT_EQ(ui_.alerts, std::vector<app::UpdateAlert>{app::UpdateAlert::DownloadFailed});
    // Retry downloads again into the same file.
    served_ = package_;
    updater_->confirmAlert(app::UpdateAlert::DownloadFailed);
    ASSERT_TRUE(pumpUntil([&] { return ui_.alerts.size() == 2; }));
    EXPECT_EQ(ui_.alerts[1], app::UpdateAlert::DownloadComplete);
    EXPECT_EQ(localPackage(), package_);
    EXPECT_FALSE(updater_->install());
    EXPECT_EQ(gUpdaterOpened.size(), 1u);
    EXPECT_TRUE(services_.running);
}

TEST_F(AutoUpdaterTest, OversizedAnswersAndPackagesFailWithoutLeavingAFile) {
    struct Case {
        const char* name;
        std::size_t answerPadding;
        PackageMode mode;
        std::int64_t maxPackageBytes;
        app::UpdateAlert expected;
    };
    const Case cases[] = {
        {"answer larger than any answer", 2u << 20, PackageMode::Normal, app::kAutoUpdaterMaxPackageBytes,
         app::UpdateAlert::CheckFailed},
        {"package without a length beyond the bound", 0, PackageMode::Endless, 1 << 20,
         app::UpdateAlert::DownloadFailed},
        {"package announced larger than the bound", 0, PackageMode::Normal, 100000,
         app::UpdateAlert::DownloadFailed},
    };
    startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_ = signedAnswer() + std::string(c.answerPadding, ' ');
        packageMode_ = c.mode;
        ui_ = RecordingUpdaterUI();
        createUpdater(10000, c.maxPackageBytes);
        ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
        if (c.expected != app::UpdateAlert::CheckFailed) {
            ASSERT_TRUE(pumpUntil([&] { return ui_.dialogs == 1; }));
            ASSERT_TRUE(updater_->startUpdate());
        }
        ASSERT_TRUE(pumpUntil([&] { return !ui_.alerts.empty(); }));
        EXPECT_EQ(ui_.alerts, std::vector<app::UpdateAlert>{c.expected});
        EXPECT_LE(updater_->getUpdateInfo().received, c.maxPackageBytes);
        EXPECT_FALSE(localPackageExists());
        app::destroyAutoUpdater(updater_);
        updater_ = nullptr;
    }
}

TEST_F(AutoUpdaterTest, AnUnverifiedPackageGoesWithTheUpdater) {
    startServer();
    answer_ = signedAnswer();
    packageMode_ = PackageMode::Stalled;
    for (bool downloading : {false, true}) {
        SCOPED_TRACE(downloading ? "download under way" : "file of an earlier run");
        std::ofstream(localFolder_ + "/latest_update.deb") << "left behind";
        ui_ = RecordingUpdaterUI();
        createUpdater();
        if (downloading) {
            ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
            ASSERT_TRUE(pumpUntil([&] { return ui_.dialogs == 1; }));
            ASSERT_TRUE(updater_->startUpdate());
            ASSERT_TRUE(pumpUntil([&] { return updater_->getUpdateInfo().received > 0; }));
            // The download is written under its unfinished name; nothing lies under the package's name.
            EXPECT_FALSE(localPackageExists());
            EXPECT_TRUE(std::filesystem::exists(localFolder_ + "/latest_update.deb.download"));
        } else {
            ASSERT_TRUE(localPackageExists());
        }
        app::destroyAutoUpdater(updater_);
        updater_ = nullptr;
        EXPECT_FALSE(localPackageExists());
        EXPECT_FALSE(std::filesystem::exists(localFolder_ + "/latest_update.deb.download"));
    }
}

TEST_F(AutoUpdaterTest, PackageFileThatCannotBeCreatedRefusesTheDownload) {
    startServer();
    answer_ = signedAnswer();
    createUpdater();
    ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
    ASSERT_TRUE(pumpUntil([&] { return ui_.dialogs == 1; }));
    std::filesystem::remove_all(localFolder_);
    EXPECT_FALSE(updater_->startUpdate());
    settle();
    EXPECT_TRUE(ui_.alerts.empty());
}

// A check that answers while a download runs changes the offer: the download is still checked against the
// offer it was started for, not mixed with the new one.
TEST_F(AutoUpdaterTest, ADownloadIsCheckedAgainstTheOfferItWasStartedFor) {
    startServer();
    answer_ = signedAnswer();
    packageMode_ = PackageMode::Stalled;
    resumeAfterGate_ = true;
    createUpdater();
    ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
    ASSERT_TRUE(pumpUntil([&] { return ui_.dialogs == 1; }));
    ASSERT_TRUE(updater_->startUpdate());
    ASSERT_TRUE(pumpUntil([&] { return stalled_.load(); }));
    // Meanwhile the store names a later release with other bytes.
    answer_ =
        testing_support::makeSignedUpdateAnswer(publisher_, std::string(5000, 'n'), false, false, "2.3.0.0");
    ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::Silent));
    ASSERT_TRUE(pumpUntil([&] { return updater_->getUpdateInfo().version == u"2.3.0.0"; }));
    gate_.open();
    ASSERT_TRUE(pumpUntil([&] { return !ui_.alerts.empty(); }));
    EXPECT_EQ(ui_.alerts, std::vector<app::UpdateAlert>{app::UpdateAlert::DownloadComplete});
    EXPECT_EQ(localPackage(), package_);
    EXPECT_EQ(ui_.dialogs, 1);
}

// The disk fills while the package is written (here: the process may not write a file beyond 100 kB).
TEST_F(AutoUpdaterTest, AFullDiskFailsTheDownloadAndLeavesNoPackage) {
    startServer();
    answer_ = signedAnswer();
    createUpdater();
    ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
    ASSERT_TRUE(pumpUntil([&] { return ui_.dialogs == 1; }));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ASSERT_TRUE(updater_->startUpdate());
    const bool alerted = pumpUntil([&] { return !ui_.alerts.empty(); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(alerted);
    EXPECT_EQ(ui_.alerts, std::vector<app::UpdateAlert>{app::UpdateAlert::DownloadFailed});
    EXPECT_FALSE(updater_->install());
    EXPECT_TRUE(gUpdaterOpened.empty());
    EXPECT_FALSE(localPackageExists());
    EXPECT_FALSE(std::filesystem::exists(localFolder_ + "/latest_update.deb.download"));
}

// Redirects are not followed: not to another host, and not to plain HTTP.
TEST_F(AutoUpdaterTest, RedirectsFailTheCheckAndTheDownload) {
    startServer();
    const std::string plain = "http://127.0.0.1:" + std::to_string(server_->port());
    struct Case {
        const char* name;
        const char* route;
        std::string target;
        app::UpdateAlert expected;
    };
    const Case cases[] = {
        {"answer to another host", "/index.php", "https://downloads.other.example/index.php",
         app::UpdateAlert::CheckFailed},
        {"answer to plain HTTP", "/index.php", plain + "/index.php", app::UpdateAlert::CheckFailed},
        {"package to plain HTTP", "/pkg/kelvara.deb", plain + "/pkg/kelvara.deb",
         app::UpdateAlert::DownloadFailed},
    };
    answer_ = signedAnswer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        redirectRoute_ = c.route;
        redirectTarget_ = c.target;
        ui_ = RecordingUpdaterUI();
        createUpdater();
        ASSERT_TRUE(updater_->checkNow(app::UpdateCheckMode::User));
        if (c.expected == app::UpdateAlert::DownloadFailed) {
            ASSERT_TRUE(pumpUntil([&] { return ui_.dialogs == 1; }));
            ASSERT_TRUE(updater_->startUpdate());
        }
        ASSERT_TRUE(pumpUntil([&] { return !ui_.alerts.empty(); }));
        settle();
        EXPECT_EQ(ui_.alerts, std::vector<app::UpdateAlert>{c.expected});
        EXPECT_FALSE(localPackageExists());
        app::destroyAutoUpdater(updater_);
        updater_ = nullptr;
    }
}

// The program is killed (SIGKILL) at each step of an update: while the package is written, once it is
// verified, and while the installer is started. At the next start nothing it left is taken as a verified
// package, nothing is installed without a check, and a new download gives the package whole.
TEST_F(AutoUpdaterTest, AKilledUpdateIsNotTakenAsCompleteAtTheNextStart) {
    enum class Step { Writing, Verified, Installing };
    struct KillPoint {
        const char* name;
        Step step;
        std::size_t stallAt;
    };
    const KillPoint points[] = {
        {"before the first byte", Step::Writing, 1}, {"after 16 kB", Step::Writing, 16384},
        {"after 100 kB", Step::Writing, 100000},     {"one byte short", Step::Writing, 199999},
        {"package verified", Step::Verified, 0},     {"installer starting", Step::Installing, 0},
    };
    const std::string marker = folder_ / "child.marker";
    gUpdaterOpeningMarker = marker;
    answer_ = signedAnswer();
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.name);
        std::filesystem::remove(marker);
        ui_ = RecordingUpdaterUI();
        gate_.close();
        stalled_ = false;
        stallAt_ = point.stallAt;
        packageMode_ = point.step == Step::Writing ? PackageMode::Stalled : PackageMode::Normal;
        // The child runs the program with an HTTP client of its own. It is made while this process runs no
        // other thread that could hold a lock the child needs; the server starts afterwards and the child
        // learns its address through a pipe.
        net::shutdownHTTP();
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[1]);
            char address[128] = {};
            if (read(pipeEnds[0], address, sizeof address - 1) <= 0) {
                _exit(5);
            }
            childBaseURL_ = address;
            net::initHTTP(utils::defaultHeap(), store_);
            openHangs_ = true;
            createUpdater();
            updater_->checkNow(app::UpdateCheckMode::User);
            if (!pumpUntil([&] { return ui_.dialogs == 1; }) || !updater_->startUpdate()) {
                _exit(2);
            }
            if (point.step != Step::Writing) {
                if (!pumpUntil([&] { return !ui_.alerts.empty(); }) ||
                    ui_.alerts[0] != app::UpdateAlert::DownloadComplete) {
                    _exit(3);
                }
                if (point.step == Step::Installing) {
                    updater_->confirmAlert(app::UpdateAlert::DownloadComplete);
                }
                std::ofstream(marker) << "verified";
            }
            // Killed while waiting here; a download that ends on its own ends the child too.
            const std::size_t alertsBefore = ui_.alerts.size();
            pumpUntil([&] { return ui_.alerts.size() > alertsBefore; }, std::chrono::minutes(5));
            _exit(ui_.alerts.empty() ? 4 : 10 + static_cast<int>(ui_.alerts.back()));
        }
        close(pipeEnds[0]);
        startServer();
        const std::string address = server_->url("https");
        ASSERT_EQ(write(pipeEnds[1], address.data(), address.size()), static_cast<ssize_t>(address.size()));
        close(pipeEnds[1]);
        int status = 0;
        bool ended = false;
        const bool reached = testing_support::waitUntil([&] {
            if (waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                return true;
            }
            if (point.step == Step::Writing) {
                return stalled_.load();
            }
            std::ifstream in(marker);
            std::string text;
            in >> text;
            return point.step == Step::Installing ? text == "opening" : text == "verified";
        });
        if (!ended) {
            kill(child, SIGKILL);
            ASSERT_EQ(waitpid(child, &status, 0), child);
        }
        ASSERT_TRUE(reached);
        ASSERT_FALSE(ended) << "the child ended on its own: " << status;
        gate_.open();
        server_.reset();

        // Nothing unfinished lies under the package's name.
        if (localPackageExists()) {
            EXPECT_TRUE(localPackage() == package_) << localPackage().size() << " bytes under the name";
        }
        // The next start.
        net::initHTTP(utils::defaultHeap(), store_);
        gUpdaterOpened.clear();
        ui_ = RecordingUpdaterUI();
        packageMode_ = PackageMode::Normal;
        startServer();
        createUpdater();
        EXPECT_FALSE(updater_->install());
        EXPECT_TRUE(gUpdaterOpened.empty());
        EXPECT_TRUE(services_.running);
        checkAndDownload();
        EXPECT_EQ(ui_.alerts, std::vector<app::UpdateAlert>{app::UpdateAlert::DownloadComplete});
        EXPECT_EQ(localPackage(), package_);
        app::destroyAutoUpdater(updater_);
        updater_ = nullptr;
        server_.reset();
    }
}

TEST(AutoUpdaterText, URLPathsAndDescriptor) {
    EXPECT_STREQ(app::autoUpdaterURLPath("https://store.example/MSI-Installer/x.msi"), "MSI-Installer/x.msi");
    EXPECT_STREQ(app::autoUpdaterURLPath("notes/a.json"), "notes/a.json");
    EXPECT_STREQ(app::autoUpdaterURLPath("https://host"), "https://host");

    app::AutoUpdaterDescriptor descriptor;
    const std::string longKey(100, 'k');
    app::makeAutoUpdaterDescriptor(&descriptor, longKey.c_str(), nullptr);
    EXPECT_EQ(std::string(descriptor.productKey), std::string(64, 'k'));
    EXPECT_STREQ(descriptor.installerPath, "");
    EXPECT_STREQ(descriptor.versionText, "2.1.1.48");
    EXPECT_EQ(descriptor.versionNumbers[3], 48u);
    EXPECT_EQ(std::string(descriptor.baseURL).rfind("https://", 0), 0u);
    ASSERT_NE(descriptor.signingKeyPem, nullptr);

    const app::UpdateAlertContent failed = app::getUpdateAlertContent(app::UpdateAlert::DownloadFailed);
    EXPECT_EQ(failed.messageId, ui::TextId::DownloadOfTheUpdateFileFailed);
    EXPECT_EQ(failed.okTitleId, ui::TextId::RetryAutoupdater);
}

} // namespace
