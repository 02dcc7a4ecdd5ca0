#pragma once
// The keyboard view of the on-screen keyboard: four rows of keys (letters with a shift key, digits and
// punctuation on the top row, backspace, space and enter). A tap on a key sends it to the view manager's
// first responder: letters, digits and space as character events, backspace and enter as key-down events.
//
// Thread: main thread only.

#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <memory>

namespace ui {

class UIOnScreenKeyboardView final : public UIView {
public:
    static constexpr float kKeyboardHeight = 216;

    UIOnScreenKeyboardView(math::vec2 position, UISize size);

    // The key with this title ("a", "Shift", "Space", "Backspace", "Enter"), null when there is none.
    UIButton* findKey(const char16_t* title) const;
    // The key under a window point, empty when there is none.
    std::shared_ptr<UIButton> keyAt(math::vec2 windowPoint) const;
    bool isShifted() const { return shifted_; }

    void onLayout(const UILayoutRecord& record) override;
    void onDraw(UIDrawContext& context) override;

private:
    void addKey(const char16_t* title, int row, float weight);
    void pressKey(const UIButton& key);
    void setShifted(bool shifted);
    void arrangeKeys();

    struct Key {
        std::shared_ptr<UIButton> button;
        int row;
        float weight;
    };
    Key keys_[48];
    int keyCount_ = 0;
    bool shifted_ = false;
};

} // namespace ui
