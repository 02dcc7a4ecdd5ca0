// What the project screens decide without drawing: the validation of a new project's entries, the project
// password on its way to the projects manager and the keychain, and the import of an exported project on
// the importer's worker, picked up by a run loop the test turns itself.

#include "projects/add_project_dialog.h"
#include "projects/projectIO/project_export.h"
#include "projects/project_import.h"
#include "projects/project_password.h"
#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"
#include "support/project_test_support.h"
#include "sys/keychain.h"
#include "ui/run_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::fendra::TempFolder;

TEST(NewProjectValidationTest, EachRuleInTheOrderItIsTested) {
    struct Case {
        const char* what;
        NewProjectInput input;
        NewProjectValidation state;
        int kind;
    };
    const std::u16string pw = u"Harbour-pw1";
    const Case cases[] = {
        {"fresh dialog", {}, NewProjectValidation::NameMissing, 1},
        {"name only, password not focused",
         {u"Site", u"", u"", u"", false, false, false},
         NewProjectValidation::Incomplete,
         1},
        {"name only, password focused",
         {u"Site", u"", u"", u"", false, false, true},
         NewProjectValidation::PasswordInvalid,
         5},
        {"repeat empty and invalid",
         {u"Site", pw, u"", u"", true, false, false},
         NewProjectValidation::Incomplete,
         1},
        {"repeat invalid with text",
         {u"Site", pw, u"short", u"", true, false, false},
         NewProjectValidation::PasswordsDiffer,
         5},
        {"both valid but different",
         {u"Site", pw, u"Harbour-pw2", u"", true, true, false},
         NewProjectValidation::PasswordsDiffer,
         5},
        {"hint equal to the password",
         {u"Site", pw, pw, pw, true, true, false},
         NewProjectValidation::HintRevealsPassword,
         4},
        {"hint containing the password",
         {u"Site", pw, pw, u"it is Harbour-pw1!", true, true, false},
         NewProjectValidation::HintRevealsPassword,
         4},
        {"hint with the password in other case",
         {u"Site", pw, pw, u"HARBOUR-PW1", true, true, false},
         NewProjectValidation::Valid,
         7},
        {"all valid, no hint", {u"Site", pw, pw, u"", true, true, false}, NewProjectValidation::Valid, 7},
    };
    for (const Case& c : cases) {
        const NewProjectCheck check = validateNewProject(c.input);
        EXPECT_EQ(check.state, c.state) << c.what;
        EXPECT_EQ(check.messageKind, c.kind) << c.what;
        EXPECT_EQ(check.valid, c.state == NewProjectValidation::Valid) << c.what;
    }
}

TEST(ProjectPasswordTest, PasswordsAreRefusedNotCutAndRoundTripThroughTheKeychain) {
    char out[176];
    EXPECT_TRUE(projectPasswordToUtf8(u"\u00e4" + std::u16string(42, u'x'), out, sizeof out));
    EXPECT_EQ(std::string(out), "\xC3\xA4" + std::string(42, 'x'));
    EXPECT_FALSE(projectPasswordToUtf8(std::u16string(44, u'x'), out, sizeof out)) << "44 characters";
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(projectPasswordToUtf8(std::u16string(10, u'x'), out, 8)) << "does not fit the buffer";
    EXPECT_FALSE(projectPasswordToUtf8(u"a\xD800", out, sizeof out)) << "broken UTF-16";

    TempFolder folder;
    const std::string path = folder.path() + "/user.keychain";
    sys::Keychain* keychain = sys::createKeychain(nullptr, std::u16string(path.begin(), path.end()).c_str());
    ASSERT_NE(keychain, nullptr);
    sys::uuid_t id{};
    ASSERT_TRUE(sys::generateUUID(&id));
    EXPECT_EQ(loadProjectPassword(keychain, id), u"");
    const std::u16string longest(43, u'\u20ac');
    EXPECT_TRUE(storeProjectPassword(keychain, id, longest));
    EXPECT_EQ(loadProjectPassword(keychain, id), longest);
    EXPECT_FALSE(storeProjectPassword(keychain, id, longest + u"x")) << "over the limit: refused";
    EXPECT_EQ(loadProjectPassword(keychain, id), longest) << "the stored one stays";
    EXPECT_FALSE(storeProjectPassword(nullptr, id, u"pw"));
    sys::destroyKeychain(keychain);
}

class ProjectImporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = std::make_unique<ProjectsManagerImpl>(env.services());
        (void)manager->initialize();
    }
    void TearDown() override { importer.reset(); }

    // An exported project with three cameras under the password; its id is the exported project's.
    std::string exportProject(const char* password, sys::uuid_t* id, const std::u16string& label = u"Pier") {
        auto project = manager->createProject(project::Project::kOrdinary);
        project::copyText(project->info_.label, label.c_str());
        project::copyText(project->password, password);
        for (int i = 0; i < 3; ++i) {
            project->devices.push_back(testing_support::fendra::makeDevice(*project, i));
        }
        io::DynamicBufferRWStream stream(nullptr, 64 * 1024, 64 * 1024);
        EXPECT_EQ(project->writeExportFile(stream, nullptr, 1700000000u), project::kExportOk);
        const std::string path = folder.path() + "/" + std::to_string(++files) + ".kelvx";
        testing_support::fendra::writeFile(path, {stream.data(), stream.data() + stream.tell()});
        *id = project->info_.id;
        return path;
    }

    // Runs an import to its result; the events in order.
    std::vector<std::int32_t> run(const std::string& path, const sys::uuid_t& id, ProjectImportMode mode,
                                  const char* password, std::int32_t* code) {
        importer = std::make_unique<ProjectImporter>(manager.get(), nullptr, &loop);
        std::vector<std::int32_t> events;
        *code = -1;
        importer->listener = [&](std::int32_t event, std::int32_t result) {
            events.push_back(event);
            if (event == kImportFinished) {
                *code = result;
            }
        };
        auto record = manager->createProject(project::Project::kOrdinary);
        project::copyText(record->password, password);
        ProjectImportRequest request;
        request.projectId = id;
        request.mode = mode;
        request.path = path;
        const std::int32_t started = importer->importProject(std::move(record), request);
        if (started != kImportDone) {
            *code = started;
            return events;
        }
        EXPECT_TRUE(importer->isBusy());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (*code == -1 && std::chrono::steady_clock::now() < deadline) {
            loop.update(16, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return events;
    }

    testing_support::fendra::StorageEnvironment env;
    TempFolder folder;
    int files = 0;
    std::unique_ptr<ProjectsManagerImpl> manager;
    ui::UIRunLoop loop;
    std::unique_ptr<ProjectImporter> importer;
};

TEST_F(ProjectImporterTest, NewCopyAndReplaceKeepOrGiveTheIdAndNeverLoseTheListedProject) {
    sys::uuid_t id{};
    const std::string path = exportProject("Pier-pw12", &id);
    std::int32_t code = -1;
    EXPECT_EQ(run(path, id, ProjectImportMode::NewProject, "Pier-pw12", &code),
              (std::vector<std::int32_t>{kImportQueued, kImportFinished}));
    ASSERT_EQ(code, kImportDone);
    std::unique_ptr<project::Project> imported = importer->takeProject();
    ASSERT_NE(imported, nullptr);
    EXPECT_TRUE(imported->info_.id == id) << "a new project keeps the file's id";
    EXPECT_EQ(imported->devices.size(), 3u);
    ASSERT_NE(manager->findProject(id), nullptr);
    imported.reset();
    char16_t hint[512]{};
    EXPECT_NE(manager->openProject(*manager->findProject(id), "Pier-pw12", hint), nullptr) << "a new project";

    ASSERT_EQ((run(path, id, ProjectImportMode::Copy, "Pier-pw12", &code), code), kImportDone);
    imported = importer->takeProject();
    ASSERT_NE(imported, nullptr);
    EXPECT_FALSE(imported->info_.id == id) << "a copy gets an id of its own";
    EXPECT_EQ(manager->getProjectCount(), 2);
    imported.reset();

    // A replacement with a wrong password leaves the listed project as it was.
    ASSERT_EQ((run(path, id, ProjectImportMode::Replace, "wrong", &code), code), kImportWrongPassword);
    EXPECT_NE(manager->findProject(id), nullptr);
    EXPECT_EQ(manager->getProjectCount(), 2);
    ASSERT_EQ((run(path, id, ProjectImportMode::Replace, "Pier-pw12", &code), code), kImportDone);
    imported = importer->takeProject();
    ASSERT_NE(imported, nullptr);
    EXPECT_TRUE(imported->info_.id == id);
    EXPECT_EQ(manager->getProjectCount(), 2);
    imported.reset();
    EXPECT_NE(manager->openProject(*manager->findProject(id), "Pier-pw12", hint), nullptr) << "replaced";
}

TEST_F(ProjectImporterTest, BadFilesAndTheLimitAreReportedWithTheirCodes) {
    sys::uuid_t id{};
    const std::string path = exportProject("pw", &id);
    std::vector<std::uint8_t> bytes = testing_support::fendra::readFile(path);
    std::vector<std::uint8_t> damaged = bytes;
    damaged[damaged.size() - 3] ^= 0x5A;
    const std::string damagedPath = folder.path() + "/damaged.kelvx";
    testing_support::fendra::writeFile(damagedPath, damaged);
    const std::string headerPath = folder.path() + "/header.kelvx";
    testing_support::fendra::writeFile(headerPath,
                                       std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20));
    struct Case {
        const char* what;
        std::string path;
        const char* password;
        std::int32_t code;
    };
    const Case cases[] = {
        {"missing file", folder.path() + "/missing.kelvx", "pw", kImportUnreadable},
        {"flipped byte", damagedPath, "pw", kImportDamaged},
        {"cut header", headerPath, "pw", kImportBadHeader},
        {"wrong password", path, "wp", kImportWrongPassword},
    };
    for (const Case& c : cases) {
        std::int32_t code = -1;
        run(c.path, id, ProjectImportMode::NewProject, c.password, &code);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_NE(importer->takeProject(), nullptr) << c.what << ": the record comes back";
        EXPECT_EQ(manager->getProjectCount(), 0) << c.what;
    }
    sys::uuid_t other{};
    for (int i = 0; i < kProjectLimit; ++i) {
        auto project = manager->createProject(project::Project::kOrdinary);
        project::copyText(project->info_.label, u"Filler");
        ASSERT_TRUE(manager->saveProject(*project, 0));
    }
    std::int32_t code = -1;
    EXPECT_TRUE(run(path, id, ProjectImportMode::NewProject, "pw", &code).empty())
        << "refused before it starts";
    EXPECT_EQ(code, kImportLimitReached);
    (void)other;
}

TEST_F(ProjectImporterTest, AnImporterGoneWhileItsWorkerRunsDropsTheResult) {
    sys::uuid_t id{};
    const std::string path = exportProject("pw", &id);
    importer = std::make_unique<ProjectImporter>(manager.get(), nullptr, &loop);
    bool called = false;
    importer->listener = [&](std::int32_t event, std::int32_t) {
        called = called || event == kImportFinished;
    };
    auto record = manager->createProject(project::Project::kOrdinary);
    project::copyText(record->password, "pw");
    ProjectImportRequest request;
    request.projectId = id;
    request.path = path;
    ASSERT_EQ(importer->importProject(std::move(record), request), kImportDone);
    importer.reset();
    for (int i = 0; i < 50; ++i) {
        loop.update(16, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(called);
    EXPECT_EQ(loop.entryCount(), 0u);
    EXPECT_EQ(manager->getProjectCount(), 0);
}

// A name handed to the program that ends in ".kelvx" but is a pipe, a folder, or a link to a pipe: the
// preview and the import refuse it as unreadable at once, instead of waiting on the pipe for a writer with
// the main thread (or the importer's worker) stuck.
TEST_F(ProjectImporterTest, APipeOrFolderNamedLikeAProjectFileIsRefusedWithoutWaiting) {
    const std::string pipe = folder.path() + "/pipe.kelvx";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string linked = folder.path() + "/linked.kelvx";
    ASSERT_EQ(symlink(pipe.c_str(), linked.c_str()), 0);
    const std::string directory = folder.path() + "/folder.kelvx";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    for (const std::string& path : {pipe, linked, directory}) {
        SCOPED_TRACE(path);
        auto preview = std::async(std::launch::async, [&path] {
            project::ExportFileInfo info;
            return readImportFileInfo(path, info);
        });
        if (preview.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Let the waiting open through, so that the test can end.
            const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                close(writer);
            }
            preview.wait();
            FAIL() << "the preview waited on the pipe";
        }
        EXPECT_EQ(preview.get(), kImportUnreadable);
        std::int32_t code = -1;
        run(path, sys::uuid_t{}, ProjectImportMode::NewProject, "pw", &code);
        EXPECT_EQ(code, kImportUnreadable);
        EXPECT_NE(importer->takeProject(), nullptr);
        EXPECT_EQ(manager->getProjectCount(), 0);
    }
}

} // namespace
