// The camera data form drawn headless in English and in the layout-test language, narrow and wide, with the
// highlights, a password message, network issues and a time-server notice showing, compared with goldens.
// The same form in both widths: nothing may overlap or be cut.

#include "devicemanagement/configuration/device_data_view.h"

#include "support/view_golden_fixture.h"
#include "ui/animation.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

namespace {

struct DataViewGoldenCase {
    const char* language;
    float width;
    const char* golden;
};

class DeviceDataViewGoldensTest : public testing_support::WidgetViewGoldenTest,
                                  public ::testing::WithParamInterface<DataViewGoldenCase> {
protected:
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
};

TEST_P(DeviceDataViewGoldensTest, FilledFormWithNotices) {
    const DataViewGoldenCase& c = GetParam();
    ui::chooseUiLanguage(c.language, false);
    const UISize size{c.width, 1950};
    auto form = ui::makeSharedView<DeviceDataView>("devdvg-1#DeviceDataView", math::vec2{0, 0}, size,
                                                   DeviceDataView::kContentInsets, 0x3FFF);
    form->setBackgroundColor({1, 1, 1, 1});
    form->setFieldText(DP_Name, u"Entrance north");
    form->setFieldHighlight(DP_ID, FieldHighlight::Attention);
    form->setFieldText(DP_Comment, u"Room 12");
    form->setFieldText(DP_PWD_Serv, u"short");
    form->setFieldPlaceholder(DP_PWD_User, ui::localized(ui::TextId::ValidPasswordIsSet));
    form->setFieldText(DP_IPAddress, u"192.168.1.10");
    form->setFieldText(DP_Subnet, u"255.255.255.0");
    form->setFieldText(DP_Gateway, u"192.168.1.255");
    form->setFieldText(DP_TimeserverURL, u"pool..ntp.org");
    form->setFieldHighlight(DP_TimeserverURL, FieldHighlight::Error);
    form->setTimeServerNotice(DeviceDataView::CK_Warning,
                              ui::localized(ui::TextId::TimeServerSetProjectDefaultBut));
    form->setParameterEnabled(DP_SyncNowButton, false);
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*form, size, 1, c.golden);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndWidths, DeviceDataViewGoldensTest,
                         ::testing::Values(DataViewGoldenCase{"en-US", 360, "device_data_view_en_narrow"},
                                           DataViewGoldenCase{"en-US", 720, "device_data_view_en_wide"},
                                           DataViewGoldenCase{"xx-XX", 360, "device_data_view_xx_narrow"},
                                           DataViewGoldenCase{"xx-XX", 720, "device_data_view_xx_wide"}));

} // namespace
