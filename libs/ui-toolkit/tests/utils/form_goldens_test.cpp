// A settings-like form with every row kind, built both ways (the form view on the left, the form layouter on
// the right), drawn headless in English and in the layout-test language at scale 1 and 2.

#include "support/fake_view_manager.h"
#include "support/view_golden_fixture.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/form_layouter.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/scroll_view.h"

#include <gtest/gtest.h>

#include <memory>

namespace ui {
namespace {

// Texts by id: "General", "Change project settings like name or security options.", "Name", "Password",
// "Language", "Automatic", "Manual", "Enable WLAN", "Show password", "Network", "IP address", "Save",
// "Password does not fulfill policy", "Options", "Description".
enum FormGoldenText : int {
    kFgGeneral = 824,
    kFgDescription = 823,
    kFgName = 612,
    kFgPassword = 614,
    kFgLanguage = 1399,
    kFgAutomatic = 1425,
    kFgManual = 1408,
    kFgEnableWlan = 1455,
    kFgShowPassword = 616,
    kFgNetwork = 801,
    kFgIpAddress = 627,
    kFgSave = 1176,
    kFgPolicy = 1114,
    kFgOptions = 1041,
    kFgInfo = 1193,
};

struct FormGoldenCase {
    int language;
    float scale;
    const char* golden;
};

class FormGoldensTest : public testing_support::WidgetViewGoldenTest,
                        public ::testing::WithParamInterface<FormGoldenCase> {
protected:
    const char16_t* text(int id) const { return getLocalizedString(GetParam().language, id); }
};

TEST_P(FormGoldensTest, SettingsFormWithEveryRowKind) {
    const FormGoldenCase& c = GetParam();
    testing_support::FakeViewManager manager;
    constexpr UISize kSize{760, 900};
    auto host = makeSharedUIView("formgo9-1#UIView", {0, 0}, kSize);
    host->setBackgroundColor({1, 1, 1, 1});

    auto form =
        makeSharedView<UIFormView>("formgo9-2#UIFormView", math::vec2{0, 0}, UISize{380, kSize.height});
    form->addSectionTitle(text(kFgGeneral));
    form->addDescription(text(kFgDescription), nullptr);
    form->addTextField(text(kFgName), u"Camera 12", 0);
    PasswordPolicyCheck password = form->addPasswordField(text(kFgPassword), u"abc");
    password.messageLabel->setText(text(kFgPolicy));
    const char16_t* modes[] = {text(kFgAutomatic), text(kFgManual)};
    form->addDropDownList(text(kFgLanguage), modes, 2, 0);
    form->addCheckbox(text(kFgShowPassword));
    form->addToggle(text(kFgEnableWlan));
    form->addSeparator(8, 8);
    form->addSectionTitle(text(kFgNetwork));
    form->addLabel(text(kFgIpAddress), 0);
    form->addCallout(0)->setText(text(kFgPolicy));
    form->addSpacing(10);
    form->addButton(text(kFgSave));
    host->addChild(form);

    UIFormLayouter layouter(CL_Left);
    auto layout = layouter.begin({380, 0}, {380, kSize.height}, UIRect{10, 10, 10, 10}, 0.382f, 0);
    layouter.addHeader(text(kFgGeneral));
    layouter.addText(text(kFgDescription), false);
    UIFormRowInfo info;
    info.infoText = text(kFgInfo);
    info.help.title = text(kFgName);
    layouter.addTextFieldRow(text(kFgName), 0, info, 0, 1);
    layouter.addDropDownRow(text(kFgLanguage), 0, {}, modes, 2, 1);
    layouter.addLegacyToggleRow(text(kFgEnableWlan), 0, {});
    layouter.addToggleRow(text(kFgShowPassword), {});
    layouter.addSpacer(12);
    layouter.addHeader(text(kFgNetwork));
    layouter.addButtonRow(text(kFgOptions), 0, {}, text(kFgSave));
    layouter.addText(text(kFgPolicy), true);
    layouter.end();
    host->addChild(layout);

    const testing_support::Pixels pixels = expectViewGolden(*host, kSize, c.scale, c.golden);
    // Nothing of either form reaches past its column.
    for (const UIFormView::Row& row : form->getRows()) {
        EXPECT_LE(row.x + row.width, 380 - 32 + 0.01f);
    }
    EXPECT_GT(form->getFormContentHeight(), 0);
    EXPECT_GT(layout->getContentSize().height, 0);
    (void)pixels;
}

INSTANTIATE_TEST_SUITE_P(Languages, FormGoldensTest,
                         ::testing::Values(FormGoldenCase{kReferenceLanguage, 1, "form_settings_en_1x"},
                                           FormGoldenCase{kReferenceLanguage, 2, "form_settings_en_2x"},
                                           FormGoldenCase{kLayoutTestLanguage, 1, "form_settings_long_1x"},
                                           FormGoldenCase{kLayoutTestLanguage, 2, "form_settings_long_2x"}));

} // namespace
} // namespace ui
