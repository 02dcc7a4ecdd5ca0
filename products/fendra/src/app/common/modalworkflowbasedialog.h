#pragma once
// The modal frame of step-by-step workflows: a navigation controller whose stack holds the steps, with a
// white title bar (and its help button for steps that want it), an optional message area under it (icon
// or busy indicator, title and text, message buttons), an empty-state placeholder and two buttons at the
// bottom right. Steps fill the content area, set the button titles and actions and report through the
// message area. Main thread only.

#include "common/modal_workflow_layout.h"
#include "fendra_fwd.h"
#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/label.h"
#include "ui/navigation_controller.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <vector>

// One step of a workflow.
class ModalWorkflowController : public ui::UIViewController {
public:
    // Whether the frame's title bar shows its help button while this step is on top.
    virtual bool showsHelpButton() { return true; }

    // Set by the frame for its root step; a step that pushes another sets it there.
    ModalWorkflowBaseDialog* baseDialog_ = nullptr;
};

class ModalWorkflowBaseDialog : public ui::UINavigationController {
public:
    using CancelHandler = utils::FixedFunction<void()>;
    // Bits of the button flags.
    static constexpr std::uint32_t kButton1 = 1;
    static constexpr std::uint32_t kButton2 = 2;

    // messageAreaMode 1 builds the message area.
    ModalWorkflowBaseDialog(const std::shared_ptr<ModalWorkflowController>& root, std::uint32_t buttonFlags,
                            std::int32_t messageAreaMode);
    ~ModalWorkflowBaseDialog() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* other, ui::AnyData* transitionData) override;
    void onViewLayout(UISize size, UISize previousSize) override;
    virtual bool allowsDismissal() { return true; }

    // Button 1 ("Cancel") or 2 (the step's action); null for other numbers or a button not built.
    ui::UIButton* getBarButton(int number) const;
    void layoutBarButtons();
    ui::UIView* getMessageArea() const { return messageArea_.get(); }
    // Kind 0 to 7 (getModalWorkflowMessageKind); buttons may be null. Nothing without a message area.
    void showMessage(const char16_t* title, const char16_t* text, int kind,
                     const std::vector<std::shared_ptr<ui::UIButton>>* buttons);
    void clearMessage();
    void setBarResizing(ModalWorkflowBarResizing mode, float associatedValue);
    void showPlaceholder(const char16_t* text, bool visible);
    float getMessageAreaHeight() const { return messageAreaHeight_; }
    ui::UILabel* getMessageIcon() const { return iconLabel_.get(); }
    ui::UIActivityIndicatorView* getActivityIndicator() const { return activity_.get(); }
    ui::UIDocumentView* getMessageDocument() const { return document_.get(); }

    // Called when button 1 is tapped; without one the frame dismisses itself.
    CancelHandler cancelHandler;

private:
    void layoutBar(UISize size);
    void placeDocument(float height);
    // The empty-state icon above its text, centred together in the content area.
    void layoutPlaceholder();
    float messageWidth() const;

    float leftMargin_ = 32;
    float rightMargin_ = 32;
    float leftOffset_ = 0;
    float rightOffset_ = 0;
    std::int32_t messageAreaMode_;
    ModalWorkflowBarResizing barResizing_ = ModalWorkflowBarResizing::Grow;
    float barResizingAssociatedValue_ = kModalWorkflowBarResizingNotSpecified;
    float messageAreaHeight_ = 0;
    std::shared_ptr<ui::UIView> messageArea_;
    std::shared_ptr<ui::UIDocumentView> document_;
    std::shared_ptr<ui::UILabel> iconLabel_;
    std::shared_ptr<ui::UIActivityIndicatorView> activity_;
    std::vector<std::shared_ptr<ui::UIButton>> messageButtons_;
    std::shared_ptr<ui::UIView> root_;
    std::shared_ptr<ui::UILabel> placeholderIcon_;
    std::shared_ptr<ui::UILabel> placeholderText_;
    std::shared_ptr<ui::UIButton> button1_;
    std::shared_ptr<ui::UIButton> button2_;
};
