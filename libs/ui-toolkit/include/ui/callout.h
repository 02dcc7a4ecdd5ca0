#pragma once
// An inline message box: a tinted rectangle with a status glyph at the top left and a wrapped message beside
// it, in one of four kinds (success, warning, error, information) that set the glyph, the text colour and
// the tint. Screens size it through getPreferredSize.
//
// Thread: main thread only.

#include "ui/label.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>

namespace ui {

class UICallout : public UIView {
public:
    enum Kind : int32_t { kSuccess = 0, kWarning = 1, kError = 2, kInformation = 3 };
    // The message never wraps wider than this less the glyph column.
    static constexpr float kMaxWidth = 562;
    static constexpr float kTextX = 44;

    explicit UICallout(int32_t kind);
    ~UICallout() override;

    void setKind(int32_t kind);
    int32_t getKind() const { return kind_; }
    void setText(const char16_t* text);
    // The height the message needs at this width (0 for an empty message or a hidden callout).
    UIRect getPreferredSize(float width) const;

    const std::shared_ptr<UILabel>& getIconLabel() const { return iconLabel_; }
    const std::shared_ptr<UILabel>& getTextLabel() const { return textLabel_; }

private:
    void applyKind();

    std::shared_ptr<UILabel> iconLabel_;
    std::shared_ptr<UILabel> textLabel_;
    int32_t kind_;
};

} // namespace ui
