// The projects browser's header in every language of the program: the "Cloud" button is as wide as its
// glyph and title need, so that no language sees its title cut (it was a fixed 100 units wide). And the
// order of the shut-down: the projects manager may go before the browser and the project it opened.

#include "projects/project_screen_context.h"
#include "projects/project_text.h"
#include "projects/projects_browser_view_controller.h"
#include "projects/projects_manager_impl.h"
#include "support/managed_view_golden_fixture.h"
#include "support/project_test_support.h"
#include "ui/icon_button.h"
#include "ui/localized_strings.h"
#include "ui/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class ProjectsBrowserViewControllerTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {1024, 600}; }

    void TearDown() override {
        ui::chooseUiLanguage("en-US", false);
        ManagedViewGoldenTest::TearDown();
    }
};

TEST_F(ProjectsBrowserViewControllerTest, TheCloudButtonFitsItsTitleInEveryLanguage) {
    const char* const* codes = nullptr;
    const int count = ui::getLanguageCodes(&codes);
    ASSERT_GT(count, 1);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(codes[i]);
        ui::chooseUiLanguage(codes[i], false);
        ProjectScreenContext context;
        context.openCloudSettings = [] {};
        window.setMetrics(ui::UIWindow::metricsForWidth(rootSize().width, 0));
        auto browser = std::make_shared<ProjectsBrowserViewController>(context);
        browser->showInView(*root, nullptr);
        browser->getView()->setSize(rootSize());
        settleAnimations();
        root->updateLayout(false);
        ui::UIIconButton* cloud = browser->getCloudButton();
        ASSERT_NE(cloud, nullptr);
        EXPECT_FALSE(cloud->isHidden());
        EXPECT_GE(cloud->getSize().width + 0.5f, cloud->getContentBounds().width()) << "the title is cut";
        // Still inside the window, right of the list's other controls.
        EXPECT_LE(cloud->convertToWindow({0, 0}).x + cloud->getSize().width, rootSize().width);
        EXPECT_LT(browser->getEditButton()->convertToWindow({0, 0}).x, cloud->convertToWindow({0, 0}).x);
        std::shared_ptr<ui::UIView> view = browser->getView();
        browser->hideAndUnload();
        browser.reset();
        view->removeFromParent(true);
        root->compactChildren(true);
    }
}

void projectsBrowserTestListener(void*, std::int32_t, std::int32_t, std::uint8_t) {}

// A browser that goes while its manager lives leaves the manager's listeners; one released after the manager
// (as the navigation may at shut-down) does not reach it, and neither does the project the manager opened,
// when it answers a remote action, saves or closes itself. AddressSanitizer reports any use of the freed
// manager.
TEST_F(ProjectsBrowserViewControllerTest, TheProjectsManagerMayGoBeforeTheBrowserAndTheProjectItOpened) {
    testing_support::fendra::StorageEnvironment env;
    auto manager = std::make_unique<ProjectsManagerImpl>(env.services());
    (void)manager->initialize();
    ProjectScreenContext context;
    context.projects = manager.get();
    for (std::size_t i = 0; i < ProjectsManagerImpl::kMaxListeners + 1; ++i) {
        (void)std::make_shared<ProjectsBrowserViewController>(context);
    }
    int places[ProjectsManagerImpl::kMaxListeners]{};
    for (int& place : places) {
        EXPECT_TRUE(manager->addListener(&projectsBrowserTestListener, &place)) << "a browser kept its place";
    }
    for (int& place : places) {
        manager->removeListener(&projectsBrowserTestListener, &place);
    }

    auto created = manager->createProject(project::Project::kOrdinary);
    project::copyText(created->info_.label, u"Quay");
    created->keyFileOutdated = 1;
    ASSERT_TRUE(manager->saveProject(*created, 0));
    const project::ProjectInfo info = *manager->findProject(created->info_.id);
    created.reset();
    std::unique_ptr<project::Project> opened = manager->openProject(info, "", nullptr);
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(manager->isCurrentProject(opened->info_.id));
    auto browser = std::make_shared<ProjectsBrowserViewController>(context);

    manager.reset();
    opened->answerRemoteAction(1);
    opened->info_.needsSave = 1;
    EXPECT_FALSE(opened->saveThroughManager());
    opened.reset();
    browser.reset();
}

} // namespace
