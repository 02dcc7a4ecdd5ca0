#pragma once

#include "ui/graphics_types.h"
#include "ui/ui_fwd.h"
#include "ui/ui_rect.h"
#include "ui/view.h"
#include "utils/fixed_function.h"
#include "utils/string.h"

#include <memory>
#include <vector>

// The lighter alert: a panel with an accent strip by kind, an icon, a title, a close button, a formatted
// text and any number of named action buttons (a cancel action, when there is one, stays the rightmost),
// presented in a popover of its own. Any button closes it; an action's callback runs after the popover was
// told to go. Actions are added before it is shown (adding one while it shows is a fatal misuse).
//
// Ownership: the popover holds the panel while it is shown; the panel holds the popover weakly.
//
// Thread: main thread only.

namespace ui {

class UIAlertDialog2 : public UIView {
public:
    struct AlertAction {
        int kind = 0; // 0 action, 1 cancel
        std::shared_ptr<UIButton> button;
        utils::FixedFunction<void()> callback;
        float width = 0;
        utils::InlineString<127> name;
    };

    explicit UIAlertDialog2(UISize panelSize);
    ~UIAlertDialog2() override;

    void onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                       const UIRect& innerWidths) override;
    void onLayout(const UILayoutRecord& record) override;

    // 0 none, 1 information, 2 success, 3 warning, 4 error.
    void setKind(int kind);
    void setTitle(const char16_t* text);
    void addHeading(const char16_t* text);
    void addParagraph(const char16_t* text);
    void addAction(const char16_t* title, utils::FixedFunction<void()> callback, const char* name);
    // Null: "Cancel". Replaces an earlier cancel action.
    void addCancelAction(const char16_t* title);
    // Presents the panel; throws std::bad_weak_ptr unless owned by a shared pointer.
    void show();
    void dismiss();
    bool isShowing() const;

    int getKind() const { return kind_; }
    const std::vector<AlertAction>& getActions() const { return actions_; }
    const std::shared_ptr<UIButton>& getCloseButton() const { return closeButton_; }
    const std::shared_ptr<UILabel>& getTitleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIImageView>& getIconView() const { return iconView_; }
    const std::shared_ptr<UIDocumentView>& getDocumentView() const { return documentView_; }
    const UIRect& getAccentStrip() const { return strip_; }
    const UIColor& getAccentColor() const { return accentColor_; }
    std::shared_ptr<UIPopoverController_Deprecated> getPopover() const { return popover_.lock(); }

private:
    std::shared_ptr<UIButton> makeActionButton(const char16_t* title, int style, float* width);
    void onActionTapped(const UIButton* button);

    int kind_ = 0;
    UISize panelSize_;
    std::shared_ptr<UIImageView> iconView_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIButton> closeButton_;
    std::shared_ptr<UIDocumentView> documentView_;
    UIRect strip_{0, 0, 0, 0};
    UIColor accentColor_{0, 0, 0, 0};
    math::vec2 separator_[2] = {{0, 0}, {0, 0}};
    std::weak_ptr<UIPopoverController_Deprecated> popover_;
    std::vector<AlertAction> actions_;
};

} // namespace ui
