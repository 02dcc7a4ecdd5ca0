// The navigation bar of a navigation controller showing its second screen (back button, title, help button),
// drawn headless in English and in the layout-test language at scale 1 and 2, compared with goldens.

#include "support/fake_view_manager.h"
#include "support/view_golden_fixture.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/navigation_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ui {
namespace {

struct NavBarGoldenCase {
    int language;
    float scale;
    const char* golden;
};

class NavigationBarGoldensTest : public testing_support::WidgetViewGoldenTest,
                                 public ::testing::WithParamInterface<NavBarGoldenCase> {};

TEST_P(NavigationBarGoldensTest, BackButtonTitleAndHelpButton) {
    const NavBarGoldenCase& c = GetParam();
    testing_support::FakeViewManager manager;
    constexpr UISize kSize{360, 120};
    auto host = makeSharedUIView("navbgo9-1#UIView", {0, 0}, kSize);
    host->setBackgroundColor({1, 1, 1, 1});
    auto navigation = std::make_shared<UINavigationController>(UINavigationBar::Components::BackButton |
                                                               UINavigationBar::Components::Title |
                                                               UINavigationBar::Components::BottomStrip);
    navigation->setNavigationBarColor(UIColor{0.93f, 0.95f, 0.97f, 1});
    navigation->showInView(*host, nullptr);
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    second->setTitle(localized(TextId::ConnectToCamera, c.language));
    navigation->pushViewController(first, 0);
    navigation->pushViewController(second, 0);
    const std::shared_ptr<UINavigationBar>& bar = navigation->getNavigationBar();
    bar->setHelpButtonVisible(true, navigation->getView(), false);
    second->getView()->setBackgroundColor(UIColor{1, 1, 1, 1});

    const testing_support::Pixels pixels = expectViewGolden(*host, kSize, c.scale, c.golden);
    EXPECT_FALSE(bar->getBackButton()->isHidden());
    EXPECT_EQ(bar->getTitleLabel()->getPosition().x, 64);
    EXPECT_LE(bar->getTitleLabel()->getPosition().x + bar->getTitleLabel()->getSize().width,
              bar->getHelpButton()->getPosition().x)
        << "the title ends before the help button";
    // The bar's background shows in the row between the back button and the title.
    const std::uint8_t* p = pixelAt(pixels, pixelExtent(kSize.width, c.scale), static_cast<int>(56 * c.scale),
                                    static_cast<int>(4 * c.scale));
    EXPECT_NEAR(p[0], 0.93f * 255, 3);
    EXPECT_NEAR(p[2], 0.97f * 255, 3);
    navigation->hideAndUnload();
}

INSTANTIATE_TEST_SUITE_P(Languages, NavigationBarGoldensTest,
                         ::testing::Values(NavBarGoldenCase{kReferenceLanguage, 1, "navigation_bar_en_1x"},
                                           NavBarGoldenCase{kReferenceLanguage, 2, "navigation_bar_en_2x"},
                                           NavBarGoldenCase{kLayoutTestLanguage, 1, "navigation_bar_long_1x"},
                                           NavBarGoldenCase{kLayoutTestLanguage, 2,
                                                            "navigation_bar_long_2x"}));

} // namespace
} // namespace ui
