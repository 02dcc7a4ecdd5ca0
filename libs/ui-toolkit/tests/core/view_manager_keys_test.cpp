// A screen worked with the keyboard alone, keys struck as the window strikes them (a key down, and the
// same key again as unhandled when no view took it): Tab through a text field, a card a screen marked as
// focusable, a table's rows and the buttons in reading order; Enter presses the default button, Escape
// the cancel button and closes the help overlay; Space and Enter act on the focused view.

#include "support/help_fixture.h"
#include "ui/button.h"
#include "ui/help_overlay.h"
#include "ui/table_view.h"
#include "ui/table_view_cell.h"
#include "ui/table_view_data_source.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

// A card as screens make them: it only says that it takes the focus and what a tap on it does.
class KeysCard final : public UIView {
public:
    KeysCard(math::vec2 position, UISize size, std::vector<std::string>* log)
        : UIView(position, size), log_(log) {
        setTakesKeyboardFocus(true);
    }
    bool onKeyboardActivate(const UIEvent&) override {
        log_->push_back("card");
        return true;
    }

private:
    std::vector<std::string>* log_;
};

// Three rows of 44 points that say which one was picked.
class KeysRows final : public IUITableViewDataSource, public IUITableViewDelegate {
public:
    explicit KeysRows(std::vector<std::string>* log) : log_(log) {}
    int numberOfRowsInSection(int) override { return 3; }
    float heightForRow(int) override { return 44; }
    RowMetrics rowMetrics(int) override { return {44.0f, 0.0f}; }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, int, bool) override {
        std::shared_ptr<UITableViewCell> cell = table.dequeueReusableCell(0);
        if (!cell) {
            cell = makeSharedView<UITableViewCell>("keysvm-1#UITableViewCell", math::vec2{0, 0},
                                                   UISize{300, 44}, UIRect{0, 0, 0, 0});
        }
        return cell;
    }
    void didSelectRow(int row) override { log_->push_back("row " + std::to_string(row)); }

private:
    std::vector<std::string>* log_;
};

class ViewManagerKeysTest : public testing_support::HelpFixture {
protected:
    void SetUp() override {
        HelpFixture::SetUp();
        // Reading order: the field, the card, the rows, then OK left of Cancel.
        field = makeSharedView<UITextField>("keysvm-2#UITextField", math::vec2{10, 10}, UISize{300, 40},
                                            UITextField::Plain, 0u);
        card = std::make_shared<KeysCard>(math::vec2{10, 70}, UISize{300, 80}, &log);
        table = makeSharedView<UITableView>("keysvm-3#UITableView", math::vec2{10, 170}, UISize{300, 132});
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        ok = makeSharedView<UIButton>("keysvm-4#UIButton", math::vec2{10, 320}, UISize{100, 40}, u"OK");
        cancel =
            makeSharedView<UIButton>("keysvm-5#UIButton", math::vec2{120, 320}, UISize{100, 40}, u"Cancel");
        ok->setKeyRole(UIView::KeyRole::Default);
        cancel->setKeyRole(UIView::KeyRole::Cancel);
        ok->onClicked = [this](UIButton*, const UIEvent&) { log.push_back("OK"); };
        cancel->onClicked = [this](UIButton*, const UIEvent&) { log.push_back("Cancel"); };
        for (const std::shared_ptr<UIView>& view : screen()) {
            content->addChild(view);
        }
        table->reloadData();
        root->updateLayout(false);
    }
    void TearDown() override {
        manager->resignFirstResponder(nullptr);
        for (const std::shared_ptr<UIView>& view : screen()) {
            view->removeFromParent(true);
        }
        UITextFieldSelectionHelper::destroyShared();
        HelpFixture::TearDown();
    }
    std::vector<std::shared_ptr<UIView>> screen() const { return {field, card, table, ok, cancel}; }

    // As the window strikes a key: again as unhandled when no view took it.
    void strike(UIKeyCode code, std::uint32_t modifiers = 0) {
        if (!send(UIEvent::makeKey(UET_KeyDown, code, modifiers))) {
            send(UIEvent::makeKey(UET_KeyDownUnhandled, code, modifiers));
        }
    }
    // The focused view by name.
    std::string focused() const {
        const UIView* f = manager->getFirstResponder();
        if (f == nullptr) {
            return "none";
        }
        if (f == field.get()) {
            return "field";
        }
        if (f == card.get()) {
            return "card";
        }
        if (f == ok.get()) {
            return "OK";
        }
        if (f == cancel.get()) {
            return "Cancel";
        }
        for (int r = 0; r < 3; ++r) {
            if (f == table->visibleCellForRow(r)) {
                return "row " + std::to_string(r);
            }
        }
        return "another view";
    }

    KeysRows rows{&log};
    std::shared_ptr<UITextField> field;
    std::shared_ptr<KeysCard> card;
    std::shared_ptr<UITableView> table;
    std::shared_ptr<UIButton> ok;
    std::shared_ptr<UIButton> cancel;
};

TEST_F(ViewManagerKeysTest, TabReachesEveryControlInReadingOrderAndShiftTabGoesBack) {
    const std::vector<std::string> order = {"field", "card", "row 0", "row 1", "row 2", "OK", "Cancel"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        strike(UIKeyCode::Tab);
        EXPECT_EQ(focused(), order[i]) << "Tab " << i + 1;
    }
    strike(UIKeyCode::Tab);
    EXPECT_EQ(focused(), "field") << "wraps to the first";
    for (std::size_t i = order.size(); i-- > 0;) {
        strike(UIKeyCode::Tab, kModifierShift);
        EXPECT_EQ(focused(), order[i]) << "Shift+Tab back to " << order[i];
    }
    EXPECT_TRUE(log.empty()) << "moving the focus presses nothing";
}

// Which view a key acts on, from a focus reached by Tab.
TEST_F(ViewManagerKeysTest, EnterEscapeAndSpaceActWhereThePersonIs) {
    struct Case {
        int tabs; // Tab strikes from no focus; 0 leaves nothing focused
        UIKeyCode key;
        bool okEnabled;
        std::vector<std::string> acted;
        std::string focusAfter;
    };
    const std::vector<Case> cases = {
        {1, UIKeyCode::Enter, true, {"OK"}, "none"},       // a field ends editing, the form's default
        {1, UIKeyCode::Escape, true, {"Cancel"}, "none"},  // … and its cancel button
        {2, UIKeyCode::Space, true, {"card"}, "card"},     // a marked card as a tap
        {2, UIKeyCode::Enter, true, {"card"}, "card"},     // not the default button over it
        {4, UIKeyCode::Space, true, {"row 1"}, "row 1"},   // a row picked as a tap picks it
        {7, UIKeyCode::Enter, true, {"Cancel"}, "Cancel"}, // the focused button, not the default
        {0, UIKeyCode::Enter, true, {"OK"}, "none"},       // nothing focused: the default
        {0, UIKeyCode::Enter, false, {}, "none"},          // a disabled default is not pressed
        {0, UIKeyCode::Escape, false, {"Cancel"}, "none"}, // nor does it stop the cancel button
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tabs << " tabs, key " << static_cast<int>(c.key));
        manager->resignFirstResponder(nullptr);
        table->deselectRow(kInvalidTableIndex, false, false);
        ok->setEnabled(c.okEnabled);
        for (int i = 0; i < c.tabs; ++i) {
            strike(UIKeyCode::Tab);
        }
        log.clear();
        strike(c.key);
        EXPECT_EQ(log, c.acted);
        EXPECT_EQ(focused(), c.focusAfter);
    }
}

// Text typed into the field stays when Enter ends its editing and presses the default button.
TEST_F(ViewManagerKeysTest, EnterInAFieldKeepsItsTextAndPressesTheDefaultOnce) {
    strike(UIKeyCode::Tab);
    ASSERT_TRUE(field->isEditing());
    for (char16_t unit : std::u16string(u"10.0.0.7")) {
        send(UIEvent::makeCharacter(UET_Character, unit));
    }
    strike(UIKeyCode::Enter);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(std::u16string(field->getText()), u"10.0.0.7");
    EXPECT_EQ(log, std::vector<std::string>{"OK"});
    // A field whose own hook answers for Enter keeps the key: the default is not pressed as well.
    field->shouldReturn = [this](UITextField&, const UIEvent&, bool) {
        log.push_back("hook");
        return true;
    };
    strike(UIKeyCode::Tab);
    log.clear();
    strike(UIKeyCode::Enter);
    EXPECT_EQ(log, std::vector<std::string>{"hook"});
}

// The help overlay, opened with Space on the focused help button, closes on Escape.
TEST_F(ViewManagerKeysTest, EscapeClosesTheHelpOverlayOpenedWithSpace) {
    manager->setHelpButtonVisible(true, nullptr);
    UIButton* help = manager->getHelpButton();
    ASSERT_NE(help, nullptr);
    root->updateLayout(false);
    ASSERT_TRUE(help->becomeFirstResponder());
    strike(UIKeyCode::Space);
    settleAnimations();
    UIHelpOverlay& overlay = *manager->getHelpOverlay();
    ASSERT_TRUE(overlay.isShown());
    strike(UIKeyCode::Escape);
    settleAnimations();
    EXPECT_FALSE(overlay.isShown());
    EXPECT_FALSE(manager->hasModalViewController());
    EXPECT_TRUE(log.empty()) << "the screen's Cancel under the overlay stays unpressed";
}

} // namespace
