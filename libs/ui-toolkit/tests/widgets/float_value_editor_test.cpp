#include "support/text_field_fixture.h"
#include "ui/float_value_editor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ui;

class FloatValueEditor : public testing_support::TextFieldFixture {
protected:
    std::shared_ptr<UIFloatValueEditor> makeEditor(std::int32_t scale) {
        auto editor = makeSharedView<UIFloatValueEditor>("floatv9-1#UIFloatValueEditor", math::vec2{0, 0},
                                                         UISize{200, 40}, scale);
        manager.root->addChild(editor);
        editor->valueChanged = [this](UIFloatValueEditor&, float v) { reported.push_back(v); };
        return editor;
    }
    std::vector<float> reported;
};

TEST_F(FloatValueEditor, QuantisesToTheScale) {
    auto editor = makeEditor(100);
    EXPECT_EQ(editor->getPrecision(), 2);
    EXPECT_FLOAT_EQ(editor->getStep(), 0.01f);
    EXPECT_EQ(textOf(*editor), u"0.00");
    EXPECT_TRUE(editor->setValue(1.239f, false));
    EXPECT_EQ(textOf(*editor), u"1.23");
    EXPECT_FLOAT_EQ(editor->getValue(), 1.23f);
    EXPECT_FALSE(editor->setValue(1.234f, false)) << "less than one hundredth away";
    EXPECT_TRUE(reported.empty()) << "no notification asked for";

    EXPECT_EQ(makeEditor(1)->getPrecision(), 0);
    EXPECT_EQ(makeEditor(1000)->getPrecision(), 3);
}

TEST_F(FloatValueEditor, TypedNumbersAcceptCommaAndAreRewrittenAtTheEnd) {
    auto editor = makeEditor(10);
    editor->becomeFirstResponder();
    type(*editor, u"12,5");
    EXPECT_FLOAT_EQ(editor->getValue(), 12.5f);
    ASSERT_FALSE(reported.empty());
    EXPECT_FLOAT_EQ(reported.back(), 12.5f);
    EXPECT_EQ(textOf(*editor), u"12,5");
    EXPECT_TRUE(key(*editor, UIKeyCode::Enter));
    EXPECT_EQ(textOf(*editor), u"12.5");

    auto cleared = makeEditor(100);
    cleared->becomeFirstResponder();
    key(*cleared, UIKeyCode::Backspace);
    EXPECT_EQ(textOf(*cleared), u"");
    cleared->resignFirstResponder();
    EXPECT_EQ(textOf(*cleared), u"0.00") << "an emptied editor shows its value again";
}

TEST_F(FloatValueEditor, UndoAndRedoStepThroughRecordedValues) {
    auto editor = makeEditor(100);
    editor->becomeFirstResponder();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(key(*editor, UIKeyCode::Up));
    }
    EXPECT_FLOAT_EQ(editor->getValue(), 0.03f);
    const float undone[] = {0.02f, 0.01f, 0.0f};
    for (float expected : undone) {
        EXPECT_TRUE(editor->onCharacter(UIEvent::makeCharacter(UET_Character, u'z')));
        EXPECT_FLOAT_EQ(editor->getValue(), expected);
    }
    reported.clear();
    editor->onCharacter(UIEvent::makeCharacter(UET_Character, u'z'));
    EXPECT_FLOAT_EQ(editor->getValue(), 0.0f);
    EXPECT_TRUE(reported.empty()) << "nothing older than the constructor's value";
    editor->onCharacter(UIEvent::makeCharacter(UET_Character, u'y'));
    EXPECT_FLOAT_EQ(editor->getValue(), 0.01f);
    editor->onCharacter(UIEvent::makeCharacter(UET_Character, u'y'));
    editor->onCharacter(UIEvent::makeCharacter(UET_Character, u'y'));
    editor->onCharacter(UIEvent::makeCharacter(UET_Character, u'y'));
    EXPECT_FLOAT_EQ(editor->getValue(), 0.03f) << "redo stops at the newest value";
    EXPECT_TRUE(key(*editor, UIKeyCode::Down));
    EXPECT_FLOAT_EQ(editor->getValue(), 0.02f);
}

TEST_F(FloatValueEditor, HistoryKeepsFifteenSteps) {
    auto editor = makeEditor(1);
    editor->becomeFirstResponder();
    for (int i = 0; i < 20; ++i) {
        key(*editor, UIKeyCode::Up);
    }
    for (int i = 0; i < 30; ++i) {
        editor->onCharacter(UIEvent::makeCharacter(UET_Character, u'z'));
    }
    EXPECT_FLOAT_EQ(editor->getValue(), 5.0f) << "20 steps, of which the last 15 can be undone";
}

// Values whose scaled form does not fit 32 bits are refused with a pulse, and typed places beyond the
// scale are dropped visibly; a decimal text is not cut by its binary form.
TEST_F(FloatValueEditor, NeitherOverflowsNorTruncatesSilently) {
    auto editor = makeEditor(100);
    EXPECT_FALSE(editor->setValue(3e7f, true));
    EXPECT_FLOAT_EQ(editor->getPulse(), 1);
    EXPECT_FLOAT_EQ(editor->getValue(), 0);

    auto typed = makeEditor(100);
    typed->becomeFirstResponder();
    type(*typed, u"0.29");
    EXPECT_FLOAT_EQ(typed->getValue(), 0.29f);
    EXPECT_FLOAT_EQ(typed->getPulse(), 0);
    type(*typed, u"9");
    EXPECT_FLOAT_EQ(typed->getValue(), 0.29f);
    EXPECT_FLOAT_EQ(typed->getPulse(), 1) << "the third place is dropped visibly";
    typed->setText(u"99999999999", true);
    EXPECT_FLOAT_EQ(typed->getValue(), 0.29f) << "too large for the scale: refused";
    typed->resignFirstResponder();
    EXPECT_EQ(textOf(*typed), u"0.29");
}

TEST_F(FloatValueEditor, SecondaryButtonDragSteps) {
    auto editor = makeEditor(10);
    std::vector<float> changing;
    editor->valueChanging = [&changing](UIFloatValueEditor&, float v) { changing.push_back(v); };
    const auto drag = [](EventType type, float x) {
        return pointer(type, UIPointerDevice::Mouse, x, 20, 1, kPointerButtonSecondary);
    };
    EXPECT_TRUE(editor->onPointerDown(drag(UET_PointerDown, 50)));
    EXPECT_TRUE(editor->isFirstResponder());
    editor->onPointerMove(drag(UET_PointerMove, 54));
    EXPECT_TRUE(changing.empty()) << "within 5 points";
    editor->onPointerMove(drag(UET_PointerMove, 60));
    editor->onPointerMove(drag(UET_PointerMove, 70));
    editor->onPointerMove(drag(UET_PointerMove, 62));
    ASSERT_EQ(changing.size(), 3u);
    EXPECT_FLOAT_EQ(editor->getValue(), 0.1f);
    EXPECT_TRUE(reported.empty()) << "valueChanging stands in for valueChanged while dragging";
    editor->onPointerUp(drag(UET_PointerUp, 62));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_FLOAT_EQ(reported[0], 0.1f);
    editor->onCharacter(UIEvent::makeCharacter(UET_Character, u'z'));
    EXPECT_FLOAT_EQ(editor->getValue(), 0.2f) << "each drag step was recorded";
}

} // namespace
