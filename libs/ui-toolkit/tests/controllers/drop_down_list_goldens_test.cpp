// A drop-down list with a title, opened: its flyout grown out of the selected item with the item
// highlighted, drawn headless in English and in the layout-test language at scale 1 and 2.

#include "support/fake_view_manager.h"
#include "support/view_golden_fixture.h"
#include "ui/animation.h"
#include "ui/drop_down_list.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/view_controller.h"

#include <gtest/gtest.h>

#include <memory>

namespace ui {
namespace {

// "Setup options", then "Connect to camera", "Connect", "Status", "Camera connection".
constexpr TextId kDropGoldenOptions[] = {TextId::ConnectToCamera, TextId::Connect, TextId::Status,
                                         TextId::CameraConnection};

struct DropGoldenCase {
    int language;
    float scale;
    const char* golden;
};

// Presents modal controllers into a layer of the golden's host, as the window's modal layer does.
class DropGoldenViewManager final : public testing_support::FakeViewManager {
public:
    void presentModalViewController(const std::shared_ptr<UIViewController>& controller, UIViewController*,
                                    int, AnyData*) override {
        layer->addChild(controller->getView());
        controller->setAppearanceState(AS_WillAppear, nullptr, nullptr);
        top = controller;
    }
    bool isTopModalViewController(const UIViewController* controller) const override {
        return top.get() == controller;
    }
    std::shared_ptr<UIView> layer;
    std::shared_ptr<UIViewController> top;
};

class DropDownListGoldensTest : public testing_support::WidgetViewGoldenTest,
                                public ::testing::WithParamInterface<DropGoldenCase> {};

TEST_P(DropDownListGoldensTest, OpenListWithTitleAndHighlightedSelection) {
    const DropGoldenCase& c = GetParam();
    DropGoldenViewManager manager;
    constexpr UISize kSize{360, 330};
    auto host = makeSharedUIView("dropgo9-1#UIView", {0, 0}, kSize);
    host->setBackgroundColor({1, 1, 1, 1});
    manager.layer = makeSharedUIView("dropgo9-2#UIView", {0, 0}, kSize);
    auto list =
        makeSharedView<UIDropDownList>("dropgo9-3#UIDropDownList", math::vec2{20, 20}, UISize{300, 60});
    list->setTitle(localized(TextId::SetupOptions, c.language), 0);
    for (int i = 0; i < 4; ++i) {
        auto label = makeSharedView<UILabel>("dropgo9-4#UILabel", math::vec2{0, 0}, UISize{280, 48},
                                             localized(kDropGoldenOptions[i], c.language));
        label->setFont(7, 0);
        list->insertItem(label, -1);
    }
    list->addSeparator();
    list->selectIndex(1);
    host->addChild(list);
    host->addChild(manager.layer);
    host->updateLayout(false);
    list->openFlyout();
    for (int i = 0; i < 20 && UIAnimation::manager().needsUpdate(); ++i) {
        UIAnimation::manager().advance(0.05f);
        host->updateLayout(false);
    }
    const std::shared_ptr<UIFlyout>& flyout = list->getFlyout();
    ASSERT_TRUE(flyout->isShown());
    EXPECT_EQ(flyout->getHighlightedItem().get(), list->getItem(1));
    const UIRect frame = flyout->getWindowFrame();
    EXPECT_GE(frame.left, 0);
    EXPECT_LE(frame.right, kSize.width);
    EXPECT_LE(frame.bottom, kSize.height);

    const testing_support::Pixels pixels = expectViewGolden(*host, kSize, c.scale, c.golden);
    // The highlight fills the selected row (3 px in from the flyout's left edge).
    const UIRect row = flyout->getItemHighlightRect(list->getItem(1));
    const std::uint8_t* p =
        pixelAt(pixels, pixelExtent(kSize.width, c.scale), static_cast<int>((frame.left + 5) * c.scale),
                static_cast<int>((frame.top + row.top + 3) * c.scale));
    const UIColor highlight = flyout->getHighlightColor();
    EXPECT_NEAR(p[0], highlight.r * 255, 3);
    EXPECT_NEAR(p[2], highlight.b * 255, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DropDownListGoldensTest,
    ::testing::Values(DropGoldenCase{kReferenceLanguage, 1, "drop_down_list_open_en_1x"},
                      DropGoldenCase{kReferenceLanguage, 2, "drop_down_list_open_en_2x"},
                      DropGoldenCase{kLayoutTestLanguage, 1, "drop_down_list_open_long_1x"},
                      DropGoldenCase{kLayoutTestLanguage, 2, "drop_down_list_open_long_2x"}));

} // namespace
} // namespace ui
