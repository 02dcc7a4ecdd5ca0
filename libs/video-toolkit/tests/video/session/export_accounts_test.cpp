// A session's export accounts against a simulated camera whose server accounts point to a real FTP server
// on loopback: the account list and its checks (a login the server accepts or refuses, a server that is not
// there, a check the access level forbids), the bound on the account count, and device-driven exports that
// the camera uploads, finished or failed.
#include "io/io_manager_linux.h"
#include "support/ftp_server.h"
#include "support/media_probe.h"
#include "support/session_fixture.h"
#include "support/temp_folder.h"
#include "support/voq_test_support.h"
#include "sys/app_state.h"
#include "video/export/device_export_manager.h"
#include "video/session/export_controller.h"
#include "video/session/tarsel_video_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

namespace video {
namespace {

using camsim::ExportAccountOption;
using camsim::VideoCodec;
using testing_support::FtpServer;
using testing_support::SessionFixture;
using testing_support::smallLine;
using namespace std::chrono_literals;

constexpr int kAccountsFtpHost = 90;
constexpr uint32_t kLoginTestCode = 0x0B360430;

struct VoqFtpCodes {
    static constexpr uint32_t kCount = 0x0B620830;
    static constexpr uint32_t kSettings = 0x0B5E0C30;
};

struct ExportStates {
    static void callback(void* user, const ExportEvent& event) {
        if (event.kind == ExportEvent::StatusChanged) {
            auto* self = static_cast<ExportStates*>(user);
            self->states[event.status->handle] = event.status->state;
            self->reasons[event.status->handle] = event.status->reason;
        }
    }
    std::map<ExportHandle, uint32_t> states;
    std::map<ExportHandle, uint32_t> reasons;
};

class ExportAccountsTest : public ::testing::Test {
protected:
    ExportAccountsTest()
        : overrides_{temp_.path().c_str(), temp_.path().c_str()},
          io_(utils::defaultHeap(), "kv-accounts-test", "Accounts Test", &overrides_) {
        std::filesystem::create_directories(ftpRoot());
    }
    ~ExportAccountsTest() override {
        if (exports_ != nullptr) {
            utils::destroyHeapObject(exports_);
        }
    }

    std::filesystem::path ftpRoot() const { return temp_ / "ftp"; }
    std::string ftpAddress() const { return testing_support::voq::loopbackAddress(kAccountsFtpHost); }

    ExportAccountOption server(const std::string& password, const std::string& folder = "clips") const {
        ExportAccountOption a;
        a.deviceType = 1;
        a.name = "site server";
        a.server = ftp_ ? ftp_->endpoint() : ftpAddress() + ":1";
        a.user = "installer";
        a.password = password;
        a.folder = folder;
        return a;
    }

    // A camera with these accounts, a video on it and the session's export controller.
    void startCamera(const std::vector<ExportAccountOption>& accounts,
                     FtpServer::Mode mode = FtpServer::Mode::Normal) {
        ftp_ = std::make_unique<FtpServer>(ftpAddress(), ftpRoot().string(), "installer", "ftp-secret", mode);
        if (!ftp_->running()) {
            GTEST_SKIP() << ftp_->error();
        }
        exports(); // before the camera, so that it follows the device
        std::vector<ExportAccountOption> resolved = accounts;
        for (ExportAccountOption& a : resolved) {
            if (a.server == "ftp") {
                a.server = ftp_->endpoint();
            }
        }
        device = f.addCamera(kAccountsFtpHost + 1, {smallLine(VideoCodec::H264)}, 1,
                             [&](camsim::CameraOptions& o) { o.exportAccounts = resolved; });
        ASSERT_NE(device, nullptr);
        video = f.connect(device);
        auto* session = static_cast<TarselVideoSession*>(getVideoSession(video));
        controller = session->getPlaybackController()->getExportController();
        ASSERT_NE(controller, nullptr);
        // The controller follows the device the session connects through: the timeline's replay.
        video->selectStream(1, StreamSelection{});
        ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Connected) == 1; }));
    }

    ExportAccountOption onFtp(const std::string& password, const std::string& folder = "clips") const {
        ExportAccountOption a = server(password, folder);
        a.server = "ftp";
        return a;
    }

    // Refreshes the list and waits for every check of the round to come back.
    void refreshAndCheck() {
        controller->refreshAccounts(true);
        ASSERT_TRUE(f.runUntil([&] {
            return f.log(video).count(VS_ExportAccountsChanged) >= 1 &&
                   f.log(video).count(VS_ExportAccountCheckFinished) >= 1;
        }));
    }

    std::vector<ExportAccount> accounts() {
        ExportAccount out[MAX_NUM_DEVICE_ACCOUNTS];
        const uint32_t n = controller->getAccounts(out, MAX_NUM_DEVICE_ACCOUNTS);
        return std::vector<ExportAccount>(out, out + n);
    }

    std::map<uint32_t, int32_t> checkResults() {
        std::map<uint32_t, int32_t> results;
        for (const VideoStatusEvent& e : f.log(video).events) {
            if (e.kind == VS_ExportAccountChecked) {
                results[e.info0] = int32_t(e.info1);
            }
        }
        return results;
    }

    DeviceExportManager& exports() {
        if (exports_ == nullptr) {
            DeviceExportManagerConfig config;
            config.heap = utils::defaultHeap();
            config.taskQueue = f.devices.queue.get();
            config.ioManager = &io_;
            config.deviceManager = f.devices.manager;
            config.appState = &appState_;
            const std::string resources = temp_ / "res";
            config.resourceFolder = resources.c_str();
            exports_ = createDeviceExportManager(config);
            exports_->addListener(&ExportStates::callback, &states_);
        }
        return *exports_;
    }

    bool pollUntilSettled(ExportHandle handle) {
        return f.runUntil([&] {
            const auto it = states_.states.find(handle);
            if (it != states_.states.end() && (it->second == ES_Finished || it->second == ES_Failed)) {
                return true;
            }
            exports().pollDeviceExportStatus();
            return false;
        });
    }

    testing_support::TempFolder temp_;
    io::IOManagerOverrides overrides_;
    io::IOManagerLinux io_;
    sys::AppState appState_;
    SessionFixture f;
    std::unique_ptr<FtpServer> ftp_;
    Device* device = nullptr;
    IVideo* video = nullptr;
    IExportController* controller = nullptr;
    DeviceExportManager* exports_ = nullptr;
    ExportStates states_;
};

TEST_F(ExportAccountsTest, TheListHoldsUsableAccountsAndOnlyThoseAreChecked) {
    ExportAccountOption dropbox;
    dropbox.deviceType = 2;
    dropbox.name = "cloud";
    dropbox.dropboxAuthorised = true;
    // The second server account has no folder: it is not usable and not checked.
    startCamera({onFtp("ftp-secret"), onFtp("ftp-secret", ""), dropbox});
    if (IsSkipped()) {
        return;
    }
    refreshAndCheck();
    const std::vector<ExportAccount> list = accounts();
    ASSERT_EQ(list.size(), 4u) << "the local entry and three network accounts";
    EXPECT_EQ(list[1].type, kExportAccountServer);
    EXPECT_EQ(list[2].type, kExportAccountNone);
    EXPECT_EQ(list[3].type, kExportAccountDropbox);
    EXPECT_STREQ(list[1].text1, "site server");
    EXPECT_STREQ(list[1].text3, "installer");
    EXPECT_STREQ(list[1].text4, "") << "the password stays in the camera";
    EXPECT_EQ(checkResults(), (std::map<uint32_t, int32_t>{{2, 0}, {4, 0}}));
    EXPECT_EQ(f.log(video).count(VS_ExportAccountCheckStarted), 1);
    EXPECT_EQ(f.log(video).count(VS_ExportAccountCheckFinished), 1);
    EXPECT_EQ(f.camera().requestCount(kLoginTestCode), 1);
    // Known accounts are reported again without asking the camera.
    const int asked = f.camera().requestCount(VoqFtpCodes::kCount);
    controller->refreshAccounts(false);
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_ExportAccountsChanged) == 2; }));
    EXPECT_EQ(f.camera().requestCount(VoqFtpCodes::kCount), asked);
}

// A list report names a copy of the list: it reads the same after the list was replaced, the controller
// keeps the last reports for readers of queued events, and an event of a forgotten report reads as nothing.
TEST_F(ExportAccountsTest, ReportedListStaysAsReportedAfterTheListChanges) {
    startCamera({onFtp("ftp-secret")});
    if (IsSkipped()) {
        return;
    }
    refreshAndCheck();
    IVideoSession* session = getVideoSession(video);
    auto lastReport = [&] {
        for (auto it = f.log(video).events.rbegin(); it != f.log(video).events.rend(); ++it) {
            if (it->kind == VS_ExportAccountsChanged) {
                return *it;
            }
        }
        return VideoStatusEvent{};
    };
    const VideoStatusEvent report = lastReport();
    EXPECT_EQ(report.more[0], 2u) << "the count stays at byte 16";
    EXPECT_EQ(accountsOfStatus(session, makeStatus(VS_Connected)), nullptr);

    ExportAccount replaced[2];
    replaced[1].type = kExportAccountServer;
    std::snprintf(replaced[1].text1, sizeof replaced[1].text1, "other server");
    controller->setAccounts(replaced, 2);
    const std::shared_ptr<const ExportAccountList> list = accountsOfStatus(session, report);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2u);
    EXPECT_STREQ(list->accounts[1].text1, "site server") << "as reported, not as replaced";
    EXPECT_EQ(accounts()[1].text1, std::string("other server"));

    // Later reports take the replaced list; once enough of them came, the first one is forgotten, while a
    // reader that holds its copy still reads it.
    for (uint32_t i = 0; i < kKeptAccountLists; ++i) {
        controller->refreshAccounts(false);
    }
    const int reports = int(kKeptAccountLists) + 1;
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_ExportAccountsChanged) >= reports; }));
    const std::shared_ptr<const ExportAccountList> latest = accountsOfStatus(session, lastReport());
    ASSERT_NE(latest, nullptr);
    EXPECT_STREQ(latest->accounts[1].text1, "other server");
    EXPECT_EQ(accountsOfStatus(session, report), nullptr);
    EXPECT_STREQ(list->accounts[1].text1, "site server");
}

TEST_F(ExportAccountsTest, ChecksTellRefusedLoginsMissingServersAndForbiddenChecks) {
    startCamera({onFtp("wrong"), server("ftp-secret"), onFtp("ftp-secret")});
    if (IsSkipped()) {
        return;
    }
    refreshAndCheck();
    // Index + 1 -> status: 1 the server refused the login, 2 no server answered, 0 usable.
    EXPECT_EQ(checkResults(), (std::map<uint32_t, int32_t>{{2, 1}, {3, 2}, {4, 0}}));
    EXPECT_EQ(controller->startExport(exports(), 100, 200, 1, 0), 1) << "refused, nothing started";
    EXPECT_EQ(controller->startExport(exports(), 100, 200, 2, 0), 2);
    EXPECT_EQ(f.camera().requestCount(0x0AF40C31), 0);

    // A user whose level does not allow the check: status 3, which does not block an export.
    camsim::Fault forbidden;
    forbidden.kind = camsim::FaultKind::ErrorResult;
    forbidden.code = kLoginTestCode;
    forbidden.result = 160;
    f.camera().injectFault(forbidden);
    const int checked = f.log(video).count(VS_ExportAccountChecked);
    controller->checkAccounts();
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_ExportAccountChecked) == checked + 3; }));
    EXPECT_EQ(checkResults(), (std::map<uint32_t, int32_t>{{2, 3}, {3, 3}, {4, 3}}));
    uint32_t handle = 0;
    EXPECT_EQ(controller->startExport(exports(), 200, 100, 1, 0, &handle), kExportStarted);
    EXPECT_NE(handle, 0u);
}

TEST_F(ExportAccountsTest, AnExportIsUploadedToTheAccountsServer) {
    startCamera({onFtp("ftp-secret")});
    if (IsSkipped()) {
        return;
    }
    refreshAndCheck();
    uint32_t handle = 0;
    ASSERT_EQ(controller->startExport(exports(), 9000, 5000, 1, 0, &handle), kExportStarted);
    ASSERT_TRUE(pollUntilSettled(handle));
    EXPECT_EQ(states_.states[handle], uint32_t(ES_Finished));
    const std::filesystem::path clip = ftpRoot() / "clips" / "backup_1_5000.mp4";
    ASSERT_TRUE(std::filesystem::exists(clip));
    const test::MediaProbe probe = test::probeMedia(clip.string());
    EXPECT_EQ(probe.errors, "");
    EXPECT_EQ(probe.codecName, "h264");
    EXPECT_EQ(probe.frames, 10);
    EXPECT_EQ(test::decodeErrors(clip.string()), "");
}

TEST_F(ExportAccountsTest, AServerGoneMidwayFailsTheExport) {
    startCamera({onFtp("ftp-secret")}, FtpServer::Mode::DropOnStore);
    if (IsSkipped()) {
        return;
    }
    refreshAndCheck();
    uint32_t handle = 0;
    ASSERT_EQ(controller->startExport(exports(), 5000, 9000, 1, 0, &handle), kExportStarted);
    ASSERT_TRUE(pollUntilSettled(handle));
    EXPECT_EQ(states_.states[handle], uint32_t(ES_Failed));
    EXPECT_FALSE(std::filesystem::exists(ftpRoot() / "clips" / "backup_1_5000.mp4"));
}

TEST_F(ExportAccountsTest, AccountCountsAreBounded) {
    // A device that claims six accounts: the list has room for four behind the local entry.
    std::vector<ExportAccountOption> six(6, server("ftp-secret", "clips"));
    startCamera(six);
    if (IsSkipped()) {
        return;
    }
    refreshAndCheck();
    EXPECT_EQ(accounts().size(), MAX_NUM_DEVICE_ACCOUNTS);
    EXPECT_EQ(f.camera().requestCount(VoqFtpCodes::kSettings), 4);
    // A restored list of seven entries keeps five.
    ExportAccount seven[7];
    for (ExportAccount& a : seven) {
        a.type = kExportAccountServer;
        std::memset(a.text5, 'x', sizeof a.text5); // no terminator
    }
    controller->setAccounts(seven, 7);
    const std::vector<ExportAccount> list = accounts();
    ASSERT_EQ(list.size(), MAX_NUM_DEVICE_ACCOUNTS);
    EXPECT_EQ(std::strlen(list[4].text5), sizeof list[4].text5 - 1);
}

} // namespace
} // namespace video
