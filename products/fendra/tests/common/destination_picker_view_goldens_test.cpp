// The destination picker with both tiles, Local selected, drawn headless in English and in the layout-test
// language, narrow (stacked) and wide (side by side), compared with goldens.

#include "common/destination_picker_view.h"
#include "support/view_golden_fixture.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

namespace {

struct DestinationGoldenCase {
    const char* language;
    UISize size;
    const char* golden;
};

class DestinationPickerGoldensTest : public testing_support::WidgetViewGoldenTest,
                                     public ::testing::WithParamInterface<DestinationGoldenCase> {
protected:
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
};

TEST_P(DestinationPickerGoldensTest, TilesAndTitle) {
    const DestinationGoldenCase& c = GetParam();
    ui::chooseUiLanguage(c.language, false);
    auto host = ui::makeSharedUIView("dstgold-1#UIView", {0, 0}, c.size);
    host->setBackgroundColor({1, 1, 1, 1});
    auto picker = ui::makeSharedView<DestinationPickerView>("dstgold-2#DestinationPickerView", c.size, true);
    picker->setSize(c.size);
    picker->setTitle(ui::localized(ui::TextId::ChooseTheExportDestination));
    host->addChild(picker);
    picker->layoutForWidth(c.size);
    expectViewGolden(*host, c.size, 1, c.golden);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DestinationPickerGoldensTest,
    ::testing::Values(DestinationGoldenCase{"en-US", {360, 460}, "destination_picker_en_narrow"},
                      DestinationGoldenCase{"xx-XX", {360, 460}, "destination_picker_xx_narrow"},
                      DestinationGoldenCase{"en-US", {560, 340}, "destination_picker_en_wide"},
                      DestinationGoldenCase{"xx-XX", {560, 340}, "destination_picker_xx_wide"}));

} // namespace
