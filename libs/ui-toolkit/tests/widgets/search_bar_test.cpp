#include "support/text_field_fixture.h"
#include "ui/button.h"
#include "ui/search_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ui;

class RecordingDelegate final : public IUISearchBarDelegate {
public:
    void searchTextChanged(const utils::WString& text, bool committed) override {
        reports.emplace_back(std::u16string(text.c_str()), committed);
    }
    std::vector<std::pair<std::u16string, bool>> reports;
};

class SearchBar : public testing_support::TextFieldFixture {
protected:
    SearchBar() {
        bar = makeSharedView<UISearchBar>("search9-1#UISearchBar", math::vec2{0, 0}, UISize{300, 40});
        manager.root->addChild(bar);
        bar->setDelegate(&delegate);
    }
    std::shared_ptr<UISearchBar> bar;
    RecordingDelegate delegate;
};

TEST_F(SearchBar, BuildsAClearableFieldBesideTheGlyph) {
    UITextField& field = bar->textField();
    EXPECT_FLOAT_EQ(field.getPosition().x, 40);
    EXPECT_FLOAT_EQ(field.getSize().width, 260);
    EXPECT_NE(field.getClearButton(), nullptr);
    EXPECT_EQ(field.getRevealButton(), nullptr) << "not a password";
    EXPECT_EQ(std::u16string(field.getPlaceholder()), u"Search...");
}

TEST_F(SearchBar, UnhandledTypingFocusesTheFieldAndAppends) {
    bar->textField().setText(u"ab", false);
    EXPECT_TRUE(bar->onEvent(UIEvent::makeCharacter(UET_CharacterUnhandled, u'c')));
    EXPECT_TRUE(bar->textField().isFirstResponder());
    EXPECT_EQ(textOf(bar->textField()), u"abc");
    ASSERT_EQ(delegate.reports.size(), 1u);
    EXPECT_EQ(delegate.reports[0], std::make_pair(std::u16string(u"abc"), false));
    EXPECT_TRUE(bar->onEvent(UIEvent::makeKey(UET_KeyDownUnhandled, UIKeyCode::Backspace, 0)));
    EXPECT_EQ(textOf(bar->textField()), u"ab");
    EXPECT_FALSE(bar->onEvent(UIEvent::makeKey(UET_KeyDownUnhandled, UIKeyCode::Left, 0)));

    bar->setTypingCaptureDisabled(true);
    EXPECT_FALSE(bar->onEvent(UIEvent::makeCharacter(UET_CharacterUnhandled, u'x')));
}

TEST_F(SearchBar, EscapeReportsTheEmptyTextTwiceEnterCommits) {
    bar->textField().becomeFirstResponder();
    type(bar->textField(), u"cam");
    delegate.reports.clear();
    EXPECT_TRUE(key(bar->textField(), UIKeyCode::Enter));
    ASSERT_EQ(delegate.reports.size(), 1u);
    EXPECT_EQ(delegate.reports[0], std::make_pair(std::u16string(u"cam"), true));

    bar->textField().becomeFirstResponder();
    delegate.reports.clear();
    EXPECT_TRUE(key(bar->textField(), UIKeyCode::Escape));
    ASSERT_EQ(delegate.reports.size(), 2u);
    EXPECT_EQ(delegate.reports[0], std::make_pair(std::u16string(), false));
    EXPECT_EQ(delegate.reports[1], std::make_pair(std::u16string(), true));
    EXPECT_FALSE(bar->textField().isEditing());
}

TEST_F(SearchBar, WithoutADelegateNothingIsStored) {
    bar->setDelegate(nullptr);
    bar->textField().setText(u"abc", true);
    bar->setDelegate(&delegate);
    bar->notifyDelegate();
    ASSERT_EQ(delegate.reports.size(), 1u);
    EXPECT_EQ(delegate.reports[0], std::make_pair(std::u16string(), false));
}

} // namespace
