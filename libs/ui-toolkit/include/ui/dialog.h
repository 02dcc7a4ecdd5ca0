#pragma once

#include "ui/event_handler.h"
#include "ui/graphics_types.h"
#include "ui/navigation_controller.h"
#include "ui/ui_fwd.h"
#include "ui/ui_insets.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The toolkit's modal dialog: a navigation controller whose view is shown in a modal popover above the
// current screen, in one frame for every dialog: a title bar (icon, title, optional help button), an optional
// header band that holds a message view, the content container that subclasses fill, and a button bar with
// OK and Cancel at its right end, extra buttons at its left end and an optional "remember" checkbox.
//
// Keys: Enter presses OK when no view inside the dialog used the key; Escape and the cancel event act as a
// forced Cancel. An OK handler takes over the dismissal (the dialog stays open until its owner dismisses it);
// a cancel handler does not.
//
// Look: one process-wide UIDialogStyle (getDialogStyle, replaced once at start by setDialogStyle), copied
// into each dialog when it is constructed.
//
// Ownership: a dialog lives in a shared pointer; the popover that shows it holds it as its content, and the
// dialog holds the popover weakly. The dialog's event handler is owned by the dialog and removed from the
// root view before either goes.
//
// Thread: main thread only.

namespace ui {

struct UIDialogStyle {
    UIInsets insets{0, 0, 0, 0}; // right and bottom 0: the window's horizontal margin
    UIColor titleBarBackground;
    UIColor titleColor;
    UIColor titleBarOutlineColor{0, 0, 0, 0};
    UIInsets titleBarOutlineWidths{0, 0, 0, 0};
    std::uint32_t titleBarBorderEdges = 8;
    float titleBarHeight = 48;
    int headerBandMode = 1; // 1 the band image, 0 a plain colour (with the icon watermark)
    UIColor bandOutlineColor{0, 0, 0, 0};
    UIInsets bandOutlineWidths{0, 0, 0, 0};
    UIColor bandColor{0, 0, 0, 0}; // alpha 0: the icon kind's colour
    UIColor messageTextColor{1, 1, 1, 1};
    UIColor dialogBackground;
    UIColor buttonBarBackground;
    UIColor buttonBarOutlineColor{0, 0, 0, 0};
    UIInsets buttonBarOutlineWidths{0, 0, 0, 0};
    std::uint32_t buttonBarBorderEdges = 4;
    float buttonBarHeight = 88;
    float minimumButtonWidth = 80;
    float buttonHeight = 48;
};

UIDialogStyle makeDefaultDialogStyle();
// The process-wide style, built on first use.
const UIDialogStyle& getDialogStyle();
// Copies `style` over the process-wide one; dialogs built earlier keep their copy.
void setDialogStyle(const UIDialogStyle& style);

// What a dialog's icon kind shows: a glyph of the icon font, or an image (then the glyph is empty).
struct DialogIcon {
    const char16_t* glyph = u"";
    std::int32_t fontStyle = 18;
    const char* imageName = nullptr;
    std::uint32_t bandColorStyle = 7;   // palette id
    std::uint32_t borderColorStyle = 9; // palette id
};
DialogIcon getDialogIcon(int kind);

// Sees every event that reaches the dialog's root view before the view and its children.
class UIDialogEventHandler : public UIEventHandler {
public:
    explicit UIDialogEventHandler(UIDialog* dialog) : dialog_(dialog) {}
    UIEventResult onPreviewEvent(UIEventDispatch& dispatch) override;

private:
    UIDialog* dialog_;
};

class UIDialog : public UINavigationController {
public:
    static constexpr int DDB_OK = 1;
    static constexpr int DDB_Cancel = 2;
    static constexpr int DDB_Default = 3;
    static constexpr std::uint32_t kButtonOk = 1;
    static constexpr std::uint32_t kButtonCancel = 2;
    static constexpr int kCheckboxNone = 0;
    static constexpr int kCheckboxRemember = 1;
    static constexpr int kCheckboxDoNotShowAgain = 2;
    static constexpr float kPadding = 20;
    static constexpr float kButtonGap = 16;

    UIDialog(UISize size, std::uint32_t buttonFlags, int iconKind, int checkboxKind, int layoutMode);
    ~UIDialog() override;

    // ---- UIViewController / UINavigationController
    std::shared_ptr<UIView> onLoadView() override;
    void onUnloadView() override;
    void viewDidAppear() override;
    void onViewLayout(UISize size, UISize previousSize) override;
    void onWindowResized() override;

    // ---- new operations
    virtual void buildContent(UIView& container) { (void)container; }
    // The view placed in the header band; none by default.
    virtual std::shared_ptr<UIView> createContentView(UISize containerSize) {
        (void)containerSize;
        return nullptr;
    }
    virtual void prepareToShow() {}
    virtual int getExtraButtonCount() const { return 0; }
    virtual std::shared_ptr<UIButton> getExtraButton(int index) const {
        (void)index;
        return nullptr;
    }
    // OK for DDB_OK, Cancel for DDB_Cancel, empty otherwise; DDB_Default is a fatal misuse.
    virtual std::shared_ptr<UIButton> getButton(int button) const;
    // Runs the press of a standard button (see the file comment); false when nothing happened.
    virtual bool handleButton(int button, const UIEvent& event, bool force);
    virtual bool showsHelpButton() const { return true; }

    // ---- showing
    // Presents the dialog in a new modal popover; throws std::bad_weak_ptr unless owned by a shared pointer.
    void show(bool animated);
    // Dismisses the popover; the completion runs once it has disappeared. Nothing (and no completion) when
    // the popover is already gone.
    void dismiss(utils::FixedFunction<void()> completion = {});
    bool isShowing() const;
    std::shared_ptr<UIPopoverController_Deprecated> getPopover() const { return popover_.lock(); }

    // ---- setters
    void setOkButtonEnabled(bool enabled);
    void setButtonTitle(int button, const char16_t* text);
    void setPresentationStyle(int style) { presentationStyle_ = style; }
    int getPresentationStyle() const { return presentationStyle_; }
    void setLayoutMode(int mode) { layoutMode_ = mode; }
    int getLayoutMode() const { return layoutMode_; }
    void setIconKind(int kind) { iconKind_ = kind; }
    int getIconKind() const { return iconKind_; }
    void setHeaderHeight(float height);
    void fitMessageHeight();
    static void applyStyle(UIDialog& dialog, const UIDialogStyle& style);
    const UIDialogStyle& getStyle() const { return style_; }

    UISize getDialogSize() const { return size_; }
    void setDialogSize(UISize size);
    std::uint32_t getButtonFlags() const { return buttonFlags_; }
    const std::shared_ptr<UICheckbox>& getCheckbox() const { return checkbox_; }
    const std::shared_ptr<UIView>& getButtonBar() const { return buttonBar_; }
    const std::shared_ptr<UIImageView>& getHeaderBand() const { return headerBand_; }
    const std::shared_ptr<UIView>& getHeaderContentView() const { return headerContent_; }
    const std::shared_ptr<UILabel>& getWatermark() const { return watermark_; }

    // ---- handlers set by the owner before showing
    utils::FixedFunction<void(UIDialog*, const UIEvent&)> cancelHandler;
    utils::FixedFunction<void(UIDialog*, const UIEvent&)> okHandler;
    utils::FixedFunction<void(UIDialog*, int button)> decisionHandler;

protected:
    // The buttons shrink proportionally when the width is below what they need; a checkbox they would meet
    // moves into its own row above them. Used instead of the standard button layout by alerts.
    void layoutButtonsToFit(UISize size);
    void fitHeaderToMessage(float width);
    float rightInset() const;
    float bottomInset() const;
    float standardButtonWidth(const UIButton& button) const;

private:
    void buildButtonBar(UIView& root);
    void buildHeaderBand(UIView& root);
    void placeStandardButtons(float width, float y);
    float titleBarBottom() const;

    UISize size_;
    UISize contentSize_;
    int presentationStyle_ = 0;
    int layoutMode_;
    UIDialogStyle style_;
    std::weak_ptr<UIPopoverController_Deprecated> popover_;
    std::uint32_t buttonFlags_;
    std::shared_ptr<UIButton> okButton_;
    std::shared_ptr<UIButton> cancelButton_;
    std::unique_ptr<UIDialogEventHandler> eventHandler_;
    std::shared_ptr<UICheckbox> checkbox_;
    std::shared_ptr<UIImageView> headerBand_;
    std::shared_ptr<UIView> headerContent_;
    std::shared_ptr<UIView> buttonBar_;
    std::shared_ptr<UILabel> watermark_;
    int iconKind_;
    int checkboxKind_;
};

} // namespace ui
