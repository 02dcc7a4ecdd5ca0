// The projects browser's header in every language of the program: the "Cloud" button is as wide as its
// glyph and title need, so that no language sees its title cut (it was a fixed 100 units wide).

#include "projects/project_screen_context.h"
#include "projects/projects_browser_view_controller.h"
#include "support/managed_view_golden_fixture.h"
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

} // namespace
