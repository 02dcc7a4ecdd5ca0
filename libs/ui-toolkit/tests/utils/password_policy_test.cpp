#include "ui/password_policy.h"

#include "support/fake_view_manager.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ui;

struct PolicyCase {
    const char16_t* password;
    std::uint32_t bits;
    const char* fault;
};

TEST(PasswordPolicy, ViolationBits) {
    const PolicyCase cases[] = {
        {u"", kPasswordTooShort, "an empty password is too short"},
        {u"Abcdef1!", 0, "upper, five lower, digit and special satisfy the policy"},
        {u"abcdef1!", kPasswordNoUpperCase, "no upper-case letter"},
        {u"ABCDEF1!", kPasswordNoLowerCase, "no lower-case letter"},
        {u"Abcdefg!", kPasswordNoDigit, "no digit"},
        {u"Abcdefg1", kPasswordNoSpecial, "no special character"},
        {u"Abc1!", kPasswordTooShort, "five characters are too short"},
        {u"Abc def1!", kPasswordInvalidCharacter, "a space is invalid"},
        {u"Abcdef1!\u00e9", kPasswordNotAscii, "non-ASCII gives bit 2 alone"},
        {u"\u00e9", kPasswordNotAscii, "non-ASCII wins over too short and missing classes"},
        {u"Ab1~\\|_^;,.=-+*][}{)(%$#\"?!", 0, "every special character counts"},
        {u"Abcdef1@", kPasswordNoSpecial | kPasswordInvalidCharacter, "@ is not one of the 24"},
    };
    for (const PolicyCase& c : cases) {
        EXPECT_EQ(checkPasswordPolicy(c.password, nullptr, kPasswordFieldSize), c.bits) << c.fault;
    }
}

TEST(PasswordPolicy, CopiesValidPasswordsOnly) {
    char out[kPasswordFieldSize];
    std::fill(std::begin(out), std::end(out), 'x');
    EXPECT_EQ(checkPasswordPolicy(u"Abcdef1!", out, kPasswordFieldSize), 0u);
    EXPECT_STREQ(out, "Abcdef1!");
    EXPECT_NE(checkPasswordPolicy(u"abcdef1!", out, kPasswordFieldSize), 0u);
    EXPECT_STREQ(out, "");
    // A buffer smaller than a password field receives only the terminator.
    char small[8] = "xxxxxxx";
    EXPECT_EQ(checkPasswordPolicy(u"Abcdef1!", small, 8), 0u);
    EXPECT_STREQ(small, "");
}

// A password longer than the 43 characters a device record holds is refused rather than stored cut.
TEST(PasswordPolicy, RefusesPasswordsLongerThanTheField) {
    const std::u16string fits = u"Abcdef1!" + std::u16string(35, u'x');
    const std::u16string tooLong = fits + u"y";
    char out[kPasswordFieldSize] = "stale";
    EXPECT_EQ(checkPasswordPolicy(fits.c_str(), out, kPasswordFieldSize), 0u);
    EXPECT_EQ(std::string(out).size(), 43u);
    EXPECT_EQ(checkPasswordPolicy(tooLong.c_str(), out, kPasswordFieldSize), kPasswordTooLong);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(std::u16string(getPasswordPolicyMessage(kPasswordTooLong)),
              std::u16string(ui::localized(ui::TextId::Text8To43CharactersLong)));
}

TEST(PasswordPolicy, MessageOfTheFirstViolation) {
    EXPECT_EQ(getPasswordPolicyMessage(0), nullptr);
    EXPECT_EQ(getPasswordPolicyMessage(kPasswordTooShort | kPasswordInvalidCharacter),
              std::u16string(ui::localized(ui::TextId::PasswordContainsLeastOneInvalid)));
    EXPECT_EQ(getPasswordPolicyMessage(kPasswordNotAscii),
              std::u16string(ui::localized(ui::TextId::PasswordContainsLeastOneInvalid)));
    EXPECT_EQ(getPasswordPolicyMessage(kPasswordTooShort | kPasswordNoDigit),
              std::u16string(ui::localized(ui::TextId::PasswordIsTooShort)));
    EXPECT_EQ(getPasswordPolicyMessage(kPasswordNoDigit | kPasswordNoLowerCase),
              std::u16string(ui::localized(ui::TextId::DigitMissing)));
    EXPECT_EQ(getPasswordPolicyMessage(kPasswordNoLowerCase | kPasswordNoUpperCase),
              std::u16string(ui::localized(ui::TextId::LowerCaseLetterMissing)));
    EXPECT_EQ(getPasswordPolicyMessage(kPasswordNoUpperCase | kPasswordNoSpecial),
              std::u16string(ui::localized(ui::TextId::UpperCaseLetterMissing)));
    EXPECT_EQ(getPasswordPolicyMessage(kPasswordNoSpecial),
              std::u16string(ui::localized(ui::TextId::SpecialCharacterMissing)));
}

TEST(PasswordPolicyCheck, ValidatesTheFieldAndShowsTheMessage) {
    testing_support::FakeViewManager manager;
    auto form = makeSharedUIView("passwo0-1#UIView", {0, 0}, {300, 200});
    PasswordPolicyCheck check;
    check.formView = form;
    check.textField =
        std::make_shared<UITextField>(math::vec2{0, 0}, UISize{200, 40}, UITextField::Masked, 0);
    check.messageLabel = std::make_shared<UILabel>(math::vec2{0, 40}, UISize{200, 20}, u"unset");
    const auto message = [&check] { return std::u16string(check.messageLabel->getText().c_str()); };

    EXPECT_TRUE(check.isEmpty());
    EXPECT_FALSE(check.validate(false)) << "an empty field is not valid";
    EXPECT_EQ(message(), u"") << "but shows no message";
    EXPECT_TRUE(check.validate(true));

    check.textField->setText(u"abc", false);
    EXPECT_FALSE(check.validate(false));
    EXPECT_EQ(message(), std::u16string(ui::localized(ui::TextId::PasswordIsTooShort)));
    EXPECT_TRUE(check.validate(true));
    EXPECT_EQ(message(), std::u16string(ui::localized(ui::TextId::PasswordDoesNotFulfillPolicy)));
    EXPECT_TRUE(form->needsLayout() || form->subtreeNeedsLayout());

    check.textField->setText(u"Abcdef1!", false);
    EXPECT_TRUE(check.validate(false));
    EXPECT_EQ(message(), u"");

    check.textField->setText((u"Abcdef1!" + std::u16string(40, u'x')).c_str(), false);
    EXPECT_FALSE(check.validate(true)) << "a too long password is refused even by the generic check";
    EXPECT_EQ(message(), std::u16string(ui::localized(ui::TextId::Text8To43CharactersLong)));
}

} // namespace
