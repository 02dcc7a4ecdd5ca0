#pragma once
// The popup a text field shows to touch users next to its caret: the buttons "Select all", "Paste", "Cut"
// and "Copy", or, while a finger drags the caret or a selection end, a magnifier with an enlarged strip of
// the text around the caret. One popup serves every field of the process; the view manager shows it as the
// first-responder popup.
//
// Thread: main thread only.

#include "ui/first_responder_popup_view.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"

#include <memory>

namespace ui {

class UITextFieldSelectionHelper final : public UIFirstResponderPopupContent {
public:
    UITextFieldSelectionHelper();
    ~UITextFieldSelectionHelper() override;

    static const std::shared_ptr<UITextFieldSelectionHelper>& shared();
    static void destroyShared();

    void setOwner(const std::shared_ptr<UITextField>& owner) { owner_ = owner; }
    std::shared_ptr<UITextField> getOwner() const { return owner_.lock(); }
    // Refreshes the popup for its owner: the magnifier, or the buttons that apply. False when there is
    // nothing to show.
    bool update(bool magnifier);
    // Sizes the popup and anchors it 10 points above the owner's caret.
    void place();

    // Where the popup's top-left corner goes, in the owner's coordinates.
    math::vec2 getAnchorPoint(const UIView&) const override { return anchor_; }
    math::vec2 getAnchorPoint() const { return anchor_; }
    void onDraw(UIDrawContext& context) override;
    bool onEvent(const UIEvent& event) override;
    void releaseGraphicsResources() override;

    UIButton* selectAllButton() const { return buttons_[0].get(); }
    UIButton* copyButton() const { return buttons_[1].get(); }
    UIButton* pasteButton() const { return buttons_[2].get(); }
    UIButton* cutButton() const { return buttons_[3].get(); }
    UIView* buttonBar() const { return buttonBar_.get(); }

private:
    enum Action { SelectAll = 0, Copy = 1, Paste = 2, Cut = 3 };

    void buildButton(int index, const char* identifier, TextId titleId);
    void runAction(int index);
    void rebuildMagnifier(UIDrawContext& context);

    std::weak_ptr<UITextField> owner_;
    math::vec2 anchor_{0, 0};
    UIRect magnifier_{0, 0, 40, 140};
    std::shared_ptr<UITextLayout> leftLayout_;
    std::shared_ptr<UITextLayout> rightLayout_;
    bool placed_ = false;
    UIRect highlight_{0, 0, -1, -1};
    float leftOffset_ = 0;
    std::shared_ptr<UIButton> buttons_[4];
    std::shared_ptr<UIView> buttonBar_;
    std::int32_t savedStart_ = 0;
    std::int32_t savedEnd_ = 0;
};

} // namespace ui
