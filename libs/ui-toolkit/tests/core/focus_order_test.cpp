// The order Tab moves the focus in, on a screen as the configuration screens build it: a column with a
// search field and a button at its foot beside a form that scrolls (a row of a field and its button, more
// fields than fit, a button last), and the form's save and revert buttons under it. Tab walks each container
// whole in reading order wherever the form is scrolled to, then goes on to the next container, and Shift+Tab
// walks back the same way.

#include "support/help_fixture.h"
#include "ui/button.h"
#include "ui/form_view.h"
#include "ui/scroll_view.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ui;

// More fields than the form shows at once.
constexpr int kFocusOrderFormFields = 8;

class FocusOrderTest : public testing_support::HelpFixture {
protected:
    void SetUp() override {
        HelpFixture::SetUp();
        column = makeSharedUIView("focord-1#UIView", {0, 0}, {300, 800});
        add("search", column,
            makeSharedView<UITextField>("focord-2#UITextField", math::vec2{10, 10}, UISize{280, 40},
                                        UITextField::Plain, 0u));
        add("add", column,
            makeSharedView<UIButton>("focord-3#UIButton", math::vec2{10, 740}, UISize{40, 40}, u"+"));
        content->addChild(column);

        form = makeSharedView<UIFormView>("focord-4#UIFormView", math::vec2{320, 0}, UISize{600, 400});
        form->setItemWidth(300);
        content->addChild(form);
        form->beginRowComposition(2);
        named("MAC", form->addTextField(u"MAC", u"", 0));
        named("Discover", form->addButton(u"Discover"));
        form->endRowComposition();
        for (int i = 0; i < kFocusOrderFormFields; ++i) {
            named("field " + std::to_string(i), form->addTextField(u"Field", u"", 0));
        }
        named("Sync now", form->addButton(u"Sync now"));

        add("save", content,
            makeSharedView<UIButton>("focord-5#UIButton", math::vec2{700, 420}, UISize{100, 48}, u"OK"));
        add("revert", content,
            makeSharedView<UIButton>("focord-6#UIButton", math::vec2{810, 420}, UISize{100, 48}, u"X"));
        settle();
    }
    void TearDown() override {
        manager->resignFirstResponder(nullptr);
        for (const std::shared_ptr<UIView>& view : {column, std::static_pointer_cast<UIView>(form)}) {
            view->removeFromParent(true);
        }
        for (auto& [name, view] : views) {
            view->removeFromParent(true);
        }
        UITextFieldSelectionHelper::destroyShared();
        HelpFixture::TearDown();
    }

    void named(const std::string& name, const std::shared_ptr<UIView>& view) {
        views.emplace_back(name, view);
    }
    void add(const std::string& name, const std::shared_ptr<UIView>& parent,
             const std::shared_ptr<UIView>& view) {
        parent->addChild(view);
        named(name, view);
    }
    // Layout passes and animations (the form scrolling to the focused control) to their end.
    void settle() {
        root->updateLayout(false);
        runFor(1000);
        settleAnimations();
    }
    // As the window strikes a key (again as unhandled when no view took it), and as a person waits for the
    // screen to follow.
    void strike(bool backwards) {
        const std::uint32_t modifiers = backwards ? kModifierShift : 0;
        if (!send(UIEvent::makeKey(UET_KeyDown, UIKeyCode::Tab, modifiers))) {
            send(UIEvent::makeKey(UET_KeyDownUnhandled, UIKeyCode::Tab, modifiers));
        }
        settle();
    }
    std::string focused() const {
        const UIView* focus = manager->getFirstResponder();
        for (const auto& [name, view] : views) {
            if (view.get() == focus) {
                return name;
            }
        }
        return focus == nullptr ? "none" : "another view";
    }
    std::vector<std::string> walk(bool backwards, std::size_t strikes) {
        std::vector<std::string> seen;
        for (std::size_t i = 0; i < strikes; ++i) {
            strike(backwards);
            seen.push_back(focused());
        }
        return seen;
    }

    std::shared_ptr<UIView> column;
    std::shared_ptr<UIFormView> form;
    std::vector<std::pair<std::string, std::shared_ptr<UIView>>> views;
};

TEST_F(FocusOrderTest, TabWalksAScrolledFormWholeThenLeavesItAndShiftTabComesBack) {
    std::vector<std::string> order = {"search", "add", "MAC", "Discover"};
    for (int i = 0; i < kFocusOrderFormFields; ++i) {
        order.push_back("field " + std::to_string(i));
    }
    for (const char* last : {"Sync now", "save", "revert"}) {
        order.emplace_back(last);
    }
    // The person scrolled the form to its end before striking Tab: its first rows lie above the window.
    form->setContentOffset({0, -10000}, false, true);
    settle();
    ASSERT_LT(views[2].second->getWindowFrame().top, 0) << "the form's first row is scrolled away";

    // Twice round: the window's first control follows its last, not the form's first.
    std::vector<std::string> twice = order;
    twice.insert(twice.end(), order.begin(), order.end());
    EXPECT_EQ(walk(false, twice.size()), twice);

    // From "revert" backwards: each control before it, the form's whole, then round to "revert" again.
    std::vector<std::string> back(order.rbegin() + 1, order.rend());
    back.emplace_back("revert");
    EXPECT_EQ(walk(true, back.size()), back);
}

// Shift+Tab goes back along an explicit chain even where it jumps over a view in reading order, and a view
// in the order that declines the focus is passed over rather than left holding the key.
TEST_F(FocusOrderTest, ShiftTabFollowsTheChainBackAndADecliningViewIsPassedOver) {
    const char* names[] = {"first", "between", "last", "declining", "taking"};
    std::vector<std::shared_ptr<testing_support::ProbeView>> probes;
    for (int i = 0; i < 5; ++i) {
        probes.push_back(addProbe(*content, 330, 500 + 60 * static_cast<float>(i), 100, 40, names[i]));
        probes.back()->takesKeys = false;
        named(names[i], probes.back());
    }
    probes[0]->setNextFirstResponder(probes[2]); // first -> last, over "between"
    for (int i : {1, 3, 4}) {
        probes[static_cast<std::size_t>(i)]->setSelfAsNextResponder();
    }
    probes[3]->acceptsFocus = false;
    settle();

    ASSERT_TRUE(manager->setFirstResponder(probes[2]));
    strike(true);
    EXPECT_EQ(focused(), "first") << "back along the chain";
    strike(false);
    EXPECT_EQ(focused(), "last");
    strike(false);
    EXPECT_EQ(focused(), "taking") << "past the declining view";
    EXPECT_FALSE(manager->isCaptureOnly());
}

} // namespace
