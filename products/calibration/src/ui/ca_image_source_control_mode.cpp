#include "ui/ca_image_source_control_mode.h"

#include "data/ca_source_control.h"
#include "project/ca_project.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <cstdio>

namespace {

constexpr uint32_t kCaModeGlyphPlay = 77;

} // namespace

CaImageSourceTicket caModeSend(CaProject* project, const CaImageSourceCommand& command) {
    CaImageSource* source = getProjectImageSource(project);
    return source != nullptr ? sendImageSourceCommand(source, command) : CaImageSourceTicket{};
}

CaImageSourceTicket caModeSendValue(CaProject* project, uint32_t kind, uint32_t value) {
    CaImageSourceCommand command(kind);
    command.values.valueA = value;
    return caModeSend(project, command);
}

std::u16string caModeFormatDuration(uint64_t ticks) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(ticks / 5400000),
                  static_cast<unsigned>(ticks / 90000 % 60));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::shared_ptr<ui::UIView> caMakeModeStrip(const char* identifier, ui::TextId labelText, float* x,
                                            float* labelWidth) {
    using Mode = CaImageSourceControlMode;
    std::shared_ptr<ui::UIView> root =
        ui::makeSharedUIView(identifier, {0, 0}, {Mode::kStripWidth, Mode::kStripHeight});
    root->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    auto label = ui::makeSharedView<ui::UILabel>("image_1-1#UILabel", math::vec2{4, 0},
                                                 UISize{200, Mode::kStripHeight}, ui::localized(labelText));
    label->setTextColor(ui::shadeColor(kCaModeLightGrey, 4));
    label->setFont(ui::kFontBoldSmall, 0);
    label->setVerticalAlignment(2);
    label->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    const UIRect measured = label->measureContent(false, 0);
    const float width = measured.right - measured.left;
    label->setSize({width, Mode::kStripHeight});
    root->addChild(label);
    *labelWidth = width;
    *x = width + 8;
    return root;
}

void caStyleModeButton(ui::UIButton& button, ui::TextId hintText, int32_t fontStyle, const UIColor* tint) {
    ui::UIStyle::applyActionButtonStyle(&button, static_cast<int32_t>(ui::UIActionButtonKind::TextOnly),
                                        tint);
    button.setFont(fontStyle, 0, ui::kButtonStateAll);
    ui::UIHelpAnnotation hint;
    hint.title = ui::localized(hintText);
    button.setHelpAnnotation(hint);
}

std::shared_ptr<ui::UIButton> caMakeModeButton(const char* identifier, math::vec2 position, UISize size,
                                               const char16_t* glyph, ui::TextId hintText, int32_t fontStyle,
                                               const UIColor* tint) {
    auto button = ui::makeSharedView<ui::UIButton>(identifier, position, size, glyph);
    caStyleModeButton(*button, hintText, fontStyle, tint);
    return button;
}

std::shared_ptr<ui::UIButton> caMakeModePlayButton(const char* identifier, float x, ui::TextId hintText) {
    auto button = caMakeModeButton(identifier, {x, 0}, {40, 40}, ui::getIconGlyph(kCaModeGlyphPlay), hintText,
                                   ui::kFontSymbol24);
    button->setTextColor(kCaModeMagenta, ui::kButtonStatePressed);
    button->setBehavior(ui::UIButton::Behavior::ToggleSelectedState);
    return button;
}

void caPlaceModeStrip(ui::UIView& strip, ui::UIView& container, const UIRect& bounds) {
    strip.setAutoresizingMask(ui::kResizeStretch);
    strip.setPosition({bounds.left, bounds.top});
    strip.setSize({bounds.right - bounds.left, bounds.bottom - bounds.top});
    container.addChild(strip.shared_from_this());
}

CaImageSourceControlModeSnapshot::CaImageSourceControlModeSnapshot(CaSourceControl* sourceControl,
                                                                   const CaSourceControlViewContext& context)
    : sourceControl_(sourceControl), context_(context) {
    float x = 0;
    float width = 0;
    root_ = caMakeModeStrip("image_1-5#UIView", ui::TextId::Snapshot, &x, &width);
    const UIColor tint = kCaModeMagenta;
    auto remove = caMakeModeButton("image_1-6#UIButton", {width + 10, 2}, {36, 36}, kCaModeDeleteGlyph,
                                   ui::TextId::DeleteSnapshot, 12, &tint);
    remove->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    remove->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (sourceControl_ != nullptr) {
            sourceControl_->deleteSelectedSnapshot();
        }
    };
    root_->addChild(remove);
}

void CaImageSourceControlModeSnapshot::activate(ui::UIView& container, const UIRect& bounds) {
    caPlaceModeStrip(*root_, container, bounds);
}

void CaImageSourceControlModeSnapshot::deactivate() {
    root_->removeFromParent(true);
}
