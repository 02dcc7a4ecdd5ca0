// The device list import from Dropbox in its modal frame, against the fake Dropbox service over TLS: the
// text files of the whole Dropbox are listed and filtered, the tapped one is downloaded beside (never over)
// a local file of the same name, read by the validation step and imported; the copy goes with the
// workflow. Not being signed in, an empty Dropbox and a copy that cannot be written are reported. The list
// as drawn in English and in the longest language.

#include "devicemanagement/adding/csv_file_source_dropbox.h"
#include "devicemanagement/adding/import_csv_file_controller.h"

#include "cloud/cloud_error_manager.h"
#include "cloud/dropbox_account_manager.h"
#include "cloud/dropbox_manager.h"
#include "common/destination_picker_view.h"
#include "dropboxsim/dropbox_sim.h"
#include "net/http.h"
#include "support/fake_view_manager.h"
#include "support/project_test_support.h"
#include "support/task_pump.h"
#include "support/test_certificates.h"
#include "support/view_golden_fixture.h"
#include "sys/cert_store.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/event.h"
#include "ui/localized_strings.h"
#include "ui/text_context_provider.h"
#include "utils/string.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace devicemanagement {
namespace {

class CsvDropboxTarget final : public ICsvImportTarget {
public:
    std::size_t remainingDeviceCapacity() const override { return 500; }
    bool hasDeviceWithMac(const std::uint8_t*) const override { return false; }
};

// An account whose state the test sets; its listeners hear every change, as the program's do.
class CsvDropboxAccounts final : public DropboxAccountManager {
public:
    void authorize(const DropboxAuthorizeOptions&) override {}
    void handleRedirectURL(const char*, std::uint32_t) override {}
    void cancelAuthorization() override {}
    void revokeAuthorizationToken(const char*, bool) override {}
    void setState(std::int32_t state) override {
        state_ = state;
        DropboxAccountEvent event;
        event.state = state;
        notifyListeners(&event);
    }
    std::int32_t getState() const override { return state_; }
    void notifyListeners(const DropboxAccountEvent* event) override {
        const std::vector<std::pair<DropboxAccountListener, void*>> listeners = listeners_;
        for (const auto& [callback, data] : listeners) {
            callback(data, event);
        }
    }
    const DropboxUserAccountInfo* getUserAccountInfo() override { return &info_; }
    void restoreAccount(const DropboxUserAccountInfo&) override {}
    bool addListener(DropboxAccountListener callback, void* data) override {
        listeners_.emplace_back(callback, data);
        return true;
    }
    void removeListener(DropboxAccountListener callback, void* data) override {
        std::erase(listeners_, std::make_pair(callback, data));
    }
    void updateTokenRefresh(std::uint32_t) override {}
    bool isRenewing() const override { return false; }
    void reportTokenRejected(const char*) override {}

    std::int32_t state_ = DAS_Connected;
    std::vector<std::pair<DropboxAccountListener, void*>> listeners_;
    int signInShown = 0;

private:
    DropboxUserAccountInfo info_;
};

std::string csvDropboxReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fake Dropbox service over TLS, its certificate issued by a test authority that the certificate store
// trusts, and the screens drawn with the program's text.
class CsvFileSourceDropbox : public testing_support::ViewGoldenTest {
protected:
    virtual const char* language() const { return "en-US"; }
    void SetUp() override {
        ViewGoldenTest::SetUp();
        ui::chooseUiLanguage(language(), false);
        ui::setUITextContext(&textContext());
        ui::UIAnimation::manager().stopAllAnimations();
        testing_support::CertProfile authority;
        authority.commonName = "dropbox test authority";
        authority.isAuthority = true;
        authority_ = testing_support::makeSelfSigned(authority);
        testing_support::CertProfile leaf;
        leaf.commonName = "127.0.0.1";
        leaf.ipAddresses = {"127.0.0.1"};
        leaf.serial = 2;
        leaf_ = testing_support::makeIssued(leaf, authority_);
        const std::string roots = certFolder_.path() + "/roots.pem";
        testing_support::writePemFile(roots, {&authority_});
        sys::CertStoreSettings storeSettings;
        storeSettings.folder = certFolder_.path().c_str();
        storeSettings.systemRootsFile = roots.c_str();
        store_ = sys::createCertStore(utils::defaultHeap(), u"csv-dropbox-test", &storeSettings);
        const std::vector<std::uint8_t> der = authority_.der();
        ASSERT_EQ(store_->addCertificate(der.data(), static_cast<std::uint32_t>(der.size()),
                                         sys::kCertEncodingDer, 0, sys::kCertAddBuiltIn),
                  sys::kCertAdded);
        net::initHTTP(utils::defaultHeap(), store_);
        mainQueue_ = sys::createTaskQueueManaged(nullptr, 1 << 22, 128, nullptr);
        sys::setMainTaskQueue(mainQueue_);
        timedQueue_ = sys::createTaskQueueTimed(nullptr);
        dropboxsim::SimOptions options;
        options.certificate = leaf_.get();
        options.key = leaf_.key.get();
        sim_ = std::make_unique<dropboxsim::DropboxSim>(options);
        sim_->start();
        DropboxManagerSettings settings;
        settings.apiBaseURL = sim_->apiURL();
        settings.contentBaseURL = sim_->contentURL();
        settings.notifyBaseURL = sim_->notifyURL();
        settings.mainQueue = mainQueue_;
        jobs_ = createDropboxManager(nullptr, timedQueue_, settings);
        jobs_->setAccessToken(sim_->issueAccessToken().c_str());
        errors_ = createCloudErrorManager(nullptr);
        folder_ = storage_.appData() + "project/";
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        closeWorkflow();
        destroyCloudErrorManager(errors_);
        destroyDropboxManager(jobs_);
        sim_->stop();
        sim_.reset();
        sys::destroyTaskQueueTimed(timedQueue_);
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(mainQueue_);
        net::shutdownHTTP();
        sys::destroyCertStore(store_);
        ui::UIAnimation::manager().stopAllAnimations();
        ui::setUITextContext(nullptr);
        ui::chooseUiLanguage("en-US", false);
        ViewGoldenTest::TearDown();
    }

    // Runs the main task queue until the condition holds; false after a generous deadline.
    bool pumpUntil(const std::function<bool()>& condition) {
        return testing_support::pumpUntil(mainQueue_, condition, std::chrono::seconds(60));
    }

    void openWorkflow(const std::string& downloadFolder) {
        host_ = ui::makeSharedUIView("csvdbx-1#UIView", {0, 0}, {800, 600});
        step_ = createImportCsvFileController(
            std::make_shared<CsvDropboxTarget>(), nullptr,
            [this](const std::vector<CsvDeviceEntry>& entries) { imported_ = entries; });
        CsvDropboxServices services;
        services.accounts = &accounts_;
        services.jobs = jobs_;
        services.errors = errors_;
        services.io = &storage_.io();
        services.openAccountSettings = [this] { ++accounts_.signInShown; };
        step_->setDropboxSource(
            std::make_shared<CsvFileSourceControllerDropbox>(project_, downloadFolder, std::move(services)));
        frame_ = std::make_shared<ModalWorkflowBaseDialog>(step_, 3, 1);
        frame_->showInView(*host_, nullptr);
        frame_->getView()->setSize({800, 600});
        frame_->getView()->updateLayout(false);
    }
    void closeWorkflow() {
        if (frame_) {
            frame_->hideAndUnload();
        }
        frame_.reset();
        step_.reset();
        host_.reset();
    }
    // Dropbox as the source, then Next: the chooser is on top.
    CsvFileSourceControllerDropbox& openChooser() {
        step_->picker()->getDropboxTile()->setSelected(true, true);
        pressAction();
        ui::UIAnimation::manager().stopAllAnimations();
        EXPECT_EQ(frame_->getTopViewController(), step_->dropboxSource());
        return *step_->dropboxSource();
    }
    void pressAction() {
        ui::UIButton* button = frame_->getBarButton(2);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->onClicked(button, ui::UIEvent{});
        ui::UIAnimation::manager().stopAllAnimations();
    }
    bool waitForFlag(const CsvFileSourceControllerDropbox& chooser, std::uint32_t flag) {
        return pumpUntil([&] { return (chooser.flags() & flag) != 0; });
    }

    testing_support::FakeViewManager manager_;
    testing_support::fendra::TempFolder certFolder_;
    testing_support::TestCertificate authority_;
    testing_support::TestCertificate leaf_;
    sys::CertStore* store_ = nullptr;
    sys::TaskQueueManaged* mainQueue_ = nullptr;
    sys::TaskQueueTimed* timedQueue_ = nullptr;
    std::unique_ptr<dropboxsim::DropboxSim> sim_;
    testing_support::fendra::StorageEnvironment storage_;
    CsvDropboxAccounts accounts_;
    DropboxManager* jobs_ = nullptr;
    CloudErrorManager* errors_ = nullptr;
    sys::uuid_t project_{{0x11, 0x22}};
    std::string folder_;
    std::shared_ptr<ui::UIView> host_;
    std::shared_ptr<ImportCsvFileController> step_;
    std::shared_ptr<ModalWorkflowBaseDialog> frame_;
    std::vector<CsvDeviceEntry> imported_;
};

constexpr char kCsvDropboxList[] =
    "\xEF\xBB\xBF[name]\t[mac]\r\nGate\t00:11:22:33:44:01\r\nHall\t00:11:22:33:44:02\r\n";

TEST_F(CsvFileSourceDropbox, AChosenFileIsDownloadedBesideTheLocalOneAndImported) {
    sim_->putFile("/Projects/Site_A/Cameras.txt", kCsvDropboxList);
    sim_->putFile("/Notes/readme.txt", "nothing to import");
    sim_->putFile("/Projects/plan.pdf", "%PDF");
    const std::string local = folder_ + "Cameras.txt";
    std::ofstream(local, std::ios::binary) << "the installer's own file";
    openWorkflow(folder_);

    CsvFileSourceControllerDropbox& chooser = openChooser();
    ASSERT_TRUE(waitForFlag(chooser, CsvFileSourceControllerDropbox::kFilesFound));
    EXPECT_EQ(step_->messageTitle(), std::u16string(ui::localized(ui::TextId::ChooseAFileToImport)));
    ASSERT_EQ(chooser.files().size(), 2u) << "only the text files";
    EXPECT_EQ(chooser.visibleIndices().size(), 2u);

    // The filter ignores case and matches anywhere in the path; clearing it shows all in found order.
    chooser.searchTextChanged(utils::InlineWString<16>(u"SITE"), false);
    ASSERT_EQ(chooser.visibleIndices().size(), 1u);
    const std::string chosen = chooser.files()[static_cast<std::size_t>(chooser.visibleIndices()[0])];
    EXPECT_EQ(chosen, "/projects/site_a/Cameras.txt");
    chooser.searchTextChanged(utils::InlineWString<16>(u""), true);
    EXPECT_EQ(chooser.visibleIndices(), (std::vector<std::int32_t>{0, 1}));
    chooser.searchTextChanged(utils::InlineWString<16>(u"site"), true);

    chooser.didSelectRow(0);
    EXPECT_NE(chooser.flags() & CsvFileSourceControllerDropbox::kDownloading, 0u);
    EXPECT_EQ(step_->messageTitle(), u"Downloading 'Cameras (2).txt'");
    ASSERT_TRUE(pumpUntil([&] { return frame_->getTopViewController() == &step_->validation(); }));
    ui::UIAnimation::manager().stopAllAnimations();
    const std::string copy = folder_ + "Cameras (2).txt";
    EXPECT_EQ(csvDropboxReadFile(local), "the installer's own file") << "never overwritten";
    EXPECT_EQ(csvDropboxReadFile(copy), kCsvDropboxList);
    EXPECT_EQ(chooser.downloadedFiles(), std::vector<std::string>{copy});
    EXPECT_EQ(step_->primaryActionKind(), 0);
    EXPECT_EQ(step_->messageTitle(),
              std::u16string(ui::localized(ui::TextId::VerifyFileContentBeforeFinally)));

    pressAction();
    ASSERT_EQ(imported_.size(), 2u);
    EXPECT_EQ(std::u16string(imported_[1].configuration.cameraName), u"Hall");

    closeWorkflow();
    EXPECT_FALSE(std::filesystem::exists(copy)) << "our copy goes with the workflow";
    EXPECT_TRUE(std::filesystem::exists(local)) << "the local file stays";
    EXPECT_TRUE(errors_->getErrors().empty());
}

// A file that is no longer the size the search found (changed in Dropbox since, or a peer that sends
// another length) is not taken: a Dropbox error, and nothing is written to the download folder.
TEST_F(CsvFileSourceDropbox, AFileOfAnotherSizeThanFoundIsNotTaken) {
    sim_->putFile("/Projects/Cameras.txt", kCsvDropboxList);
    openWorkflow(folder_);
    CsvFileSourceControllerDropbox& chooser = openChooser();
    ASSERT_TRUE(waitForFlag(chooser, CsvFileSourceControllerDropbox::kFilesFound));
    ASSERT_EQ(chooser.files().size(), 1u);
    sim_->putFile("/Projects/Cameras.txt", std::string(kCsvDropboxList) + "Annex;10.0.0.99\n");

    chooser.didSelectRow(0);
    ASSERT_TRUE(waitForFlag(chooser, CsvFileSourceControllerDropbox::kError));
    EXPECT_EQ(chooser.flags() & CsvFileSourceControllerDropbox::kDownloading, 0u);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "Cameras.txt"));
    EXPECT_TRUE(chooser.downloadedFiles().empty());
    ASSERT_EQ(errors_->getErrors().size(), 1u);
    EXPECT_EQ(errors_->getErrors()[0].code, cloudErrorCodeForDropboxError(DBE_MalformedAnswer));
}

TEST_F(CsvFileSourceDropbox, SigningInEmptyDropboxesAndFailedWrites) {
    // Not signed in: the sign-in dialog, no search, and a tap does nothing.
    accounts_.state_ = DAS_Disconnected;
    openWorkflow(folder_ + "missing/");
    CsvFileSourceControllerDropbox& chooser = openChooser();
    EXPECT_EQ(accounts_.signInShown, 1);
    EXPECT_EQ(chooser.flags(), 0u);
    EXPECT_EQ(step_->messageTitle(), std::u16string(ui::localized(ui::TextId::AuthorizeYourDropboxAccount)));
    chooser.didSelectRow(0);
    EXPECT_EQ(chooser.flags(), 0u);

    // Signing in searches; an empty Dropbox has no text files, and the refresh button searches again.
    accounts_.setState(DAS_Connected);
    ASSERT_TRUE(waitForFlag(chooser, CsvFileSourceControllerDropbox::kNoFiles));
    EXPECT_EQ(step_->messageTitle(), std::u16string(ui::localized(ui::TextId::NoTextFilesFound)));
    sim_->putFile("/list.txt", kCsvDropboxList);
    ASSERT_NE(chooser.refreshButton(), nullptr);
    chooser.refreshButton()->onClicked(chooser.refreshButton(), ui::UIEvent{});
    ASSERT_TRUE(waitForFlag(chooser, CsvFileSourceControllerDropbox::kFilesFound));
    EXPECT_EQ(chooser.flags() & CsvFileSourceControllerDropbox::kNoFiles, 0u);

    // The download folder does not exist: one cloud error of code 7 however often it happens, and the
    // action becomes "Show errors". Going back and on again starts afresh.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            frame_->popViewController(0);
            ui::UIAnimation::manager().stopAllAnimations();
            ASSERT_EQ(frame_->getTopViewController(), step_.get());
            openChooser();
            ASSERT_TRUE(waitForFlag(chooser, CsvFileSourceControllerDropbox::kFilesFound));
        }
        EXPECT_EQ(chooser.flags() & CsvFileSourceControllerDropbox::kError, 0u);
        chooser.didSelectRow(0);
        ASSERT_TRUE(waitForFlag(chooser, CsvFileSourceControllerDropbox::kError));
        EXPECT_EQ(chooser.flags() & CsvFileSourceControllerDropbox::kDownloading, 0u);
        EXPECT_EQ(frame_->getTopViewController(), &chooser);
        EXPECT_EQ(step_->messageTitle(), std::u16string(ui::localized(ui::TextId::DropboxError)));
        EXPECT_EQ(step_->primaryActionKind(), 1);
        EXPECT_TRUE(frame_->getBarButton(2)->isEnabled());
    }
    ASSERT_EQ(errors_->getErrors().size(), 1u);
    EXPECT_EQ(errors_->getErrors()[0].code, CsvFileSourceControllerDropbox::kWriteFailedCode);
    EXPECT_TRUE(chooser.downloadedFiles().empty());
}

struct CsvDropboxGoldenCase {
    const char* language;
    const char* suffix;
};

class CsvFileSourceDropboxGoldens : public CsvFileSourceDropbox,
                                    public ::testing::WithParamInterface<CsvDropboxGoldenCase> {
protected:
    const char* language() const override { return GetParam().language; }
};

TEST_P(CsvFileSourceDropboxGoldens, TheTextFilesFound) {
    sim_->putFile("/Projects/Site_A/Cameras.txt", kCsvDropboxList);
    sim_->putFile("/Projects/Site_B/North quay cameras, second floor and the long corridor.txt",
                  kCsvDropboxList);
    openWorkflow(folder_);
    CsvFileSourceControllerDropbox& chooser = openChooser();
    ASSERT_TRUE(waitForFlag(chooser, CsvFileSourceControllerDropbox::kFilesFound));
    frame_->getView()->updateLayout(false);
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*host_, {800, 600}, 1, (std::string("csv_dropbox_files_") + GetParam().suffix).c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, CsvFileSourceDropboxGoldens,
                         ::testing::Values(CsvDropboxGoldenCase{"en-US", "en"},
                                           CsvDropboxGoldenCase{"xx-XX", "xx"}));

} // namespace
} // namespace devicemanagement
