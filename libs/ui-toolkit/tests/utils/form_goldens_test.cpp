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

struct FormGoldenCase {
    int language;
    float scale;
    const char* golden;
};

class FormGoldensTest : public testing_support::WidgetViewGoldenTest,
                        public ::testing::WithParamInterface<FormGoldenCase> {
protected:
    const char16_t* text(TextId id) const { return localized(id, GetParam().language); }
};

TEST_P(FormGoldensTest, SettingsFormWithEveryRowKind) {
    const FormGoldenCase& c = GetParam();
    testing_support::FakeViewManager manager;
    constexpr UISize kSize{760, 900};
    auto host = makeSharedUIView("formgo9-1#UIView", {0, 0}, kSize);
    host->setBackgroundColor({1, 1, 1, 1});

    auto form =
        makeSharedView<UIFormView>("formgo9-2#UIFormView", math::vec2{0, 0}, UISize{380, kSize.height});
    form->addSectionTitle(text(TextId::General));
    form->addDescription(text(TextId::ChangeProjectSettingsLikeName), nullptr);
    form->addTextField(text(TextId::Name), u"Camera 12", 0);
    PasswordPolicyCheck password = form->addPasswordField(text(TextId::PasswordDialogField), u"abc");
    password.messageLabel->setText(text(TextId::PasswordDoesNotFulfillPolicy));
    const char16_t* modes[] = {text(TextId::Automatic), text(TextId::Manual)};
    form->addDropDownList(text(TextId::Language), modes, 2, 0);
    form->addCheckbox(text(TextId::ShowPassword));
    form->addToggle(text(TextId::EnableWlan));
    form->addSeparator(8, 8);
    form->addSectionTitle(text(TextId::Network));
    form->addLabel(text(TextId::IpAddressInput), 0);
    form->addCallout(0)->setText(text(TextId::PasswordDoesNotFulfillPolicy));
    form->addSpacing(10);
    form->addButton(text(TextId::Save));
    host->addChild(form);

    UIFormLayouter layouter(CL_Left);
    auto layout = layouter.begin({380, 0}, {380, kSize.height}, UIRect{10, 10, 10, 10}, 0.382f, 0);
    layouter.addHeader(text(TextId::General));
    layouter.addText(text(TextId::ChangeProjectSettingsLikeName), false);
    UIFormRowInfo info;
    info.infoText = text(TextId::Description);
    info.help.title = text(TextId::Name);
    layouter.addTextFieldRow(text(TextId::Name), 0, info, 0, 1);
    layouter.addDropDownRow(text(TextId::Language), 0, {}, modes, 2, 1);
    layouter.addLegacyToggleRow(text(TextId::EnableWlan), 0, {});
    layouter.addToggleRow(text(TextId::ShowPassword), {});
    layouter.addSpacer(12);
    layouter.addHeader(text(TextId::Network));
    layouter.addButtonRow(text(TextId::Options), 0, {}, text(TextId::Save));
    layouter.addText(text(TextId::PasswordDoesNotFulfillPolicy), true);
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
