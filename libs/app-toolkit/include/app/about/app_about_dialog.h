#pragma once
// The about dialog: a drop-down of the legal and information documents offered, the selected Markdown
// document in a scrolling document view, and the application's title and version at the left of the button
// bar. In information mode it is a viewer with "Close"; in acceptance mode the user pages through the
// documents with "Next" and must switch on the acceptance toggle before "Accept" runs the owner's OK handler.
// The decisions (which documents are listed, OK's title, what a press of OK does) are AboutDialogFlow's.
//
// Thread: main thread only.

#include "app/about/about_dialog_flow.h"
#include "ui/dialog.h"
#include "ui/form_layouter.h"
#include "ui/scroll_view.h"
#include "ui/ui_fwd.h"

#include <memory>
#include <string>

namespace app {

class AppAboutDialog : public ui::UIDialog, public ui::IUIScrollViewLink {
public:
    AppAboutDialog(LegalDocuments& documents, AboutDialogMode mode, float height);
    ~AppAboutDialog() override;

    // ---- UIDialog
    void onUnloadView() override {}
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewDidDisappear() override;
    void buildContent(ui::UIView& container) override;
    std::shared_ptr<ui::UIView> createContentView(UISize containerSize) override;
    void prepareToShow() override;
    int getExtraButtonCount() const override { return 1; }
    std::shared_ptr<ui::UIButton> getExtraButton(int index) const override;
    bool handleButton(int button, const ui::UIEvent& event, bool force) override;
    bool showsHelpButton() const override { return false; }

    // ---- IUIScrollViewLink (of the document view: nothing to do)
    void contentSizeChanged(UISize) override {}
    void contentOffsetChanged(math::vec2) override {}

    // Offers a document kind (or withdraws it); the drop-down shows from two offered documents on.
    void setDocumentEnabled(std::int32_t kind, bool offered);
    void setMessageText(const char16_t* text);
    // A custom label of the acceptance toggle; it also shows the toggle row from the start. Before the view
    // is loaded only.
    void setCheckboxText(const char16_t* text);
    void setCheckboxChecked(bool checked);
    bool isCheckboxChecked() const;
    // Shows the document of the kind; false when it is not listed or cannot be read.
    bool showDocument(std::int32_t kind);

    const AboutDialogFlow& getFlow() const { return flow_; }
    const std::shared_ptr<ui::UIDropDownList>& getDocumentList() const { return documentList_; }
    const std::shared_ptr<ui::UIDocumentView>& getDocumentView() const { return documentView_; }
    const std::shared_ptr<ui::UIToggleButtonLegacy>& getAcceptanceToggle() const { return toggle_; }
    const std::shared_ptr<ui::UIFormLayouter::UIRowPanel>& getAcceptanceRow() const { return toggleRow_; }
    const std::shared_ptr<ui::UIButton>& getVersionLabel() const { return versionLabel_; }

private:
    // Keeps the form exactly as high as the content container: the document view takes the difference.
    class FormVerticalSizeDistributor final : public ui::IUIScrollViewLink {
    public:
        explicit FormVerticalSizeDistributor(AppAboutDialog* dialog) : dialog_(dialog) {}
        void contentSizeChanged(UISize size) override;
        void contentOffsetChanged(math::vec2) override {}

    private:
        AppAboutDialog* dialog_;
    };

    void fillDocumentList();
    void applyShownDocument();
    void buildAcceptanceRow(ui::UIFormLayouter& layouter);

    LegalDocuments& documents_;
    AboutDialogFlow flow_;
    AboutDialogMode mode_;
    std::shared_ptr<ui::UIButton> versionLabel_;
    std::shared_ptr<ui::UITextBox> header_;
    std::shared_ptr<ui::UIDocumentView> documentView_;
    std::shared_ptr<ui::UIDropDownList> documentList_;
    std::shared_ptr<ui::UIFormLayouter::UIRowPanel> documentListRow_;
    std::u16string toggleText_;
    bool toggleInitiallyOn_ = false;
    std::shared_ptr<ui::UIScrollView> form_;
    ui::UIView* container_ = nullptr;
    std::shared_ptr<ui::UIToggleButtonLegacy> toggle_;
    std::shared_ptr<ui::UIFormLayouter::UIRowPanel> toggleRow_;
    FormVerticalSizeDistributor distributor_{this};
    bool distributing_ = false;
};

// Information mode with the imprint and the data-protection notice, showing the imprint.
std::shared_ptr<AppAboutDialog> showAboutDialog(LegalDocuments& documents);
// Gives the help overlay of the view manager its corner button ("Corporate Information"), which opens the
// about dialog over the process's legal documents.
void installAboutAction(ui::UIViewManager& viewManager);

} // namespace app
