#include "support/text_field_fixture.h"
#include "ui/text_services.h"
#include "widgets/tsf_text_storage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ui;

// The platform's text input as the manager drives it.
class RecordingPlatform final : public ITextInputPlatform {
public:
    void startTextInput() override { ++starts; }
    void stopTextInput() override { ++stops; }
    void setTextInputRect(const UIScreenRect& rect) override { rects.push_back(rect); }
    void setInputScope(std::int32_t scope) override { scopes.push_back(scope); }

    int starts = 0;
    int stops = 0;
    std::vector<UIScreenRect> rects;
    std::vector<std::int32_t> scopes;
};

class TextServices : public testing_support::TextFieldFixture {
protected:
    TextServices() {
        TSFManager::getInstance().initialize(&platform);
        TSFManager::getInstance().activate();
    }
    ~TextServices() override { TSFManager::getInstance().release(); }

    static const TSFTextStorage& storageOf(UITextField& field) {
        return dynamic_cast<const TSFTextStorage&>(field.storage());
    }

    RecordingPlatform platform;
};

TEST_F(TextServices, FocusFollowsEditing) {
    auto field = makeField(UITextField::Masked);
    field->becomeFirstResponder();
    EXPECT_EQ(platform.starts, 1);
    ASSERT_FALSE(platform.scopes.empty());
    EXPECT_EQ(platform.scopes.back(), 31) << "password input scope";
    EXPECT_FALSE(platform.rects.empty()) << "the candidate window is placed at the caret";
    field->resignFirstResponder();
    EXPECT_EQ(platform.stops, 1);
    EXPECT_EQ(TSFManager::getInstance().getFocus(), nullptr);
    EXPECT_FALSE(TSFManager::getInstance().onCommit(u"x", 1)) << "nothing has the focus";
}

TEST_F(TextServices, CompositionThenCommit) {
    auto field = makeField();
    field->setText(u"ab", false);
    field->becomeFirstResponder();
    field->setSelection(1, 1);
    TSFManager& manager = TSFManager::getInstance();
    changes = 0;

    manager.onComposition(u"xyz", 3, 1, 2);
    EXPECT_EQ(textOf(*field), u"axyzb") << "the pre-edit text stands in the document";
    EXPECT_EQ(field->getSelectionStart(), 2) << "the input method's target is selected";
    EXPECT_EQ(field->getSelectionEnd(), 4);
    EXPECT_GE(changes, 1);
    const auto& attributes = storageOf(*field).displayAttributes();
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes[0].start, 1);
    EXPECT_EQ(attributes[0].end, 4);
    EXPECT_EQ(attributes[0].attribute.kind, UITextDisplayAttribute::Input);
    EXPECT_EQ(attributes[1].start, 2);
    EXPECT_EQ(attributes[1].attribute.kind, UITextDisplayAttribute::TargetConverted);
    EXPECT_TRUE(manager.hasComposition());

    manager.onComposition(u"xy", 2, 99, 5);
    EXPECT_EQ(textOf(*field), u"axyb") << "the composition is replaced, not added to";
    EXPECT_EQ(field->getSelectionStart(), 3) << "a cursor beyond the composition is clamped into it";
    EXPECT_EQ(field->getSelectionEnd(), 3);

    EXPECT_TRUE(manager.onCommit(u"\u4f60", 1));
    EXPECT_EQ(textOf(*field), u"a\u4f60b");
    EXPECT_EQ(field->getCaretPosition(), 2);
    EXPECT_FALSE(manager.hasComposition());
    EXPECT_EQ(storageOf(*field).displayAttributes().size(), 0u);
}

TEST_F(TextServices, EmptyCompositionCancelsAndEndingEditingKeepsText) {
    auto field = makeField();
    field->becomeFirstResponder();
    TSFManager& manager = TSFManager::getInstance();
    manager.onComposition(u"ka", 2, 2, 0);
    manager.onComposition(u"", 0, 0, 0);
    EXPECT_EQ(textOf(*field), u"");
    EXPECT_FALSE(manager.hasComposition());

    manager.onComposition(u"ka", 2, 2, 0);
    field->resignFirstResponder();
    EXPECT_EQ(textOf(*field), u"ka") << "an unfinished composition stays as typed";
    EXPECT_EQ(storageOf(*field).displayAttributes().size(), 0u);
}

TEST_F(TextServices, CompositionRespectsTheMaximumLength) {
    auto field = makeField();
    field->setMaxLength(3);
    field->becomeFirstResponder();
    TSFManager::getInstance().onComposition(u"abcdef", 6, 6, 0);
    TSFManager::getInstance().onCommit(u"abcdef", 6);
    EXPECT_EQ(textOf(*field), u"abc");
    EXPECT_LE(field->getCaretPosition(), 3);
}

} // namespace
