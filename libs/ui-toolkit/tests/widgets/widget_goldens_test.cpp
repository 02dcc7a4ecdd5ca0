// The widgets drawn headless in their states, with the long texts of the layout-test language, and compared
// with goldens. A few pixel checks back each golden, so that a golden rewritten from a faulty drawing is
// caught too.

#include "support/fake_view_manager.h"
#include "support/view_golden_fixture.h"
#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/checkbox.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/legacy_toggle_button.h"
#include "ui/localized_strings.h"
#include "ui/page_indicator.h"
#include "ui/progress_bar.h"
#include "ui/sheet_view.h"
#include "ui/slider.h"
#include "ui/stack_view.h"
#include "ui/style.h"
#include "ui/text_context_provider.h"
#include "ui/toggle_button.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace ui {
namespace {

using testing_support::Pixels;

const char16_t* longText(TextId id) {
    return localized(id, kLayoutTestLanguage);
}

class WidgetGoldenTest : public testing_support::ViewGoldenTest {
protected:
    void SetUp() override {
        ViewGoldenTest::SetUp();
        setUITextContext(&textContext());
        root = makeSharedUIView("widget0-1#UIView", {0, 0}, kScreen);
        root->setBackgroundColor({1, 1, 1, 1});
    }
    void TearDown() override {
        root.reset();
        setUITextContext(nullptr);
        ViewGoldenTest::TearDown();
    }
    template<class T>
    std::shared_ptr<T> add(std::shared_ptr<T> view) {
        root->addChild(view);
        return view;
    }
    // The pixel at a point of the 1x image, as 0..255 components.
    const std::uint8_t* at(const Pixels& pixels, int x, int y) const {
        return pixelAt(pixels, static_cast<std::uint32_t>(kScreen.width), x, y);
    }
    static void expectNear(const std::uint8_t* pixel, const UIColor& color, const char* what) {
        EXPECT_NEAR(pixel[0], color.r * 255, 3) << what;
        EXPECT_NEAR(pixel[1], color.g * 255, 3) << what;
        EXPECT_NEAR(pixel[2], color.b * 255, 3) << what;
    }

    static constexpr UISize kScreen{360, 240};
    testing_support::FakeViewManager manager;
    std::shared_ptr<UIView> root;
};

TEST_F(WidgetGoldenTest, Labels) {
    auto plain = add(makeSharedView<UILabel>("widget0-2#UILabel", math::vec2{10, 10}, UISize{340, 24},
                                             longText(TextId::ConnectToCamera)));
    auto narrow = add(makeSharedView<UILabel>("widget0-3#UILabel", math::vec2{10, 40}, UISize{120, 24},
                                              longText(TextId::CamerasViewChangedRevertOriginal)));
    narrow->setBackgroundColor(shadeColor(UIStyle::getColor(22), 0));
    auto right = add(makeSharedView<UILabel>("widget0-4#UILabel", math::vec2{10, 70}, UISize{340, 24},
                                             longText(TextId::Cancel)));
    right->setTextAlignment(1);
    right->setInsets({0, 10, 0, 10});
    auto wrapped = add(makeSharedView<UILabel>("widget0-5#UILabel", math::vec2{10, 100}, UISize{340, 80},
                                               longText(TextId::CamerasViewChangedRevertOriginal)));
    wrapped->setMultiline(true);
    wrapped->setVerticalAlignment(2);
    wrapped->setTextColor(UIStyle::getColor(26));
    wrapped->setBorder({0, 0, 0, 1}, kEdgeAll, 1);
    auto disabled = add(makeSharedView<UILabel>("widget0-6#UILabel", math::vec2{10, 190}, UISize{340, 24},
                                                longText(TextId::ShowPassword)));
    disabled->setEnabled(false);
    const Pixels pixels = expectViewGolden(*root, kScreen, 1, "widget_labels");
    EXPECT_TRUE(narrow->isTruncated());
    expectNear(at(pixels, 128, 52), shadeColor(UIStyle::getColor(22), 0), "the truncated label's background");
}

TEST_F(WidgetGoldenTest, ButtonsInTheirStates) {
    const float y[5] = {10, 50, 90, 130, 170};
    std::shared_ptr<UIButton> buttons[5];
    for (int i = 0; i < 5; ++i) {
        buttons[i] = add(makeSharedView<UIButton>("widget0-7#UIButton", math::vec2{10, y[i]}, UISize{160, 32},
                                                  longText(TextId::ConnectToCamera)));
    }
    buttons[1]->setState(kButtonStateHover, false);
    buttons[2]->setState(kButtonStatePressed, false);
    buttons[3]->setBehavior(UIButton::Behavior::ToggleSelectedState);
    buttons[3]->setSelected(true, false);
    buttons[4]->setEnabled(false);

    auto icon =
        add(makeSharedView<UIIconButton>("widget0-8#UIIconButton", 40u, longText(TextId::Connect),
                                         math::vec2{190, 10}, UISize{160, 32}, UIIconButton::kIconLeft));
    auto iconOnly = add(makeSharedView<UIIconButton>("widget0-9#UIIconButton", 40u, u"", math::vec2{190, 50},
                                                     UISize{40, 40}, UIIconButton::kIconLeft));
    auto badge = add(makeSharedView<UIBatchedIconButton>("widget0-10#UIBatchedIconButton", getIconGlyph(41),
                                                         18, u"", math::vec2{250, 50}, UISize{40, 40},
                                                         UIIconButton::kIconLeft));
    badge->setBatchIcon(5, UIStyle::getCorporateColor(UICorporateColor::Red), {0, 0});
    auto toggle = add(makeSharedView<UIToggleButton>(
        "widget0-11#UIToggleButton", math::vec2{190, 100}, UISize{160, 32}, UIToggleButton::kGlyphPairA,
        longText(TextId::ShowPassword), UIIconButton::kIconLeft));
    toggle->setSelected(true, false);
    const Pixels pixels = expectViewGolden(*root, kScreen, 1, "widget_buttons");
    expectNear(at(pixels, 14, 54), buttons[1]->getBackgroundColorForState(kButtonStateHover),
               "hover background");
    expectNear(at(pixels, 14, 94), buttons[2]->getBackgroundColorForState(kButtonStatePressed),
               "pressed background");
    expectNear(at(pixels, 14, 174), buttons[4]->getBackgroundColorForState(kButtonStateDisabled),
               "disabled background");
}

TEST_F(WidgetGoldenTest, TogglesAndCheckboxes) {
    std::shared_ptr<UICheckbox> boxes[4];
    for (int i = 0; i < 4; ++i) {
        boxes[i] = add(makeSharedView<UICheckbox>("widget0-12#UICheckbox", math::vec2{0, 48.0f * i},
                                                  UISize{200, 48}, longText(TextId::ShowPassword)));
    }
    boxes[1]->setChecked(true, false);
    boxes[2]->setState(kButtonStateHover);
    boxes[3]->setChecked(true, false);
    boxes[3]->setEnabled(false);
    std::shared_ptr<UIToggleButton> radios[3];
    for (int i = 0; i < 3; ++i) {
        radios[i] = add(makeSharedView<UIToggleButton>(
            "widget0-13#UIToggleButton", math::vec2{200, 10 + 40.0f * i}, UISize{160, 32},
            UIToggleButton::kRadio, longText(TextId::Connect), UIIconButton::kIconLeft));
    }
    radios[1]->setSelected(true, false);
    radios[2]->setSelected(true, false);
    radios[2]->setEnabled(false);
    auto legacyOff = add(makeSharedView<UIToggleButtonLegacy>("widget0-14#UIToggleButtonLegacy",
                                                              math::vec2{210, 140}, UISize{40, 40}, 0));
    auto legacyOn = add(makeSharedView<UIToggleButtonLegacy>("widget0-15#UIToggleButtonLegacy",
                                                             math::vec2{260, 140}, UISize{40, 40}, 0));
    UIStyle::applyLegacyToggleStyle(legacyOn.get(), 0);
    legacyOn->setOn(true, false);
    auto legacyText = add(makeSharedView<UIToggleButtonLegacy>("widget0-16#UIToggleButtonLegacy",
                                                               math::vec2{210, 190}, UISize{140, 40}, 2));
    // The vector drawing context makes no surfaces, so these draw without their bitmap cache.
    for (UIView* view : {static_cast<UIView*>(legacyOff.get()), static_cast<UIView*>(legacyOn.get()),
                         static_cast<UIView*>(legacyText.get())}) {
        view->setCacheRenderMode(CRM_None);
    }
    legacyText->setText(longText(TextId::Cancel));
    legacyText->setFontStyle(1);
    legacyText->setBorder(kLegacyToggleAll, {kEdgeBottom, UIColor{0, 0, 0, 0}, 2, false});
    const Pixels pixels = expectViewGolden(*root, kScreen, 1, "widget_toggles");
    expectNear(at(pixels, 18, 14), boxes[0]->getStateVisual(0).boxColor, "unchecked box");
    expectNear(at(pixels, 18, 48 + 14), boxes[1]->getStateVisual(3).boxColor, "checked box");
    expectNear(at(pixels, 18, 144 + 14), boxes[3]->getStateVisual(5).boxColor, "disabled box");
}

TEST_F(WidgetGoldenTest, IndicatorsAndSliders) {
    auto bar = add(makeSharedView<UIProgressBar>("widget0-17#UIProgressBar", math::vec2{10, 10},
                                                 UISize{200, 8}, UIProgressBar::kBar));
    bar->setProgress(0.4f);
    auto pie = add(makeSharedView<UIProgressBar>("widget0-18#UIProgressBar", math::vec2{220, 10},
                                                 UISize{40, 40}, UIProgressBar::kPie));
    pie->setProgress(0.25f);
    pie->setTrackColor(UIStyle::getColor(4));
    auto ring = add(makeSharedView<UIProgressBar>("widget0-19#UIProgressBar", math::vec2{270, 10},
                                                  UISize{40, 40}, UIProgressBar::kRing));
    ring->setProgress(0.6f);
    auto dots = add(
        makeSharedView<UIPageIndicator>("widget0-20#UIPageIndicator", math::vec2{10, 60}, UISize{160, 48}));
    dots->setPageCount(4);
    dots->setCurrentPage(1, false);
    auto numbers = add(
        makeSharedView<UIPageIndicator>("widget0-21#UIPageIndicator", math::vec2{180, 60}, UISize{170, 48}));
    numbers->setStyle(UIPageIndicator::kNumbered);
    numbers->setPageCount(3);
    numbers->setCurrentPage(2, false);
    auto slider =
        add(makeSharedView<UISlider>("widget0-22#UISlider", math::vec2{10, 120}, UISize{200, 30}, 1));
    slider->setValue(3, false, false);
    auto vertical =
        add(makeSharedView<UISlider>("widget0-23#UISlider", math::vec2{230, 120}, UISize{30, 110}, 1));
    vertical->setValue(8, false, false);
    auto squares = add(makeSharedView<UIActivityIndicatorView>("widget0-24#UIActivityIndicatorView",
                                                               math::vec2{10, 170}, UISize{60, 60}, 0));
    squares->startAnimating();
    squares->onRunLoopUpdate(650, 650); // steady, in the middle of the first merge
    const Pixels pixels = expectViewGolden(*root, kScreen, 1, "widget_indicators");
    expectNear(at(pixels, 50, 14), UIStyle::getColor(26), "the filled section of the bar");
    expectNear(at(pixels, 150, 14), UIStyle::getColor(18), "the rest of the bar");
    squares->stopAnimating();
}

TEST_F(WidgetGoldenTest, CalloutsSheetsAndStacks) {
    float y = 8;
    for (int kind = 0; kind < 4; ++kind) {
        auto callout = add(makeSharedView<UICallout>("widget0-25#UICallout", kind));
        callout->setText(longText(kind == UICallout::kError ? TextId::CamerasViewChangedRevertOriginal
                                                            : TextId::ShowPassword));
        const UIRect size = callout->getPreferredSize(200);
        callout->setPosition({8, y});
        callout->setSize({200, size.height()});
        y += size.height() + 4;
    }
    auto sheet =
        add(makeSharedView<SheetView>("widget0-26#SheetView", math::vec2{216, 8}, UISize{136, 120}, 0, 0));
    sheet->setDefaultLabelStyle(9, 0, UIColor{0, 0, 0, 1});
    sheet->addRow(longText(TextId::Connect), longText(TextId::Cancel), nullptr);
    sheet->addRow(u"IP", u"192.168.0.10", nullptr);
    sheet->setRowColor(1, UIStyle::getCorporateColor(UICorporateColor::LightGreen));
    sheet->setGridLineColor(UIStyle::getColor(37));
    sheet->setSize({136, sheet->getPreferredSize(136).height()});
    auto stack =
        add(makeSharedView<UIStackView>("widget0-27#UIStackView", math::vec2{216, 180}, UISize{136, 40}));
    stack->setAxis(UIStackView::kHorizontal);
    stack->beginUpdates();
    const uint32_t colors[3] = {UICorporateColor::DarkBlue, UICorporateColor::Turquoise,
                                UICorporateColor::Yellow};
    for (int i = 0; i < 3; ++i) {
        auto segment = makeSharedUIView("widget0-28#UIView", {0, 0}, {10, 20});
        segment->setBackgroundColor(UIStyle::getCorporateColor(colors[i]));
        UIStackView::ArrangedEntry& entry = stack->addArrangedView(segment);
        entry.width = i == 1 ? UIStackView::kFlexible : 30;
        entry.height = 20;
    }
    stack->endUpdates();
    stack->setAlignment(UIStackView::kAlignCentre);
    stack->setAnimatesNextLayout(false);
    const Pixels pixels = expectViewGolden(*root, kScreen, 1, "widget_panels");
    expectNear(at(pixels, 216 + 15, 200), UIStyle::getCorporateColor(UICorporateColor::DarkBlue),
               "stack start");
    expectNear(at(pixels, 216 + 136 - 15, 200), UIStyle::getCorporateColor(UICorporateColor::Yellow),
               "stack end");
}

} // namespace
} // namespace ui
