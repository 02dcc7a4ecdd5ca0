// Changing a project's password: the states the dialog shows for what was typed, and a confirmed change
// saved through the projects manager, after which only the new password opens the project and the cameras
// keep their passwords; the remembered password follows "Auto-sign-in".

#include "projectconfiguration/project_password_change.h"
#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"
#include "support/project_test_support.h"
#include "sys/keychain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using testing_support::fendra::StorageEnvironment;

TEST(PasswordChange, EachTypedStateGetsTheFirstMatchingVerdict) {
    struct Case {
        const char* stored;
        const char16_t* current;
        const char16_t* fresh;
        const char16_t* repeat;
        const char16_t* hint;
        PasswordChangeState state;
    };
    const Case cases[] = {
        {"Old#Pass1", u"", u"", u"", u"", PasswordChangeState::EnterCurrent},
        {"Old#Pass1", u"", u"New#Pass22", u"New#Pass22", u"", PasswordChangeState::EnterCurrent},
        {"Old#Pass1", u"old#pass1", u"", u"", u"", PasswordChangeState::CurrentMismatch},
        {"Old#Pass1", u"Old#Pass", u"", u"", u"", PasswordChangeState::CurrentMismatch},
        {"Old#Pass1", u"Old#Pass12", u"", u"", u"", PasswordChangeState::CurrentMismatch},
        {"Old#Pass1", u"Old#Pass1", u"", u"", u"", PasswordChangeState::EnterNew},
        {"Old#Pass1", u"Old#Pass1", u"short", u"", u"", PasswordChangeState::NewInvalid},
        {"Old#Pass1", u"Old#Pass1", u"nouppercase#1", u"", u"", PasswordChangeState::NewInvalid},
        {"Old#Pass1", u"Old#Pass1", u"New#Pass22Ü", u"", u"", PasswordChangeState::NewInvalid},
        {"Old#Pass1", u"Old#Pass1", u"New#Pass22", u"", u"", PasswordChangeState::RepeatNew},
        {"Old#Pass1", u"Old#Pass1", u"New#Pass22", u"New#Pass2", u"", PasswordChangeState::RepeatDiffers},
        {"Old#Pass1", u"Old#Pass1", u"New#Pass22", u"New#Pass22", u"my New#Pass22!",
         PasswordChangeState::HintInvalid},
        // A hint that only resembles the password is fine; the comparison minds case.
        {"Old#Pass1", u"Old#Pass1", u"New#Pass22", u"New#Pass22", u"new#pass22", PasswordChangeState::Valid},
        {"Old#Pass1", u"Old#Pass1", u"New#Pass22", u"New#Pass22", u"", PasswordChangeState::Valid},
        // A stored password in UTF-8 compares with the typed UTF-16 text.
        {"Grün#Tor7", u"Grün#Tor7", u"New#Pass22", u"New#Pass22", u"", PasswordChangeState::Valid},
    };
    for (const Case& c : cases) {
        PasswordChangeInput input;
        input.stored = c.stored;
        input.current = c.current;
        input.newPassword = c.fresh;
        input.repeat = c.repeat;
        input.hint = c.hint;
        EXPECT_EQ(evaluatePasswordChange(input), c.state)
            << std::string(c.stored) << " / hint size " << std::char_traits<char16_t>::length(c.hint);
    }
}

class PasswordChangeStore : public ::testing::Test {
protected:
    void SetUp() override {
        startManager();
        const std::string folder = env.appData();
        const std::u16string keychainPath = std::u16string(folder.begin(), folder.end()) + u"keychain.bin";
        keychain = sys::createKeychain(utils::defaultHeap(), keychainPath.c_str());
        ASSERT_NE(keychain, nullptr);
    }
    void TearDown() override { sys::destroyKeychain(keychain); }

    void startManager() {
        manager = std::make_unique<ProjectsManagerImpl>(env.services());
        (void)manager->initialize();
    }
    // A saved project with the password and one camera with passwords; answers the project's id.
    sys::uuid_t savedProjectWithCamera(const char* password) {
        auto project = manager->createProject(0);
        project::copyText(project->info_.label, u"Depot");
        project::copyText(project->password, password);
        project->keyFileOutdated = 1;
        EXPECT_TRUE(manager->saveProject(*project, 0));
        camera = testing_support::fendra::makeDevice(*project, 7);
        project::copyText(camera.servicePassword, "Cam#Service1");
        project::copyText(camera.livePassword, "Cam#Live22");
        EXPECT_TRUE(project->saveDevice(camera, 1));
        const sys::uuid_t id = project->info_.id;
        current = std::move(project);
        return id;
    }
    std::unique_ptr<project::Project> reopen(const sys::uuid_t& id, const char* password) {
        current.reset();
        const project::ProjectInfo* info = manager->findProject(id);
        EXPECT_NE(info, nullptr);
        return info != nullptr ? manager->openProject(*info, password, nullptr) : nullptr;
    }

    StorageEnvironment env;
    std::unique_ptr<ProjectsManagerImpl> manager;
    sys::Keychain* keychain = nullptr;
    std::unique_ptr<project::Project> current;
    project::Device camera;
};

TEST_F(PasswordChangeStore, OnlyTheNewPasswordOpensTheProjectAndTheCamerasKeepTheirPasswords) {
    const sys::uuid_t id = savedProjectWithCamera("Old#Pass1");
    ASSERT_TRUE(applyPasswordChange(*current, u"New#Pass22", u"the harbour", true, keychain));
    EXPECT_TRUE(hasRememberedPassword(*current, keychain));
    char16_t remembered[64] = {};
    const sys::KeychainReadResult read =
        keychain->read(&id, sizeof id, remembered, sizeof remembered, nullptr, 0);
    EXPECT_EQ(read.found, 1u);
    EXPECT_EQ(std::u16string(remembered), u"New#Pass22");

    EXPECT_EQ(reopen(id, "Old#Pass1"), nullptr);
    std::unique_ptr<project::Project> opened = reopen(id, "New#Pass22");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(std::u16string(opened->passwordHint), u"the harbour");
    EXPECT_FALSE(opened->isDeviceKeyLocked(camera.id));
    project::Device* loaded = nullptr;
    ASSERT_TRUE(opened->loadDevice(camera.id, &loaded));
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->servicePassword, "Cam#Service1");
    EXPECT_STREQ(loaded->livePassword, "Cam#Live22");

    // Changed again without "Auto-sign-in": the remembered password goes.
    ASSERT_TRUE(applyPasswordChange(*opened, u"Third#Pass3", u"", false, keychain));
    EXPECT_FALSE(hasRememberedPassword(*opened, keychain));
}

TEST_F(PasswordChangeStore, AChangeThatCannotBeSavedKeepsTheOldPasswordEverywhere) {
    const sys::uuid_t id = savedProjectWithCamera("Old#Pass1");
    ASSERT_TRUE(applyPasswordChange(*current, u"Old#Pass1", u"", true, keychain));
    EXPECT_FALSE(applyPasswordChange(*current, u"", u"", false, keychain));
    // Once its projects manager is gone nothing can be saved: the record and the keychain stay as they were.
    manager.reset();
    EXPECT_FALSE(applyPasswordChange(*current, u"New#Pass22", u"hint", false, keychain));
    EXPECT_STREQ(current->password, "Old#Pass1");
    EXPECT_EQ(current->passwordHint[0], 0);
    EXPECT_TRUE(hasRememberedPassword(*current, keychain));
    startManager();
    EXPECT_NE(reopen(id, "Old#Pass1"), nullptr);
}

} // namespace
