#include "common/modalworkflowbasedialog.h"

#include "common/icon_above_text.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/localized_strings.h"
#include "ui/navigation_bar.h"
#include "ui/style.h"

#include <algorithm>

namespace {

struct ModalWorkflowMetrics {
    static constexpr float kTitleBarHeight = 48;
    static constexpr float kContentGap = 8;
    static constexpr float kBottomInset = 80;
    static constexpr float kMessageInitialHeight = 50;
    static constexpr float kIndicatorSize = 40;
    static constexpr float kIndicatorOffset = 50;
    static constexpr float kIconSize = 60;
    static constexpr float kIconGap = 10;
    static constexpr float kMessageButtonTop = 10;
    static constexpr float kMessageButtonGap = 10;
    static constexpr float kPlaceholderTextInset = 20;
    static constexpr float kPlaceholderGap = 8;
    // Navigation-bar components: back button, title, help button.
    static constexpr std::uint32_t kBarComponents = 11;
};

constexpr std::uint32_t kModalWorkflowPlaceholderIcon = 103;

float modalWorkflowTextWidth(const ui::UIButton& button) {
    const UIRect measured = button.measureText(false, 0);
    return measured.right - measured.left;
}

} // namespace

ModalWorkflowBaseDialog::ModalWorkflowBaseDialog(const std::shared_ptr<ModalWorkflowController>& root,
                                                 std::uint32_t buttonFlags, std::int32_t messageAreaMode)
    : ui::UINavigationController(ModalWorkflowMetrics::kBarComponents), messageAreaMode_(messageAreaMode) {
    root->baseDialog_ = this;
    setNavigationBarHeight(ModalWorkflowMetrics::kTitleBarHeight);
    const float top = ModalWorkflowMetrics::kTitleBarHeight + ModalWorkflowMetrics::kContentGap +
                      (messageAreaMode == 1 ? kModalWorkflowMessageBaseHeight : 0);
    setContentInsets({0, top, 0, ModalWorkflowMetrics::kBottomInset});
    if ((buttonFlags & kButton1) != 0) {
        button1_ = ui::makeSharedView<ui::UIButton>("mwfdlg-1#UIButton", math::vec2{0, 0}, UISize{100, 48},
                                                    ui::localized(ui::TextId::Cancel));
        ui::UIStyle::applyActionButtonStyle(button1_.get(), 1, nullptr);
        button1_->setKeyRole(ui::UIView::KeyRole::Cancel);
    }
    if ((buttonFlags & kButton2) != 0) {
        button2_ =
            ui::makeSharedView<ui::UIButton>("mwfdlg-2#UIButton", math::vec2{0, 0}, UISize{100, 48}, u"");
        ui::UIStyle::applyActionButtonStyle(button2_.get(), 0, nullptr);
        button2_->setKeyRole(ui::UIView::KeyRole::Default);
    }
    if (messageAreaMode == 1) {
        document_ = ui::makeSharedView<ui::UIDocumentView>("mwfdlg-3#UIDocumentView", utils::defaultHeap(),
                                                           math::vec2{0, 0}, UISize{400, 60});
        document_->setContentInsets({0, 0, 0, 0});
        document_->setHeadingColor({0, 0, 0, 1});
        document_->setBackgroundColor({0, 0, 0, 0});
        document_->setTextColor({0.322f, 0.373f, 0.420f, 1});
        document_->setLineSpacing(0.25f);
    }
    replaceTopViewController(root, 0);
}

ModalWorkflowBaseDialog::~ModalWorkflowBaseDialog() = default;

std::shared_ptr<ui::UIView> ModalWorkflowBaseDialog::onLoadView() {
    root_ = ui::UINavigationController::onLoadView();
    root_->setBackgroundColor({1, 1, 1, 1});
    setNavigationBarColor({1, 1, 1, 1});
    const std::shared_ptr<ui::UINavigationBar>& bar = getNavigationBar();
    bar->setBackgroundColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::White));
    bar->setTitleStyle(ui::UITextStyle{{0, 0, 0, 1}, 4, 16});
    const UISize size = root_->getSize();
    if (messageAreaMode_ == 1) {
        messageArea_ = ui::makeSharedUIView("modalw0-4#UIView", {0, ModalWorkflowMetrics::kTitleBarHeight},
                                            {size.width, ModalWorkflowMetrics::kMessageInitialHeight});
        messageArea_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
        root_->addChild(messageArea_);
        activity_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
            "mwfdlg-5#UIActivityIndicatorView", math::vec2{32, 10},
            UISize{ModalWorkflowMetrics::kIndicatorSize, ModalWorkflowMetrics::kIndicatorSize}, 0);
        activity_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft |
                                       ui::kResizeCentreVertically);
        activity_->setColor({0, 0.337f, 0.569f, 1});
        activity_->setHidden(true);
        messageArea_->addChild(activity_);
        iconLabel_ = ui::makeSharedView<ui::UILabel>(
            "mwfdlg-6#UILabel", math::vec2{0, 0},
            UISize{ModalWorkflowMetrics::kIconSize, ModalWorkflowMetrics::kIconSize}, u"");
        iconLabel_->setTextAlignment(ui::kTextAlignCenter);
        iconLabel_->setVerticalAlignment(ui::kTextAlignCenter);
        iconLabel_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
        iconLabel_->setFont(ui::kFontIcon24, 0);
        iconLabel_->setTextColor({0, 0, 0, 1});
        messageArea_->addChild(iconLabel_);
        document_->setAutoresizingMask(ui::kResizeStretch);
        document_->setSize({size.width, kModalWorkflowMessageBaseHeight});
        messageArea_->addChild(document_);
        activity_->bringToFront();
    }
    for (const std::shared_ptr<ui::UIButton>& button : {button1_, button2_}) {
        if (button != nullptr) {
            root_->addChild(button);
        }
    }
    if (button1_ != nullptr) {
        button1_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            if (cancelHandler) {
                cancelHandler();
            } else {
                dismissModalViewController(1);
            }
        };
    }
    layoutBarButtons();
    clearMessage();
    return root_;
}

void ModalWorkflowBaseDialog::viewWillAppear(ui::UIViewController* other, ui::AnyData* transitionData) {
    ui::UINavigationController::viewWillAppear(other, transitionData);
    auto* step = dynamic_cast<ModalWorkflowController*>(getTopViewController());
    getNavigationBar()->setHelpButtonVisible(step != nullptr && step->showsHelpButton(), nullptr, false);
}

ui::UIButton* ModalWorkflowBaseDialog::getBarButton(int number) const {
    return number == 1 ? button1_.get() : number == 2 ? button2_.get() : nullptr;
}

void ModalWorkflowBaseDialog::layoutBarButtons() {
    if (root_ == nullptr) {
        return;
    }
    const UISize size = root_->getSize();
    if (button2_ != nullptr) {
        button2_->setMultiline(false);
    }
    const ModalWorkflowBarButtons layout = layoutModalWorkflowBarButtons(
        size.width, size.height, leftMargin_, rightMargin_, button1_ != nullptr,
        button1_ != nullptr ? modalWorkflowTextWidth(*button1_) : 0, button2_ != nullptr,
        button2_ != nullptr ? modalWorkflowTextWidth(*button2_) : 0);
    const std::pair<ui::UIButton*, UIRect> placed[] = {{button1_.get(), layout.button1},
                                                       {button2_.get(), layout.button2}};
    for (const auto& [button, frame] : placed) {
        if (button == nullptr) {
            continue;
        }
        button->setPosition({frame.left, frame.top});
        button->setSize({frame.width(), frame.height()});
        button->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepBottom);
    }
    if (layout.squeezed) {
        button2_->setMultiline(true);
    }
}

float ModalWorkflowBaseDialog::messageWidth() const {
    const float width = messageArea_ != nullptr ? messageArea_->getSize().width : 0;
    return width - (rightMargin_ + leftMargin_) - (rightOffset_ + leftOffset_);
}

void ModalWorkflowBaseDialog::clearMessage() {
    if (messageArea_ == nullptr) {
        return;
    }
    document_->clear();
    iconLabel_->setHidden(true);
    activity_->stopAnimating();
    activity_->setHidden(true);
    for (const std::shared_ptr<ui::UIButton>& button : messageButtons_) {
        button->removeFromParent(false);
    }
    messageButtons_.clear();
}

void ModalWorkflowBaseDialog::showMessage(const char16_t* title, const char16_t* text, int kind,
                                          const std::vector<std::shared_ptr<ui::UIButton>>* buttons) {
    if (messageArea_ == nullptr) {
        return;
    }
    activity_->setStyle(1);
    leftOffset_ = 0;
    rightOffset_ = 0;
    for (const std::shared_ptr<ui::UIButton>& button : messageButtons_) {
        button->removeFromParent(false);
    }
    messageButtons_.clear();
    const float areaHeight = messageArea_->getSize().height;
    if (buttons != nullptr) {
        float cursor = messageArea_->getSize().width - rightMargin_;
        for (const std::shared_ptr<ui::UIButton>& button : *buttons) {
            button->fitToContent(true, {0, 0, 0, 0});
            const float width = button->getSize().width;
            button->setPosition({cursor - width, ModalWorkflowMetrics::kMessageButtonTop});
            button->setSize({width, areaHeight - 2 * ModalWorkflowMetrics::kMessageButtonTop});
            button->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight |
                                        ui::kResizeCentreVertically);
            button->setBackgroundColor({0, 0, 0, 0}, ui::kButtonStateAll);
            button->setFont(ui::kFontBody, 0, ui::kButtonStateAll);
            button->setTextColor({1, 1, 1, 1}, ui::kButtonStateAll);
            button->setTextColor({0.016f, 0.322f, 0.490f, 1}, ui::kButtonStateHover);
            button->setTextColor({0.224f, 0.753f, 1.0f, 1}, ui::kButtonStatePressed);
            button->setTextAlignment(ui::kTextAlignCenter);
            messageArea_->addChild(button);
            messageButtons_.push_back(button);
            rightOffset_ += width + ModalWorkflowMetrics::kMessageButtonGap;
            cursor -= rightMargin_ + width;
        }
    }
    const ModalWorkflowMessageKind& entry = getModalWorkflowMessageKind(kind);
    if (entry.busy) {
        activity_->setHidden(false);
        leftOffset_ = ModalWorkflowMetrics::kIndicatorOffset;
        iconLabel_->setHidden(true);
    } else {
        activity_->setHidden(true);
        if (entry.glyph != nullptr) {
            iconLabel_->setText(entry.glyph);
            iconLabel_->setTextColor(entry.color);
            iconLabel_->fitToContent(true, {0, 0, 0, 0});
            iconLabel_->setSize({iconLabel_->getSize().width, areaHeight});
            iconLabel_->setHidden(false);
            leftOffset_ = iconLabel_->getSize().width + ModalWorkflowMetrics::kIconGap;
        } else {
            iconLabel_->setHidden(true);
        }
    }
    document_->clear();
    if (title != nullptr && title[0] != 0) {
        document_->addSubheading(title, true);
    }
    if (text != nullptr && text[0] != 0) {
        document_->addParagraph(text, true);
    }
    document_->setPosition({leftMargin_ + leftOffset_, 0});
    document_->setSize({messageWidth(), document_->getSize().height});
    activity_->setPosition({leftMargin_, 0});
    activity_->setSize({ModalWorkflowMetrics::kIndicatorSize, document_->getSize().height});
    activity_->setAutoresizingMask(ui::kResizeKeepLeft);
    if (entry.busy) {
        activity_->startAnimating();
    } else {
        activity_->stopAnimating();
    }
    if (root_ != nullptr) {
        layoutBar(root_->getSize());
    }
}

void ModalWorkflowBaseDialog::setBarResizing(ModalWorkflowBarResizing mode, float associatedValue) {
    if (mode == barResizing_ && associatedValue == kModalWorkflowBarResizingNotSpecified) {
        return;
    }
    barResizing_ = mode;
    barResizingAssociatedValue_ = associatedValue;
    if (root_ != nullptr) {
        root_->setNeedsLayout(false);
    }
}

void ModalWorkflowBaseDialog::onViewLayout(UISize size, UISize previousSize) {
    ui::UINavigationController::onViewLayout(size, previousSize);
    messageAreaHeight_ = 0;
    const float margin = ui::UIStyle::getResponsiveMetrics(size.width).horizontalMargin;
    leftMargin_ = margin;
    rightMargin_ = margin;
    layoutBar(size);
    layoutPlaceholder();
}

void ModalWorkflowBaseDialog::layoutBar(UISize size) {
    if (root_ != nullptr) {
        layoutBarButtons();
    }
    if (messageArea_ == nullptr) {
        return;
    }
    if (!activity_->isHidden()) {
        activity_->setPosition({leftMargin_, activity_->getPosition().y});
    } else if (!iconLabel_->isHidden()) {
        iconLabel_->fitToContent(true, {0, 0, 0, 0});
        iconLabel_->setSize({iconLabel_->getSize().width, messageArea_->getSize().height - 2});
        iconLabel_->setPosition({leftMargin_, 2});
        leftOffset_ = iconLabel_->getSize().width + ModalWorkflowMetrics::kIconGap;
    }
    document_->setPosition({leftMargin_ + leftOffset_, 0});
    document_->setSize({messageWidth(), kModalWorkflowMessageBaseHeight});
    const float textHeight = document_->getContentHeight(true);
    const float height = modalWorkflowMessageAreaHeight(barResizing_, barResizingAssociatedValue_, textHeight,
                                                        messageAreaHeight_);
    messageAreaHeight_ = height;
    messageArea_->setPosition({0, ModalWorkflowMetrics::kTitleBarHeight});
    messageArea_->setSize({size.width, height});
    placeDocument(height);
    setContentInsets({0, height + ModalWorkflowMetrics::kTitleBarHeight, 0, 112});
}

void ModalWorkflowBaseDialog::placeDocument(float height) {
    const float textHeight = document_->getContentHeight(true);
    const float documentHeight = std::min(textHeight, height);
    const float y = textHeight < height ? (height - textHeight) / 2 : 0;
    document_->setPosition({document_->getPosition().x, y});
    document_->setSize({document_->getSize().width, documentHeight});
    if (!activity_->isHidden()) {
        activity_->setPosition({leftMargin_, y});
        activity_->setSize({ModalWorkflowMetrics::kIndicatorSize, documentHeight});
    }
}

void ModalWorkflowBaseDialog::showPlaceholder(const char16_t* text, bool visible) {
    if (!visible) {
        for (const std::shared_ptr<ui::UILabel>& label : {placeholderIcon_, placeholderText_}) {
            if (label != nullptr) {
                label->setHidden(true);
            }
        }
        return;
    }
    if (root_ == nullptr) {
        return;
    }
    const UISize size = root_->getSize();
    const UIInsets insets = getContentInsets();
    const float height = size.height - insets.top - insets.bottom;
    if (placeholderIcon_ == nullptr) {
        placeholderIcon_ = ui::makeSharedView<ui::UILabel>("mwfdlg-7#UILabel", math::vec2{0, insets.top},
                                                           UISize{size.width, height},
                                                           ui::getIconGlyph(kModalWorkflowPlaceholderIcon));
        placeholderIcon_->setFont(ui::kFontSymbol150, 0);
        placeholderIcon_->setTextAlignment(ui::kTextAlignCenter);
        placeholderIcon_->setVerticalAlignment(ui::kTextAlignCenter);
        placeholderIcon_->fitToContent(true, UIRect{0, 0, 0, 0});
        placeholderIcon_->setTextColor({0.922f, 0.929f, 0.941f, 1});
        root_->addChild(placeholderIcon_);
    }
    if (placeholderText_ == nullptr) {
        placeholderText_ = ui::makeSharedView<ui::UILabel>(
            "mwfdlg-8#UILabel", math::vec2{ModalWorkflowMetrics::kPlaceholderTextInset, insets.top},
            UISize{size.width - 2 * ModalWorkflowMetrics::kPlaceholderTextInset, height}, u"");
        placeholderText_->setFont(ui::kFontHeading, ui::kFontLargeHeadingSize);
        placeholderText_->setMultiline(true);
        placeholderText_->setTextColor({0.478f, 0.498f, 0.533f, 1});
        placeholderText_->setTextAlignment(ui::kTextAlignCenter);
        placeholderText_->setVerticalAlignment(ui::kTextAlignCenter);
        root_->addChild(placeholderText_);
    }
    placeholderText_->setText(text != nullptr ? text : u"");
    placeholderIcon_->setHidden(false);
    placeholderText_->setHidden(false);
    layoutPlaceholder();
}

void ModalWorkflowBaseDialog::layoutPlaceholder() {
    if (root_ == nullptr || placeholderIcon_ == nullptr || placeholderText_ == nullptr) {
        return;
    }
    const UISize size = root_->getSize();
    const UIInsets insets = getContentInsets();
    placeIconAboveText(*placeholderIcon_, *placeholderText_,
                       UIRect{insets.top, 0, std::max(insets.top, size.height - insets.bottom), size.width},
                       ModalWorkflowMetrics::kPlaceholderTextInset, ModalWorkflowMetrics::kPlaceholderGap);
}
