#include "support/text_field_fixture.h"
#include "sys/clock.h"
#include "ui/platform_metrics.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace ui;
using testing_support::TextFieldFixture;

using TextFieldButtons = TextFieldFixture;

TEST_F(TextFieldButtons, ClearButtonOnlyForPlainFields) {
    auto field = makeField(UITextField::Plain, 3);
    EXPECT_NE(field->getClearButton(), nullptr);
    EXPECT_EQ(field->getRevealButton(), nullptr);
    EXPECT_FLOAT_EQ(field->getPadding().right, 46);
    EXPECT_FLOAT_EQ(field->getPadding().left, 16);
    EXPECT_TRUE(field->getClearButton()->isHidden()) << "hidden while not editing";

    field->setText(u"abc", false);
    field->becomeFirstResponder();
    EXPECT_FALSE(field->getClearButton()->isHidden());
    changes = 0;
    click(*field->getClearButton());
    EXPECT_EQ(textOf(*field), u"");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(field->isFirstResponder());
}

TEST_F(TextFieldButtons, RevealButtonFollowsProgrammaticText) {
    auto field = makeField(UITextField::Masked, 2);
    ASSERT_NE(field->getRevealButton(), nullptr);
    EXPECT_FLOAT_EQ(field->getPadding().left, 46);
    EXPECT_FLOAT_EQ(field->getRevealButton()->getPosition().x, 18);

    field->setText(u"Secret1!", false);
    EXPECT_TRUE(field->getRevealButton()->isHidden()) << "a stored password cannot be revealed";
    EXPECT_FLOAT_EQ(field->getPadding().left, 16);
    EXPECT_EQ(field->getContentType(), UITextField::Masked);

    field->becomeFirstResponder();
    field->setSelection(1, -1);
    key(*field, UIKeyCode::Backspace);
    EXPECT_EQ(textOf(*field), u"S");
    EXPECT_FALSE(field->getRevealButton()->isHidden()) << "emptied to one unit, the button returns";
    EXPECT_FLOAT_EQ(field->getPadding().left, 46);

    type(*field, u"ecret");
    click(*field->getRevealButton());
    EXPECT_EQ(field->getContentType(), UITextField::Plain);
    click(*field->getRevealButton());
    EXPECT_EQ(field->getContentType(), UITextField::Masked);
}

using TextFieldEditing = TextFieldFixture;

TEST_F(TextFieldEditing, TypingKeysAndSelection) {
    auto field = makeField();
    field->becomeFirstResponder();
    type(*field, u"hello");
    EXPECT_EQ(textOf(*field), u"hello");
    EXPECT_EQ(changes, 5);
    EXPECT_TRUE(key(*field, UIKeyCode::Left));
    EXPECT_TRUE(key(*field, UIKeyCode::Left, kModifierShift));
    EXPECT_TRUE(key(*field, UIKeyCode::Left, kModifierShift));
    EXPECT_EQ(field->getSelectionStart(), 2);
    EXPECT_EQ(field->getSelectionEnd(), 4);
    type(*field, u"XY");
    EXPECT_EQ(textOf(*field), u"heXYo");
    EXPECT_TRUE(key(*field, UIKeyCode::Home));
    EXPECT_TRUE(key(*field, UIKeyCode::Delete));
    EXPECT_EQ(textOf(*field), u"eXYo");
    EXPECT_TRUE(key(*field, UIKeyCode::A, kModifierControl));
    EXPECT_EQ(field->getSelectionEnd() - field->getSelectionStart(), 4);
    EXPECT_TRUE(key(*field, UIKeyCode::Right));
    EXPECT_TRUE(key(*field, UIKeyCode::Left, kModifierShift));
    EXPECT_TRUE(key(*field, UIKeyCode::Left, kModifierShift));
    EXPECT_TRUE(key(*field, UIKeyCode::Right, kModifierShift));
    EXPECT_EQ(field->getSelectionStart(), 3) << "the caret end moves back towards the anchor";
    EXPECT_EQ(field->getSelectionEnd(), 4);
    EXPECT_FALSE(key(*field, UIKeyCode::A, kModifierControl | kModifierShift)) << "Ctrl only";
    EXPECT_FALSE(key(*field, UIKeyCode::Up));
    EXPECT_FALSE(key(*field, UIKeyCode::Tab));
    EXPECT_FALSE(field->onCharacter(UIEvent::makeCharacter(UET_Character, 13)));
}

TEST_F(TextFieldEditing, EnterAndEscapeEndEditingUnlessRefused) {
    auto field = makeField();
    field->becomeFirstResponder();
    type(*field, u"abc");
    EXPECT_FALSE(key(*field, UIKeyCode::Escape)) << "the key is left to the screen's cancel button";
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(textOf(*field), u"abc");

    bool shift = true;
    field->shouldReturn = [&shift](UITextField&, const UIEvent&, bool s) {
        shift = s;
        return false;
    };
    field->becomeFirstResponder();
    EXPECT_TRUE(key(*field, UIKeyCode::Enter));
    EXPECT_TRUE(field->isEditing()) << "shouldReturn refused";
    EXPECT_FALSE(shift);
}

TEST_F(TextFieldEditing, FocusSelectsAllUnlessPressedByPointer) {
    auto plain = makeField();
    plain->setText(u"abc", false);
    plain->becomeFirstResponder();
    EXPECT_EQ(plain->getSelectionStart(), 0);
    EXPECT_EQ(plain->getSelectionEnd(), 3);
    plain->resignFirstResponder();

    plain->onPointerDown(pointer(UET_PointerDown, UIPointerDevice::Mouse, 36, 20));
    plain->becomeFirstResponder();
    EXPECT_EQ(plain->getSelectionStart(), plain->getSelectionEnd()) << "a press places the caret instead";
    plain->resignFirstResponder();
    plain->onPointerUp(pointer(UET_PointerUp, UIPointerDevice::Mouse, 36, 20));

    auto masked = makeField(UITextField::Masked);
    masked->setText(u"abc", false);
    masked->onPointerDown(pointer(UET_PointerDown, UIPointerDevice::Mouse, 36, 20));
    masked->becomeFirstResponder();
    EXPECT_EQ(masked->getSelectionEnd() - masked->getSelectionStart(), 3) << "a password is always selected";
}

TEST_F(TextFieldEditing, EndingEditingTrimsWhitespaceSilently) {
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    };
    const Case cases[] = {{u"  a\tb  ", u"ab"}, {u" a b ", u"a b"}, {u"a b", u"a b"}, {u"\r\n", u""}};
    auto field = makeField();
    for (const Case& c : cases) {
        field->setText(c.text, false);
        field->becomeFirstResponder();
        changes = 0;
        field->resignFirstResponder();
        EXPECT_EQ(textOf(*field), c.expected);
        EXPECT_EQ(changes, 0) << "trimming does not notify";
    }
    auto password = makeField(UITextField::Masked);
    password->setText(u" pw ", false);
    password->becomeFirstResponder();
    password->resignFirstResponder();
    EXPECT_EQ(textOf(*password), u" pw ") << "passwords keep their spaces";
}

TEST_F(TextFieldEditing, CaretBlinksInTheSecondHalfOfEachPeriod) {
    const struct {
        std::uint64_t ms;
        std::uint32_t blink;
        bool visible;
    } cases[] = {{530, 530, false},  {531, 530, true},  {1059, 530, true}, {1060, 530, false},
                 {1590, 530, false}, {1591, 530, true}, {501, 0, true},    {500, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(UITextField::isCaretVisibleAt(c.ms, c.blink), c.visible)
            << c.ms << " ms, blink " << c.blink;
    }
}

TEST_F(TextFieldEditing, ScrollsToTheCaret) {
    // A text area of 200 points (W = 195) and a text of 304 points.
    auto field = makeField(UITextField::Plain, 0, {232, 40});
    EXPECT_FLOAT_EQ(field->getTextArea().right - field->getTextArea().left, 200);
    field->setText(std::u16string(38, u'm').c_str(), false);
    field->becomeFirstResponder();
    field->moveCaretToEnd();
    EXPECT_FLOAT_EQ(field->getScrollOffset(), 109);
    field->setSelection(0, 0);
    EXPECT_FLOAT_EQ(field->getScrollOffset(), 0);
    field->moveCaretToEnd();
    field->resignFirstResponder();
    EXPECT_FLOAT_EQ(field->getScrollOffset(), 0) << "ending editing scrolls back";
}

TEST_F(TextFieldEditing, MaximumLengthFlashesTheField) {
    auto field = makeField();
    field->setMaxLength(3);
    field->becomeFirstResponder();
    type(*field, u"abcd");
    EXPECT_EQ(textOf(*field), u"abc");
    EXPECT_FLOAT_EQ(field->getPulse(), 1);
}

TEST_F(TextFieldEditing, LayoutsMaskPasswordsAndTruncateIdleText) {
    auto field = makeField(UITextField::Masked);
    field->setText(u"pw", false);
    field->getCaretRect();
    EXPECT_FLOAT_EQ(field->getTextWidth(), 16) << "two bullets";

    auto plain = makeField();
    plain->setText(std::u16string(40, u'x').c_str(), false);
    plain->getCaretRect();
    EXPECT_FLOAT_EQ(plain->getTextWidth(), 168) << "idle text is cut at the text area";
    plain->becomeFirstResponder();
    plain->getCaretRect();
    EXPECT_FLOAT_EQ(plain->getTextWidth(), 320) << "editing lays out the whole text";
}

} // namespace

namespace {

using namespace ui;
using TextFieldDrawing = testing_support::TextFieldFixture;

bool sameColor(const testing_support::MonoTextContext::Drawing& d, const UIColor& c) {
    return d.color[0] == c.r && d.color[1] == c.g && d.color[2] == c.b && d.color[3] == c.a;
}

TEST_F(TextFieldDrawing, PlaceholderTitleTextAndSelection) {
    auto field = makeField();
    field->setPlaceholder(u"Name");
    field->setTitle(u"Title");
    field->setActiveColor({1, 0, 0, 1});
    testing_support::RecordingDrawContext context(&text);

    field->becomeFirstResponder();
    field->onDraw(context);
    const auto placeholders = text.drawingsOf(u"Name");
    ASSERT_EQ(placeholders.size(), 1u) << "an empty field shows its placeholder even while editing";
    EXPECT_TRUE(sameColor(placeholders[0], {1, 0, 0, 1})) << "in the active colour";
    EXPECT_FLOAT_EQ(placeholders[0].y, 5.2f + 8) << "shifted down by the title";
    EXPECT_EQ(text.drawingsOf(u"Title").size(), 1u);

    type(*field, u"abc");
    field->setSelection(1, 3);
    text.drawings.clear();
    context.calls.clear();
    field->onDraw(context);
    const auto texts = text.drawingsOf(u"abc");
    ASSERT_EQ(texts.size(), 2u) << "once plain, once clipped to the selection";
    EXPECT_FLOAT_EQ(texts[0].x, 16);
    EXPECT_TRUE(sameColor(texts[1], UITextField::getDefaultStyle().selectedTextColor));
    const auto highlight = std::find_if(context.calls.begin(), context.calls.end(),
                                        [](const auto& call) { return call.name == "fillRect"; });
    ASSERT_NE(highlight, context.calls.end());
    EXPECT_FLOAT_EQ(highlight->rect.left, 16 + 8);
    EXPECT_FLOAT_EQ(highlight->rect.right, 16 + 24);
}

// A field on the test's clock with "abc" typed, and whole frames drawn into a recording context (its bitmaps
// go before the context does).
class TextFieldCaret : public TextFieldDrawing {
protected:
    void TearDown() override { manager.root->releaseSurfaceCache(true); }

    std::shared_ptr<ui::UITextField> clockedField(std::uint64_t startMs) {
        ms_ = startMs;
        auto field = makeField();
        field->setClock(sys::TickClock{
            [](void* context) { return sys::millisecondsToTicks(*static_cast<std::uint64_t*>(context)); },
            &ms_});
        type(*field, u"abc");
        context_.prepareFrame(0, 400, 300, 1);
        return field;
    }
    // Draws a frame; true when it drew the caret.
    bool frame() {
        context_.calls.clear();
        manager.root->updateLayout(false);
        manager.root->updateSurfaceCaches(context_);
        manager.root->renderRoot(context_, {0, 0});
        return std::any_of(context_.calls.begin(), context_.calls.end(),
                           [](const auto& call) { return call.name == "drawLine"; });
    }

    std::uint64_t ms_ = 0;
    testing_support::RecordingDrawContext context_{&text};
};

// An editing field asks for a frame only when its caret blinks, not on every frame it is drawn in; it
// stops asking once editing ends.
TEST_F(TextFieldCaret, AnEditingFieldRedrawsForTheCaretsBlinkOnly) {
    auto field = clockedField(0);
    field->becomeFirstResponder();
    (void)frame();
    EXPECT_FALSE(field->needsDisplay(false)) << "drawn: nothing more to draw until the caret blinks";
    const auto blinked = [&] {
        for (const std::uint64_t end = ms_ + 2 * UIPlatformMetrics::caretBlinkTime(); ms_ < end;) {
            runLoop.update(16, ms_ += 16);
            if (field->needsDisplay(false)) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(blinked()) << "the caret's next phase asks for a frame";
    (void)frame();
    EXPECT_FALSE(field->needsDisplay(false));
    field->resignFirstResponder();
    (void)frame();
    runLoop.update(16, ms_ += 16);
    EXPECT_FALSE(field->needsDisplay(false)) << "a field that is not edited has no caret to blink";
}

// After the blink time-out without input the caret stays shown and the field leaves the run loop, so an
// idle window with a focused field draws nothing; a key starts the blinking again. The clock is the test's.
TEST_F(TextFieldCaret, TheCaretStopsBlinkingAfterTheTimeoutUntilTheNextKey) {
    auto field = clockedField(100000);
    struct Frames {
        int asked = 0;
        int shown = 0;
        int hidden = 0;
    };
    // Passes of 16 ms for `spanMs`, drawing a frame whenever the field asks for one.
    const auto run = [&](std::uint64_t spanMs) {
        Frames frames;
        for (const std::uint64_t end = ms_ + spanMs; ms_ < end;) {
            ms_ += 16;
            runLoop.update(16, ms_);
            if (field->needsDisplay(false)) {
                ++frames.asked;
                ++(frame() ? frames.shown : frames.hidden);
            }
        }
        return frames;
    };
    const std::size_t entriesAtRest = runLoop.entryCount();
    const std::uint64_t timeout = UIPlatformMetrics::caretBlinkTimeout();
    ASSERT_EQ(timeout, 10000u);

    field->becomeFirstResponder();
    (void)frame();
    const Frames blinking = run(timeout - 1000);
    EXPECT_GE(blinking.shown, 8) << "the caret blinks while the field is new to the focus";
    EXPECT_GE(blinking.hidden, 8);
    const Frames timingOut = run(1000 + 16);
    EXPECT_TRUE(frame()) << "after the time-out the caret stays shown";
    const Frames idle = run(60000);
    EXPECT_EQ(idle.asked, 0) << "no frame is asked for once the caret is shown for good";
    EXPECT_EQ(runLoop.entryCount(), entriesAtRest) << "the blink's callback has left the run loop";
    EXPECT_LE(timingOut.asked, 3);

    EXPECT_TRUE(key(*field, UIKeyCode::Left));
    (void)frame();
    EXPECT_EQ(runLoop.entryCount(), entriesAtRest + 1) << "a key puts the blink back on the run loop";
    const Frames again = run(timeout - 1000);
    EXPECT_GE(again.shown, 8) << "a key starts the blinking anew";
    EXPECT_GE(again.hidden, 8);
    (void)run(1000 + 16);
    EXPECT_EQ(run(60000).asked, 0) << "and it times out again";

    field->resignFirstResponder();
    field->becomeFirstResponder();
    (void)frame();
    EXPECT_GE(run(2000).hidden, 1) << "taking the focus again starts the blinking anew";
}

} // namespace
