#include "app/about/app_about_dialog.h"

#include "io/io_manager.h"
#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/drop_down_list.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/legacy_toggle_button.h"
#include "ui/localized_strings.h"
#include "ui/notification_center.h"
#include "ui/text_box.h"
#include "ui/text_context.h"
#include "ui/view_manager.h"
#include "utils/assert.h"

#include <algorithm>

namespace app {

namespace {

constexpr float kAppAboutWidth = 500;
constexpr float kAppAboutMargin = 5;
constexpr float kAppAboutVersionWidth = 240;
constexpr float kAppAboutToggleWidth = 44;

} // namespace

AppAboutDialog::AppAboutDialog(LegalDocuments& documents, AboutDialogMode mode, float height)
    : UIDialog({kAppAboutWidth, height}, kButtonOk, 1, kCheckboxNone, 1), documents_(documents), flow_(mode),
      mode_(mode) {
    setTitle(ui::localized(ui::TextId::Information));
    // The version sits where extra buttons go; it is a plain text that takes no input.
    versionLabel_ = ui::makeSharedView<ui::UIButton>("appabo0-1#UIButton", math::vec2{0, 0},
                                                     UISize{kAppAboutVersionWidth, 68}, u"");
    versionLabel_->setMultiline(true);
    versionLabel_->setFont(ui::kFontRegularSmall, 0, ui::kButtonStateAll);
    versionLabel_->setTextColor({165 / 255.0f, 166 / 255.0f, 167 / 255.0f, 1}, ui::kButtonStateAll);
    versionLabel_->setTextAlignment(0);
    versionLabel_->setBackgroundColor({0, 0, 0, 0}, ui::kButtonStateAll);
    versionLabel_->setBorderForStates(ui::kButtonStateAll, {0, 0, 0, 0}, 0, 0);
    versionLabel_->setUserInteractionMode(ui::UIM_UserInteractionDisabled);
    // Nor is it a stop of Tab.
    versionLabel_->setTakesKeyboardFocus(false);
    const bool acceptance = mode == AboutDialogMode::Acceptance;
    header_ = ui::makeSharedView<ui::UITextBox>("appabo0-2#UITextBox", math::vec2{0, 0},
                                                UISize{kAppAboutWidth, acceptance ? 100.0f : 52.0f}, nullptr);
    if (acceptance) {
        header_->getLabel()->setText(ui::localized(ui::TextId::PleaseReadTheseCarefullyIndicate));
    }
    header_->getLabel()->setTextColor({1, 1, 1, 1});
    header_->setTextAlignment(TextLayoutAlign::Center);
    header_->getLabel()->setVerticalAlignment(TextLayoutAlign::Center);
}

AppAboutDialog::~AppAboutDialog() {
    if (form_) {
        form_->setLink(nullptr);
    }
    if (documentView_) {
        documentView_->setLink(nullptr);
    }
}

void AppAboutDialog::setDocumentEnabled(std::int32_t kind, bool offered) {
    flow_.setDocumentOffered(kind, offered);
    if (documentListRow_) {
        ui::UIFormLayouter::setPanelHidden(documentListRow_, !flow_.showsDocumentList(), false);
    }
}

void AppAboutDialog::setMessageText(const char16_t* text) {
    header_->getLabel()->setText(text);
}

void AppAboutDialog::setCheckboxText(const char16_t* text) {
    KV_CHECK_MSG(!isViewLoaded(), "!isViewLoaded()");
    toggleText_ = text != nullptr ? text : u"";
}

void AppAboutDialog::setCheckboxChecked(bool checked) {
    toggleInitiallyOn_ = checked;
    if (toggle_) {
        toggle_->setOn(checked, false);
    }
}

bool AppAboutDialog::isCheckboxChecked() const {
    return toggle_ && toggle_->isEnabled() && toggle_->isOn();
}

std::shared_ptr<ui::UIView> AppAboutDialog::createContentView(UISize) {
    return header_;
}

std::shared_ptr<ui::UIButton> AppAboutDialog::getExtraButton(int index) const {
    return index == 0 ? versionLabel_ : nullptr;
}

void AppAboutDialog::buildContent(ui::UIView& container) {
    container_ = &container;
    ui::UIFormLayouter layouter(0);
    form_ = layouter.begin({0, 0}, {280, 400}, UIRect{10, kAppAboutMargin, 10, kAppAboutMargin}, 0.382f, 0);
    form_->setLink(&distributor_);
    documentList_ = layouter.addDropDownRow(ui::localized(ui::TextId::SelectDocument), 0, {}, nullptr, 0, -1);
    documentList_->setScrollWheelSelection(true);
    documentListRow_ = std::static_pointer_cast<ui::UIFormLayouter::UIRowPanel>(
        documentList_->getParent()->shared_from_this());
    documentListRow_->setHidden(!flow_.showsDocumentList());
    documentList_->onSelectionChanged = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item && item->getViewTag() != flow_.getShownKind()) {
            showDocument(item->getViewTag());
        }
    };

    documentView_ = ui::makeSharedView<ui::UIDocumentView>("appabo0-3#UIDocumentView", nullptr,
                                                           math::vec2{0, 0}, UISize{280, 400});
    documentView_->setContentInset(kAppAboutMargin);
    documentView_->setLink(this);
    layouter.addView(documentView_, [](ui::UIView* view, float width) {
        return UIRect{0, 0, view->getSize().height, width};
    });
    if (mode_ == AboutDialogMode::Acceptance || !toggleText_.empty()) {
        buildAcceptanceRow(layouter);
    }
    layouter.end();
    form_->setSize(container.getSize());
    form_->setAutoresizingMask(ui::kResizeStretch);
    container.addChild(form_);
}

void AppAboutDialog::buildAcceptanceRow(ui::UIFormLayouter& layouter) {
    toggleRow_ = layouter.beginRow(nullptr, 0, {}, UIRect{0, 0, 0, 0});
    const float rowHeight = layouter.getRowHeight();
    toggle_ = ui::makeSharedView<ui::UIToggleButtonLegacy>("appabo0-4#UIToggleButtonLegacy", math::vec2{0, 0},
                                                           UISize{kAppAboutToggleWidth, rowHeight}, 0);
    const char16_t* text =
        toggleText_.empty() ? ui::localized(ui::TextId::IAcceptTermsLicenseAgreement) : toggleText_.c_str();
    const float labelWidth = layouter.getWidth() - kAppAboutToggleWidth - layouter.getSpacing();
    auto label = ui::makeSharedView<ui::UILabel>("appabo0-5#UILabel", math::vec2{0, 0},
                                                 UISize{labelWidth, rowHeight}, text);
    label->setMultiline(true);
    label->setFont(ui::kFontRegularSmall, 0);
    label->setTextAlignment(0);
    label->setVerticalAlignment(TextLayoutAlign::Center);
    label->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    const UIRect measured = label->measureContent(true, labelWidth);
    label->setSize({labelWidth, std::max(rowHeight, measured.bottom - measured.top)});
    // The toggle keeps its width at the left and the label fills the rest beside it (the row's default
    // for elements without a title spreads them apart); a tap on the label acts on the toggle.
    layouter.addRowElement(toggle_, kAppAboutToggleWidth, ui::CL_Fill, false);
    layouter.addRowElement(label, labelWidth, ui::CL_Fill, false);
    layouter.endRow();
    toggle_->setLinkedView(label);
    if (toggleInitiallyOn_) {
        toggle_->setOn(true, false);
    }
    toggleRow_->setHidden(toggleText_.empty());
}

void AppAboutDialog::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIDialog::viewWillAppear(replaced, transitionData);
    versionLabel_->setText(makeAboutVersionText(documents_.getAboutInfo()).c_str());
    // Fitted to its text, so that it leaves the OK button free.
    const UIRect text = versionLabel_->getContentBounds();
    versionLabel_->setSize(
        {std::min(kAppAboutVersionWidth, text.right - text.left), versionLabel_->getSize().height});
    fillDocumentList();
    if (flow_.getShownKind() >= 0) {
        showDocument(flow_.getShownKind());
    }
}

void AppAboutDialog::fillDocumentList() {
    documentList_->removeAllItems();
    flow_.lookUp(documents_, ui::getCurrentLanguageCode());
    for (std::int32_t kind : flow_.getListedKinds()) {
        auto item = ui::makeSharedView<ui::UILabel>("appabo0-6#UILabel", math::vec2{0, 0}, UISize{200, 40},
                                                    getLegalDocumentTitle(kind));
        item->setVerticalAlignment(TextLayoutAlign::Center);
        item->setViewTag(kind);
        documentList_->insertItem(item, -1);
    }
}

bool AppAboutDialog::showDocument(std::int32_t kind) {
    io::IOManager* io = documents_.getIOManager();
    KV_CHECK_MSG(io != nullptr, "ioMgr_");
    std::int32_t location = 0;
    std::string path;
    if (!flow_.showKind(kind) ||
        !documents_.findDocument(kind, ui::getCurrentLanguageCode(), &location, &path) || path.size() < 3 ||
        path.compare(path.size() - 3, 3, ".md") != 0) {
        return false;
    }
    io::MappedFile mapped = io->mapFileInLocation(location, path.c_str(), io::kIOFlagRead, 0, 0);
    if (mapped.data == nullptr) {
        return false;
    }
    documentView_->loadMarkdown(reinterpret_cast<const char16_t*>(mapped.data),
                                static_cast<std::int64_t>(mapped.length), true, nullptr);
    io->unmapFile(&mapped);
    applyShownDocument();
    return true;
}

// Selection, OK's title and the acceptance row after the flow moved to another document.
void AppAboutDialog::applyShownDocument() {
    const std::int32_t kind = flow_.getShownKind();
    if (kind < 0) {
        return;
    }
    const auto selected = documentList_->getSelectedItem();
    if (!selected || selected->getViewTag() != kind) {
        documentList_->selectItemWithTag(kind);
    }
    if (const std::optional<ui::TextId> title = flow_.getOkTitleId()) {
        setButtonTitle(DDB_OK, ui::localized(*title));
    }
    if (toggleRow_ && flow_.showsAcceptanceRow()) {
        ui::UIFormLayouter::setPanelHidden(toggleRow_, false, true);
    }
    setOkButtonEnabled(true);
}

void AppAboutDialog::viewDidDisappear() {
    UIDialog::viewDidDisappear();
    documentView_->clear();
    documentList_->removeAllItems();
}

void AppAboutDialog::prepareToShow() {
    setOkButtonEnabled(mode_ != AboutDialogMode::Acceptance || isCheckboxChecked());
}

bool AppAboutDialog::handleButton(int button, const ui::UIEvent& event, bool force) {
    if (button != DDB_OK) {
        return false; // Escape and Cancel never close this dialog
    }
    const std::int32_t before = flow_.getShownKind();
    const AboutOkAction action = flow_.pressOk(isCheckboxChecked() || !toggle_ || !toggle_->isEnabled());
    if (action == AboutOkAction::Close || action == AboutOkAction::Accept) {
        return UIDialog::handleButton(button, event, force);
    }
    if (action == AboutOkAction::ShowNext || action == AboutOkAction::ShowNextAndHint) {
        const std::int32_t next = flow_.getShownKind();
        flow_.showKind(before); // showDocument moves the flow itself once the file is read
        showDocument(next);
    }
    if (action == AboutOkAction::HintAtToggle || action == AboutOkAction::ShowNextAndHint) {
        ui::UIViewManager* manager = ui::getUIViewManager();
        ui::IUINotificationCenter* centre = manager != nullptr ? manager->getNotificationCenter() : nullptr;
        if (centre != nullptr) {
            centre->showInteractionHint(toggle_, nullptr, 1, 0);
        }
    }
    return true;
}

void AppAboutDialog::FormVerticalSizeDistributor::contentSizeChanged(UISize size) {
    AppAboutDialog& d = *dialog_;
    if (d.container_ == nullptr || !d.documentView_ || d.distributing_) {
        return;
    }
    const UISize container = d.container_->getSize();
    if (size.height == container.height) {
        return;
    }
    d.distributing_ = true;
    const float height = std::max(0.0f, d.documentView_->getSize().height + container.height - size.height);
    d.documentView_->setSize({container.width - 2 * kAppAboutMargin, height});
    // The wrapper of the document view answers its new height: the column lays out again up to the form.
    d.documentView_->getParent()->setNeedsLayout(true);
    d.distributing_ = false;
}

std::shared_ptr<AppAboutDialog> showAboutDialog(LegalDocuments& documents) {
    auto dialog = std::make_shared<AppAboutDialog>(documents, AboutDialogMode::Information, 700);
    ui::UIDialogStyle style = ui::getDialogStyle();
    style.buttonBarHeight = 80;
    ui::UIDialog::applyStyle(*dialog, style);
    dialog->setDocumentEnabled(LDK_Imprint, true);
    dialog->setDocumentEnabled(LDK_DataPolicy, true);
    dialog->show(false);
    return dialog;
}

void installAboutAction(ui::UIViewManager& viewManager) {
    viewManager.setHelpExtraAction([] { (void)showAboutDialog(getLegalDocuments()); });
}

} // namespace app
