#include "devicemanagement/configuration/device_action_panel.h"

#include "devicemanagement/configuration/configuration_overlays.h"
#include "devicemanagement/configuration/device_action_panel_delegate.h"
#include "devicemanagement/configuration/device_action_panel_parent.h"
#include "devicemanagement/configuration/overlay_view_accept_certificate.h"
#include "devicemanagement/configuration/overlay_view_authenticate.h"
#include "devicemanagement/configuration/overlay_view_device_summary.h"
#include "helper/help_topics.h"
#include "projects/snapshot_image.h"
#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/help_annotation.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "utils/assert.h"
#include "utils/string.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace {

constexpr UIColor kPanelShadow{0, 0, 0, 0.25f};
constexpr UIColor kPanelDimming{0, 0, 0, 127 / 255.0f};
constexpr UIColor kPanelBarGrey{240 / 255.0f, 240 / 255.0f, 240 / 255.0f, 1};
constexpr UIColor kPanelLabelGrey{100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1};
constexpr UIColor kPanelIndicator{4 / 255.0f, 82 / 255.0f, 125 / 255.0f, 1};
constexpr UIColor kPanelWhite{1, 1, 1, 1};
constexpr float kPanelBarHeight = 40;
constexpr float kPanelButtonSpacing = 20;
constexpr float kPanelPairGap = 10;
constexpr int kPanelIndicatorStyle = 2;
constexpr char16_t kPanelRevertGlyph[] = u"\uE0F0";
constexpr char16_t kPanelAcceptGlyph[] = u"\uE0E9";
constexpr int kPanelAcceptHelpTopic = 20;
constexpr int kPanelRevertHelpTopic = 21;

// Login passwords hold 43 bytes and their terminator.
constexpr std::size_t kPanelLoginPasswordBytes = 43;

void panelHelp(ui::UIButton& button, int topic) {
    const helper::HelpContent content = helper::helpTopicContent(topic);
    ui::UIHelpAnnotation annotation;
    annotation.title = content.text;
    button.setHelpAnnotation(annotation);
}

// "Reconnecting in %d seconds" with the count put in; the text is never used as a format.
std::u16string panelCountdownText(std::int32_t seconds) {
    std::u16string text = ui::localized(ui::TextId::ReconnectingInSeconds);
    const std::size_t at = text.find(u"%d");
    if (at != std::u16string::npos) {
        const std::string digits = std::to_string(seconds);
        text.replace(at, 2, std::u16string(digits.begin(), digits.end()));
    }
    if (text.size() > 256) {
        text.resize(256);
    }
    return text;
}

// The typed password as UTF-8, cut at a character boundary where it would overflow the login field.
std::string panelLoginPassword(const char16_t* typed) {
    std::array<char, 4 * kPanelLoginPasswordBytes + 4> buffer{};
    utils::utf16ToUtf8(typed != nullptr ? typed : u"", buffer.data(), buffer.size());
    std::string text(buffer.data());
    std::fill(buffer.begin(), buffer.end(), '\0');
    if (text.size() > kPanelLoginPasswordBytes) {
        std::size_t end = kPanelLoginPasswordBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(), '\0');
        text.resize(end);
    }
    return text;
}

// `tint` (the fill of a filled button) null: the style's own colour.
std::shared_ptr<ui::UIButton> panelButton(const char* identifier, math::vec2 position, UISize size,
                                          const char16_t* title, ui::UIActionButtonKind kind,
                                          const UIColor* tint = nullptr) {
    auto button = ui::makeSharedView<ui::UIButton>(identifier, position, size, title);
    ui::UIStyle::applyActionButtonStyle(button.get(), static_cast<std::int32_t>(kind), tint);
    return button;
}

} // namespace

DeviceActionPanel::DeviceActionPanel(math::vec2 position, UISize size, IDeviceActionPanelDelegate* delegate,
                                     DeviceActionPanelParent* parent)
    : ui::UIView(position, size), delegate_(delegate), contentParent_(parent) {
    const float top = (size.height - kButtonHeight) / 2;
    buttonMargins_[1] = top;
    buttonMargins_[3] = top;
    buildViews(size);
    layoutRevertAcceptButtons();
    buildTransitions();
}

DeviceActionPanel::~DeviceActionPanel() {
    detach();
}

void DeviceActionPanel::detach() {
    clearCountdown();
    messageBarTransition_.reset();
    overlayTransition_.reset();
    delegate_ = nullptr;
    // The layers in the content area call back into this panel: they go with it.
    overlayContainer_->removeAllChildren(false);
    for (const std::shared_ptr<ui::UIView>& layer :
         {dimmingView_, messageBar_, std::static_pointer_cast<ui::UIView>(overlayContainer_)}) {
        layer->removeFromParent(true);
    }
    messageButton_->onClicked = nullptr;
    contentParent_ = nullptr;
}

UISize DeviceActionPanel::parentSize() const {
    return contentParent_ != nullptr ? contentParent_->getSize() : UISize{0, 0};
}

void DeviceActionPanel::buildViews(UISize size) {
    setShadow({0, 0}, 6, 0, kPanelShadow);
    const UISize parent = parentSize();
    dimmingView_ = ui::makeSharedUIView("dapnl0-1#UIView", {0, 0}, parent);
    dimmingView_->setAutoresizingMask(ui::kResizeStretch);
    dimmingView_->setBackgroundColor(kPanelDimming);
    dimmingView_->setUserInteractionMode(ui::UIM_UserInteractionDisabled);

    messageBar_ = ui::makeSharedUIView("dapnl0-2#UIView", {10, parent.height},
                                       UISize{size.width - 20, kPanelBarHeight});
    messageBar_->setAutoresizingMask(ui::kResizeKeepLeft | ui::kResizeKeepBottom);
    messageBar_->setBackgroundColor(kPanelBarGrey);
    messageBar_->setShadow({0, 0}, 6, 0, kPanelShadow);
    const float barWidth = messageBar_->getSize().width;
    messageLabel_ = ui::makeSharedView<ui::UILabel>("dapnl0-3#UILabel", math::vec2{20, 5},
                                                    UISize{barWidth - 200, kPanelBarHeight}, u"");
    // Placed by layoutForWidth alone: resized with the bar as well, it would take each change of the bar's
    // size twice.
    messageLabel_->setAutoresizingMask(ui::kResizeNone);
    messageLabel_->setMultiline(true);
    messageLabel_->setTextColor(kPanelLabelGrey);
    messageLabel_->setVerticalAlignment(2);
    messageButton_ = panelButton("dapnl0-4#UIButton", {barWidth - 250, 7}, {230, kPanelBarHeight}, u"",
                                 ui::UIActionButtonKind::Outlined);
    messageButton_->setAutoresizingMask(ui::kResizeNone);
    messageButton_->setMultiline(true);
    const math::vec2 buttonAt = messageButton_->getPosition();
    const UISize buttonSize = messageButton_->getSize();
    messageIndicator_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
        "dapnl0-5#UIActivityIndicatorView", math::vec2{buttonAt.x, buttonAt.y + (buttonSize.height - 8) / 2},
        UISize{buttonSize.width, 8}, kPanelIndicatorStyle);
    messageIndicator_->setColor(kPanelIndicator);
    messageIndicator_->setHidden(true);
    messageBar_->addChild(messageLabel_);
    messageBar_->addChild(messageButton_);
    messageBar_->addChild(messageIndicator_);

    overlayContainer_ = ui::makeSharedView<OverlayView>("dapnl0-6#OverlayView", math::vec2{0, 0}, parent);
    overlayContainer_->setAutoresizingMask(ui::kResizeStretch);
    overlayContainer_->setOutline({0, 0, 2, 0}, kPanelShadow);
    if (contentParent_ != nullptr) {
        contentParent_->addChild(dimmingView_);
        contentParent_->addChild(messageBar_);
        contentParent_->addChild(overlayContainer_);
        messageBar_->bringToFront();
    }

    const float left = buttonMargins_[0];
    const float top = buttonMargins_[1];
    const UISize buttonArea{size.width - left - buttonMargins_[2], size.height - top - buttonMargins_[3]};
    actionButton_ =
        panelButton("dapnl0-7#UIButton", {left, top}, buttonArea, u"", ui::UIActionButtonKind::Filled);
    actionButton_->setAutoresizingMask(ui::kResizeStretch);
    actionButton_->setHidden(true);
    // Filled white through the style, which then writes its title in a colour that shows on white (a
    // white fill set over the style's blue left the white title unseen).
    cancelButton_ =
        panelButton("dapnl0-8#UIButton", {left, top}, buttonArea, ui::localized(ui::TextId::Cancel),
                    ui::UIActionButtonKind::Filled, &kPanelWhite);
    cancelButton_->setAutoresizingMask(ui::kResizeStretch);
    cancelButton_->setHidden(true);
    cancelButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { collapseOverlay(); };
    cancelButton_->setKeyRole(ui::UIView::KeyRole::Cancel); // Escape closes the open overlay
    revertButton_ = panelButton("dapnl0-9#UIButton", {0, 0}, {100, kButtonHeight}, kPanelRevertGlyph,
                                ui::UIActionButtonKind::Outlined);
    revertButton_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight |
                                       ui::kResizeCentreVertically);
    // "Done" and "Cancel" of the summary are text: they take the style's own font back.
    textFontStyle_ = revertButton_->getTextAttributes(0).fontStyle;
    textFontSize_ = revertButton_->getTextAttributes(0).fontSize;
    revertButton_->setFont(ui::kFontIcon24, 0, ui::kButtonStateAll);
    panelHelp(*revertButton_, kPanelRevertHelpTopic);
    acceptButton_ = panelButton("dapnl0-A#UIButton", {0, 0}, {100, kButtonHeight}, kPanelAcceptGlyph,
                                ui::UIActionButtonKind::Filled);
    acceptButton_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight |
                                       ui::kResizeCentreVertically);
    acceptButton_->setFont(ui::kFontIcon32, 0, ui::kButtonStateAll);
    panelHelp(*acceptButton_, kPanelAcceptHelpTopic);
    addChild(actionButton_);
    addChild(cancelButton_);
    addChild(revertButton_);
    addChild(acceptButton_);
}

void DeviceActionPanel::buildTransitions() {
    messageBarTransition_ = std::make_unique<PanelTransition>(
        [this] {
            messageBar_->setPosition({messageBar_->getPosition().x, parentSize().height + 5});
            // Out of sight under the panel, the bar's button takes no keyboard focus either.
            messageBar_->setAlpha(0);
            if (contentParent_ != nullptr) {
                contentParent_->resizeContent(0);
            }
        },
        [this] {
            const float height = messageBar_->getSize().height;
            messageBar_->setPosition({messageBar_->getPosition().x, parentSize().height - height});
            messageBar_->setAlpha(1);
            if (contentParent_ != nullptr) {
                contentParent_->resizeContent(height);
            }
        });
    overlayTransition_ =
        std::make_unique<PanelTransition>([this] { applyOverlayHidden(); }, [this] { applyOverlayShown(); });
    overlayTransition_->setBeforeShow([this] {
        overlayContainer_->setSize(parentSize());
        if (const std::shared_ptr<ConfigurationOverlayView> overlay = currentOverlay()) {
            overlay->refreshContent();
        }
    });
}

std::shared_ptr<ConfigurationOverlayView> DeviceActionPanel::currentOverlay() const {
    return std::dynamic_pointer_cast<ConfigurationOverlayView>(overlayContainer_->getCurrentOverlay());
}

void DeviceActionPanel::applyOverlayHidden() {
    overlayContainer_->setPosition({0, parentSize().height});
    overlayContainer_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
    // Folded away below the content, the overlay's controls take no keyboard focus.
    overlayContainer_->setAlpha(0);
    dimmingView_->setAlpha(0);
    const bool pair = values_.recordButtons != PanelButtons::Action;
    actionButton_->setHidden(pair);
    revertButton_->setHidden(!pair);
    acceptButton_->setHidden(!pair || values_.recordButtons == PanelButtons::EntriesPair);
    cancelButton_->setHidden(true);
    if (delegate_ != nullptr) {
        delegate_->actionPanelOverlayShown(false);
    }
}

void DeviceActionPanel::applyOverlayShown() {
    overlayContainer_->setPosition({0, 0});
    overlayContainer_->setAutoresizingMask(ui::kResizeStretch);
    overlayContainer_->setAlpha(1);
    dimmingView_->setAlpha(1);
    showCancelAlone();
    if (delegate_ != nullptr) {
        delegate_->actionPanelOverlayShown(true);
    }
}

void DeviceActionPanel::performAction(std::uint32_t code) {
    if (delegate_ != nullptr) {
        delegate_->actionPanelActionChosen(code);
    }
}

void DeviceActionPanel::setPairForButtons(PanelButtons buttons) {
    acceptButton_->onClicked = nullptr;
    // Enter (in a field of the form, too) saves the edited settings or closes the summary with "Done".
    // Escape sets the summary aside with "Cancel", but leaves the edits alone: one key to end the typing
    // in a field must not throw away every setting typed before it.
    acceptButton_->setKeyRole(buttons == PanelButtons::EntriesPair ? ui::UIView::KeyRole::None
                                                                   : ui::UIView::KeyRole::Default);
    revertButton_->setKeyRole(buttons == PanelButtons::SummaryPair ? ui::UIView::KeyRole::Cancel
                                                                   : ui::UIView::KeyRole::None);
    revertButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (delegate_ != nullptr) {
            delegate_->actionPanelRevertChosen();
        }
    };
    revertButton_->setText(kPanelRevertGlyph);
    revertButton_->setFont(ui::kFontIcon24, 0, ui::kButtonStateAll);
    acceptButton_->setFont(ui::kFontIcon32, 0, ui::kButtonStateAll);
    if (buttons == PanelButtons::EditPair) {
        acceptButton_->setHidden(false);
        acceptButton_->setEnabled(true);
        acceptButton_->setText(kPanelAcceptGlyph);
        acceptButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            if (delegate_ != nullptr) {
                delegate_->actionPanelAcceptChosen();
            }
        };
    } else if (buttons == PanelButtons::EntriesPair) {
        acceptButton_->setHidden(true);
        acceptButton_->setEnabled(false);
    } else {
        // The summary is closed with "Done" or set aside with "Cancel": plain text titles.
        acceptButton_->setHidden(false);
        acceptButton_->setEnabled(true);
        acceptButton_->setText(ui::localized(ui::TextId::DonePanel));
        acceptButton_->setFont(textFontStyle_, textFontSize_, ui::kButtonStateAll);
        revertButton_->setText(ui::localized(ui::TextId::Cancel));
        revertButton_->setFont(textFontStyle_, textFontSize_, ui::kButtonStateAll);
        acceptButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            if (delegate_ == nullptr) {
                return;
            }
            delegate_->actionPanelDoneChosen(summaryOverlay_ != nullptr &&
                                             summaryOverlay_->isDisableWlanSelected());
        };
        revertButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
            if (delegate_ != nullptr) {
                delegate_->actionPanelCancelChosen();
            }
        };
    }
    layoutRevertAcceptButtons();
}

void DeviceActionPanel::setValues(const DeviceActionPanelValues& values) {
    if (overlayTransition_ == nullptr) {
        return;
    }
    values_ = values;
    const bool pair = values_.buttons != PanelButtons::Action;
    actionButton_->setHidden(pair);
    revertButton_->setHidden(!pair);
    if (pair) {
        setPairForButtons(values_.buttons);
    } else {
        acceptButton_->setHidden(true);
        actionButton_->setText(values_.status.actionText.c_str());
        actionButton_->setHidden(false);
    }
    updateVariant();
}

void DeviceActionPanel::updateVariant() {
    actionButton_->setEnabled(true);
    const std::uint32_t status = values_.status.code;
    const bool opensCertificate = values_.actionOpensCertificate;
    actionButton_->onClicked = [this, status, opensCertificate](ui::UIButton*, const ui::UIEvent&) {
        if (opensCertificate && !isCertificateShown()) {
            showCertificate();
        } else {
            performAction(status);
        }
    };
    const bool placed = applyStatusStep();
    if (values_.detailStep != PanelDetailStep::Rebooting) {
        clearCountdown();
    }
    applyDetailStep(placed);
    if (isFoldableOverlayOpen()) {
        // The codes came again while the installer has the overlay open: the bar keeps Cancel alone, and
        // the status's buttons come back when the overlay folds.
        showCancelAlone();
    }
    UISize bar;
    layoutForWidth(&bar, parentSize().width);
}

bool DeviceActionPanel::applyStatusStep() {
    switch (values_.statusStep) {
    case PanelStatusStep::DisableAction:
        showDisabledAction(values_.stepAction);
        return false;
    case PanelStatusStep::OfferAction:
        setAction(values_.stepAction);
        return false;
    case PanelStatusStep::ConcludedSummary:
        showDisabledAction(values_.stepAction);
        showSummary(values_.detail);
        return true;
    case PanelStatusStep::NotFoundBlocker:
        showOverlay(values_.status,
                    ui::makeSharedView<OverlayViewGenericBlocker>("dapnl1-1#OverlayViewGenericBlocker",
                                                                  math::vec2{0, 0}, parentSize()),
                    false);
        return true;
    case PanelStatusStep::None:
        return false;
    }
    return false;
}

std::shared_ptr<ConfigurationOverlayView> DeviceActionPanel::makeOverlay(OverlayKind kind,
                                                                         std::uint32_t code) {
    const UISize size = parentSize();
    const auto tag = static_cast<std::int32_t>(code);
    switch (kind) {
    case OverlayKind::Certificate: {
        auto overlay = ui::makeSharedView<OverlayViewAcceptCertificate>(
            "dapnl1-2#OverlayViewAcceptCertificate", math::vec2{0, 0}, size, tag);
        overlay->setCertificate(values_.certificate);
        overlay->onAction = [this, code] { performAction(code); };
        return overlay;
    }
    case OverlayKind::Authenticate: {
        auto overlay = ui::makeSharedView<OverlayViewAuthenticate>(
            "dapnl1-3#OverlayViewAuthenticate", math::vec2{0, 0}, size, tag,
            delegate_ != nullptr ? delegate_->actionPanelNotifications() : nullptr);
        overlay->onSubmit = [this](const char16_t* password) -> const void* {
            if (delegate_ == nullptr) {
                return nullptr;
            }
            std::string text = panelLoginPassword(password);
            const void* camera = delegate_->actionPanelPasswordSubmitted(text.c_str());
            std::fill(text.begin(), text.end(), '\0');
            return camera;
        };
        return overlay;
    }
    case OverlayKind::ConnectWlan: {
        auto overlay = ui::makeSharedView<OverlayViewConnectAP>("dapnl1-4#OverlayViewConnectAP",
                                                                math::vec2{0, 0}, size, tag);
        overlay->onAction = [this, code](ui::UIButton*) { performAction(code); };
        return overlay;
    }
    case OverlayKind::Compare:
        return makeCompareOverlay(size, tag);
    case OverlayKind::Waiting:
        break;
    }
    auto overlay =
        ui::makeSharedView<OverlayViewWaiting>("dapnl1-6#OverlayViewWaiting", math::vec2{0, 0}, size, tag);
    overlay->setBusy(true);
    return overlay;
}

std::shared_ptr<ConfigurationOverlayView> DeviceActionPanel::makeCompareOverlay(UISize size,
                                                                                std::int32_t tag) {
    if (delegate_ != nullptr) {
        return delegate_->makeConfigMismatchOverlay(size, tag);
    }
    // Nobody to read the values from: the comparison stays blank.
    auto blank = ui::makeSharedView<ConfigurationOverlayView>("dapnl1-8#ConfigurationOverlayView",
                                                              math::vec2{0, 0}, size, tag);
    blank->setBackgroundColor({1, 1, 1, 1});
    return blank;
}

void DeviceActionPanel::showSummary(const DeviceActionCode& code) {
    if (!values_.summary) {
        return;
    }
    summaryOverlay_ = ui::makeSharedView<OverlayViewDeviceSummary>(
        "dapnl1-7#OverlayViewDeviceSummary", math::vec2{0, 0}, parentSize(),
        static_cast<std::int32_t>(code.code), *values_.summary, values_.snapshots);
    summaryOverlay_->setAnimatedTransition(false);
    showOverlay(code, summaryOverlay_, false);
}

void DeviceActionPanel::applyDetailStep(bool placed) {
    const bool singleCamera = values_.singleCamera;
    const DeviceActionCode detail = values_.detail;
    const auto blocker = [this, &detail] {
        showOverlay(detail,
                    ui::makeSharedView<OverlayViewGenericBlocker>("dapnl1-1#OverlayViewGenericBlocker",
                                                                  math::vec2{0, 0}, parentSize()),
                    false);
        messageBarTransition_->animateOut();
    };
    const auto waiting = [this, &detail] {
        auto overlay =
            std::static_pointer_cast<OverlayViewWaiting>(makeOverlay(OverlayKind::Waiting, detail.code));
        if (values_.waitingText) {
            overlay->setMessage(ui::localized(*values_.waitingText));
        }
        return overlay;
    };
    const auto fallback = [this, placed] {
        messageBarTransition_->animateOut();
        removeOverlayUnlessPlaced(placed);
    };
    switch (values_.detailStep) {
    case PanelDetailStep::Fallback:
        fallback();
        return;
    case PanelDetailStep::Message:
        showMessage(detail);
        removeOverlayUnlessPlaced(placed);
        return;
    case PanelDetailStep::Blocker:
        blocker();
        return;
    case PanelDetailStep::Certificate:
        showOverlay(detail, makeOverlay(OverlayKind::Certificate, detail.code), !singleCamera);
        if (singleCamera) {
            messageBarTransition_->animateOut();
        }
        return;
    case PanelDetailStep::Authenticate: {
        if (overlayContainer_->getViewTag() == static_cast<std::int32_t>(detail.code) &&
            currentOverlay() != nullptr) {
            // The overlay stays with what the installer has typed.
            return;
        }
        auto overlay = std::static_pointer_cast<OverlayViewAuthenticate>(
            makeOverlay(OverlayKind::Authenticate, detail.code));
        showOverlay(detail, overlay, !singleCamera);
        if (values_.authenticateExpanded) {
            if (!singleCamera) {
                overlayTransition_->jumpIn();
                showCancelAlone();
            }
            overlay->focusPasswordField();
            messageBarTransition_->animateOut();
        }
        return;
    }
    case PanelDetailStep::ConnectWlan:
        showOverlay(detail, makeOverlay(OverlayKind::ConnectWlan, detail.code), false);
        messageBarTransition_->animateOut();
        return;
    case PanelDetailStep::Waiting:
        showOverlay(detail, waiting(), false);
        return;
    case PanelDetailStep::Rebooting: {
        auto overlay = waiting();
        showOverlay(detail, overlay, false);
        messageBarTransition_->animateOut();
        installCountdown(overlay);
        return;
    }
    case PanelDetailStep::Searching: {
        auto overlay = waiting();
        if (!singleCamera) {
            overlay->setAnimatedTransition(false);
        }
        showOverlay(detail, overlay, !singleCamera, true);
        if (singleCamera) {
            messageBarTransition_->animateOut();
        }
        return;
    }
    case PanelDetailStep::Compare:
        if (const std::shared_ptr<ConfigurationOverlayView> shown = currentOverlay();
            shown != nullptr && overlayContainer_->getViewTag() == static_cast<std::int32_t>(detail.code) &&
            shown->getParent() == overlayContainer_.get()) {
            // A status refresh: the comparison updates in place (it keeps its scroll position and its
            // buttons under the pointer).
            shown->refreshContent();
            return;
        }
        showOverlay(detail, makeOverlay(OverlayKind::Compare, detail.code), true);
        return;
    case PanelDetailStep::Summary:
        showSummary(detail);
        messageBarTransition_->animateOut();
        return;
    }
}

void DeviceActionPanel::removeOverlayUnlessPlaced(bool placed) {
    if (placed) {
        return;
    }
    if (values_.singleCamera) {
        hideOverlay(true);
    } else {
        overlayContainer_->setViewTag(0);
        hideOverlay(false);
    }
}

void DeviceActionPanel::showOverlay(const DeviceActionCode& shown,
                                    const std::shared_ptr<ConfigurationOverlayView>& overlay, bool collapsed,
                                    bool indicator) {
    const auto code = static_cast<std::int32_t>(shown.code);
    const bool same = overlayContainer_->getViewTag() == code && isOverlayShown();
    // The overlay fills the container as it is now: the container takes the content area's size when it
    // opens, and the overlay stretches with it (one made at the content area's size inside a container of
    // an older size would take every change of the window's size twice).
    overlay->setPosition({0, 0});
    overlay->setSize(overlayContainer_->getSize());
    overlay->setAutoresizingMask(ui::kResizeStretch);
    overlayContainer_->removeAllChildren(false);
    KV_CHECK_MSG(!overlayContainer_->hasCurrentOverlay(), "view_.expired()");
    overlayContainer_->setCurrentOverlay(overlay);
    overlayContainer_->addChild(overlay);
    overlayContainer_->setViewTag(code);
    overlay->setUserInteractionMode(ui::UIM_UserInteractionBlocking);
    overlayFoldable_ = collapsed;
    if (!collapsed) {
        overlayTransition_->jumpIn();
        // An expanded overlay cannot be collapsed: the bar keeps the status's own buttons.
        cancelButton_->setHidden(true);
        showStatusButtons();
        return;
    }
    if (!same) {
        overlayTransition_->jumpOut();
    } else {
        overlayContainer_->setSize(parentSize());
        overlay->refreshContent();
    }
    messageLabel_->setText(shown.message.c_str());
    messageButton_->setText(shown.actionText.c_str());
    messageButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { openCollapsedOverlay(); };
    messageButton_->setHidden(indicator);
    messageIndicator_->setHidden(!indicator);
    if (indicator) {
        messageIndicator_->startAnimating();
    } else {
        messageIndicator_->stopAnimating();
    }
    if (!same) {
        messageBarTransition_->animateIn();
    }
}

bool DeviceActionPanel::isCertificateShown() const {
    return isOverlayShown() && currentOverlay() != nullptr &&
           overlayContainer_->getViewTag() == static_cast<std::int32_t>(values_.status.code);
}

// A certificate is trusted only from its own page, where its subject and fingerprint are read first. The
// status is the certificate's own code here: it names the page.
void DeviceActionPanel::showCertificate() {
    const DeviceActionCode certificate = values_.status;
    if (overlayContainer_->getViewTag() != static_cast<std::int32_t>(certificate.code) ||
        currentOverlay() == nullptr) {
        showOverlay(certificate, makeOverlay(OverlayKind::Certificate, certificate.code), true);
    }
    openCollapsedOverlay();
}

void DeviceActionPanel::openCollapsedOverlay() {
    overlayTransition_->animateIn();
    showCancelAlone();
    messageBarTransition_->animateOut();
    // The password overlay is opened to type into: its field takes the keys, not the button just shown.
    if (auto overlay = std::dynamic_pointer_cast<OverlayViewAuthenticate>(currentOverlay())) {
        overlay->focusPasswordField();
    }
}

bool DeviceActionPanel::isFoldableOverlayOpen() const {
    return overlayFoldable_ && overlayTransition_ != nullptr && overlayTransition_->headsForShown();
}

// An overlay opened over the content from its message: Cancel, which folds it back, is the bar's only
// button; the status's action or pair must not show over or under it.
void DeviceActionPanel::showCancelAlone() {
    actionButton_->setHidden(true);
    revertButton_->setHidden(true);
    acceptButton_->setHidden(true);
    cancelButton_->setHidden(false);
}

// The status's own buttons: its action, or the pair it answers with (the edits' revert and accept, the
// entries' revert alone, the summary's "Done" and "Cancel"), which the action button must not cover.
void DeviceActionPanel::showStatusButtons() {
    const bool pair = values_.buttons != PanelButtons::Action;
    actionButton_->setHidden(pair);
    revertButton_->setHidden(!pair);
    acceptButton_->setHidden(!pair || values_.buttons == PanelButtons::EntriesPair);
    if (pair) {
        layoutRevertAcceptButtons();
    }
}

void DeviceActionPanel::collapseOverlay() {
    overlayTransition_->animateOut();
    messageBarTransition_->animateIn();
}

void DeviceActionPanel::hideOverlay(bool animated) {
    std::shared_ptr<ConfigurationOverlayView> removed = currentOverlay();
    if (removed != nullptr) {
        removed->removeFromParent(true);
    }
    if (animated && removed != nullptr && removed->hasAnimatedTransition()) {
        overlayTransition_->animateOut();
    } else {
        overlayTransition_->jumpOut();
    }
}

void DeviceActionPanel::showMessage(const DeviceActionCode& shown) {
    messageIndicator_->setHidden(true);
    messageIndicator_->stopAnimating();
    messageLabel_->setText(shown.message.c_str());
    messageButton_->setHidden(false);
    messageButton_->setText(shown.actionText.c_str());
    const std::uint32_t code = shown.code;
    messageButton_->onClicked = [this, code](ui::UIButton*, const ui::UIEvent&) { performAction(code); };
    messageBarTransition_->animateIn();
}

void DeviceActionPanel::showDisabledAction(const DeviceActionCode& shown) {
    actionButton_->setText(shown.actionText.c_str());
    actionButton_->setEnabled(false);
}

void DeviceActionPanel::setAction(const DeviceActionCode& shown) {
    actionButton_->setText(shown.actionText.c_str());
    const std::uint32_t code = shown.code;
    actionButton_->onClicked = [this, code](ui::UIButton*, const ui::UIEvent&) { performAction(code); };
}

void DeviceActionPanel::showBackToOverview(bool keepMessage) {
    if (messageBarTransition_ == nullptr) {
        return;
    }
    if (!keepMessage) {
        messageBarTransition_->animateOut();
    }
    revertButton_->setHidden(true);
    acceptButton_->setHidden(true);
    // Under an open overlay the button waits for the overlay to fold.
    actionButton_->setHidden(isFoldableOverlayOpen());
    actionButton_->setEnabled(true);
    actionButton_->setText(ui::localized(ui::TextId::BackToOverview));
    actionButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (delegate_ != nullptr) {
            delegate_->actionPanelBackToOverviewChosen();
        }
    };
}

void DeviceActionPanel::installCountdown(const std::shared_ptr<ConfigurationOverlayView>& waiting) {
    countdownOverlay_ = std::static_pointer_cast<OverlayViewWaiting>(waiting);
}

void DeviceActionPanel::showRebootCountdown(std::int32_t seconds) {
    if (countdownOverlay_ == nullptr) {
        return;
    }
    if (seconds <= 0) {
        countdownOverlay_->setMessage(ui::localized(ui::TextId::WaitingForCamera));
    } else {
        countdownOverlay_->setMessage(panelCountdownText(seconds).c_str());
    }
}

void DeviceActionPanel::clearCountdown() {
    countdownOverlay_.reset();
}

void DeviceActionPanel::forgetDevice() {
    if (overlayTransition_ == nullptr) {
        return;
    }
    clearCountdown();
    overlayContainer_->setViewTag(0);
    hideOverlay(false);
    messageBarTransition_->jumpOut();
    // Nothing read of the camera stays once it went.
    values_.recordButtons = PanelButtons::Action;
    values_.certificate = DeviceCertificateRecord{kDeviceCertificateNotReceived, {}, {}};
    values_.summary.reset();
    values_.snapshots.clear();
}

void DeviceActionPanel::layoutForWidth(UISize* barSize, float width) {
    if (contentParent_ == nullptr) {
        return;
    }
    const float inset = width <= 320 ? 5.0f : 10.0f;
    const float barWidth = std::max(0.0f, width - 2 * inset);
    messageButton_->setSize({barWidth, kPanelBarHeight});
    const UIRect buttonContent = messageButton_->measureText(false, 0);
    const float wanted = std::max(180.0f, buttonContent.width() + 20);
    const float buttonWidth = std::max(0.0f, std::min(barWidth - 20, wanted));
    const UIRect labelContent = messageLabel_->measureContent(false, 0);
    float barHeight = 0;
    if (labelContent.width() + 20 + wanted + 20 <= barWidth) {
        messageButton_->setSize({buttonWidth, kPanelBarHeight});
        const float buttonHeight =
            std::max(kPanelBarHeight, messageButton_->measureText(true, buttonWidth).height());
        barHeight = buttonHeight + 10;
        messageLabel_->setSize({labelContent.width(), labelContent.height()});
        messageLabel_->setPosition({10, (barHeight - labelContent.height()) / 2});
        messageLabel_->setTextAlignment(0);
        messageButton_->setSize({buttonWidth, buttonHeight});
        messageButton_->setPosition({barWidth - 10 - buttonWidth, barHeight - buttonHeight - 5});
    } else {
        const UIRect wrapped = messageLabel_->measureContent(true, barWidth - 20);
        messageButton_->setSize({buttonWidth, kPanelBarHeight});
        const float buttonHeight =
            std::max(kPanelBarHeight, messageButton_->measureText(true, buttonWidth).height());
        barHeight = wrapped.height() + buttonHeight + 2 + 10 + 5;
        messageLabel_->setSize({barWidth - 20, wrapped.height()});
        messageLabel_->setPosition({10, 2});
        messageLabel_->setTextAlignment(2);
        messageButton_->setSize({buttonWidth, buttonHeight});
        messageButton_->setPosition({(barWidth - buttonWidth) / 2, barHeight - buttonHeight - 5});
    }
    messageBar_->setSize({barWidth, barHeight});
    if (barSize != nullptr) {
        *barSize = {barWidth, barHeight};
    }
    const float parentHeight = parentSize().height;
    if (messageBar_->getPosition().y < parentHeight) {
        messageBar_->setPosition({inset, parentHeight - barHeight});
        if (contentParent_ != nullptr) {
            contentParent_->resizeContent(barHeight);
        }
    } else {
        messageBar_->setPosition({inset, messageBar_->getPosition().y});
    }
    const math::vec2 buttonAt = messageButton_->getPosition();
    const UISize buttonSize = messageButton_->getSize();
    messageIndicator_->setPosition({buttonAt.x, buttonAt.y + (buttonSize.height - 8) / 2});
    messageIndicator_->setSize({buttonSize.width, 8});

    const float margin = width <= 320 ? 10.0f : std::min((width - 320) / 2 + 10, 33.0f);
    buttonMargins_[0] = margin;
    buttonMargins_[2] = margin;
    layoutRevertAcceptButtons();
    const UISize area{std::max(0.0f, width - 2 * margin), kButtonHeight};
    actionButton_->setMultiline(true);
    actionButton_->setPosition({margin, buttonMargins_[1]});
    actionButton_->setSize(area);
    cancelButton_->setPosition({margin, buttonMargins_[1]});
    cancelButton_->setSize(area);
}

void DeviceActionPanel::layoutRevertAcceptButtons() {
    const float panelWidth = getSize().width;
    const float top = buttonMargins_[1];
    const bool revertShown = !revertButton_->isHidden();
    const bool acceptShown = !acceptButton_->isHidden();
    const float revertContent = revertButton_->measureText(false, 0).width();
    const float acceptContent = acceptButton_->measureText(false, 0).width();
    float revertWidth = 0;
    float acceptWidth = 0;
    float revertX = panelWidth - buttonMargins_[2];
    if (revertShown) {
        revertWidth = std::max(100.0f, revertContent + 2 * kPanelButtonSpacing);
        revertX = panelWidth - revertWidth - buttonMargins_[2];
        revertButton_->setPosition({revertX, top});
        revertButton_->setSize({revertWidth, kButtonHeight});
    }
    if (acceptShown) {
        acceptWidth = std::max(100.0f, acceptContent + 2 * kPanelButtonSpacing);
        const float right = revertShown ? revertX : panelWidth;
        acceptButton_->setPosition({right - kPanelPairGap - acceptWidth, top});
        acceptButton_->setSize({acceptWidth, kButtonHeight});
    }
    if (!revertShown || !acceptShown) {
        return;
    }
    KV_CHECK_MSG(revertWidth != 0 && acceptWidth != 0, "revertBtnWidth != 0 && acceptBtnWidth != 0");
    const float total = acceptWidth + revertWidth + kPanelPairGap + buttonMargins_[0] + buttonMargins_[2];
    if (total <= panelWidth) {
        return;
    }
    const float singleRevert = std::max(100.0f, revertContent + kPanelButtonSpacing);
    const float singleAccept = std::max(100.0f, acceptContent + kPanelButtonSpacing);
    float pairRevert = singleRevert;
    float pairAccept = singleAccept;
    if (singleAccept + singleRevert + kPanelPairGap > panelWidth) {
        // Even single spacing is too wide: two equal buttons that stay inside the panel.
        const float each = std::max(0.0f, (panelWidth - kPanelPairGap) / 2);
        pairRevert = each;
        pairAccept = each;
    }
    const float pair = pairAccept + pairRevert + kPanelPairGap;
    const float x = panelWidth - ((panelWidth - pair) / 2 + pairRevert);
    revertButton_->setPosition({x, top});
    revertButton_->setSize({pairRevert, kButtonHeight});
    acceptButton_->setPosition({x - kPanelPairGap - pairAccept, top});
    acceptButton_->setSize({pairAccept, kButtonHeight});
}
