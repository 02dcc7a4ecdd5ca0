#include "devicemanagement/configuration/camera_snapshot_preview_view.h"

#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/image.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/page_indicator.h"
#include "ui/style.h"
#include "ui/view_manager.h"

#include <algorithm>
#include <string>

namespace {

constexpr UIColor kPreviewStatusColour{0x7A / 255.0f, 0x7F / 255.0f, 0x88 / 255.0f, 1};
constexpr UIColor kPreviewGrey{0xBF / 255.0f, 0xC0 / 255.0f, 0xC2 / 255.0f, 1};
constexpr UIColor kPreviewWhite{1, 1, 1, 1};
constexpr UIColor kPreviewShadow{0, 0, 0, 0.25f};
constexpr UIColor kPreviewArrowBackground{0, 0, 0, 0.3f};
constexpr std::uint32_t kPreviewPlaceholderIcon = 103;
constexpr float kPreviewArrowWidth = 32;
constexpr float kPreviewArrowHeight = 48;
// The icon font's arrows (the text fonts have no glyph for the line arrows of punctuation).
constexpr char16_t kPreviewPreviousGlyph[] = u"\uE0A0";
constexpr char16_t kPreviewNextGlyph[] = u"\uE181";
constexpr std::uint32_t kPreviewAllStates = 0xFFFFFFFF;
constexpr std::uint8_t kPreviewFill = 15;

} // namespace

NavigationOverlay::NavigationOverlay(math::vec2 position, UISize size) : UIView(position, size) {
    const float top = (size.height - kPreviewArrowHeight) / 2;
    previous_ = ui::makeSharedView<ui::UIButton>("previewPrevious", math::vec2{0, top},
                                                 UISize{kPreviewArrowWidth, kPreviewArrowHeight},
                                                 kPreviewPreviousGlyph);
    next_ =
        ui::makeSharedView<ui::UIButton>("previewNext", math::vec2{size.width - kPreviewArrowWidth, top},
                                         UISize{kPreviewArrowWidth, kPreviewArrowHeight}, kPreviewNextGlyph);
    previous_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft |
                                   ui::kResizeCentreVertically);
    next_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight | ui::kResizeCentreVertically);
    for (int direction = 0; direction < 2; ++direction) {
        ui::UIButton& button = direction == 0 ? *previous_ : *next_;
        button.setFont(ui::kFontIcon32, 0, kPreviewAllStates);
        button.setTextColor(kPreviewWhite, kPreviewAllStates);
        button.setBackgroundColor(kPreviewArrowBackground, kPreviewAllStates);
        button.onClicked = [this, direction](ui::UIButton*, const ui::UIEvent&) {
            if (onStep) {
                onStep(direction);
            }
        };
        addChild(direction == 0 ? previous_ : next_);
    }
}

NavigationOverlay::~NavigationOverlay() = default;

CameraSnapshotPreviewView::CameraSnapshotPreviewView(math::vec2 position, UISize size, ui::UIRunLoop* runLoop)
    : UIView(position, size) {
    const float w = size.width;
    const float h = size.height;
    const UISize picture{w, std::max(0.0f, h - kStatusHeight)};
    setBackgroundColor(kPreviewWhite);
    setShadow(math::vec2{0, 0}, 4.5f, -1.5f, kPreviewShadow);

    container_ = ui::makeSharedView<ui::UIView>("previewContainer", math::vec2{0, 0}, picture);
    container_->setBackgroundColor(ui::shadeColor(kPreviewGrey, 1));
    container_->setAutoresizingMask(ui::kResizeNone);
    addChild(container_);

    placeholder_ = ui::makeSharedView<ui::UILabel>("previewPlaceholder", math::vec2{0, 0}, picture,
                                                   ui::getIconGlyph(kPreviewPlaceholderIcon));
    placeholder_->setFont(ui::kFontIcon48, 0);
    placeholder_->setTextColor(kPreviewWhite);
    placeholder_->setTextAlignment(2);
    placeholder_->setVerticalAlignment(2);
    placeholder_->setAutoresizingMask(kPreviewFill);
    container_->addChild(placeholder_);

    activity_ = ui::makeSharedView<ui::UIActivityIndicatorView>("previewActivity", math::vec2{0, 0}, picture,
                                                                0, runLoop);
    activity_->setAutoresizingMask(kPreviewFill);
    activity_->setHidden(true);
    container_->addChild(activity_);

    imageView_ = ui::makeSharedView<ui::UIImageView>("previewImage", math::vec2{0, 0}, picture);
    imageView_->setContentMode(3);
    imageView_->setClipsToBounds(true);
    imageView_->setAutoresizingMask(kPreviewFill);
    container_->addChild(imageView_);

    navigation_ = ui::makeSharedView<NavigationOverlay>("previewNavigation", math::vec2{0, 0}, picture);
    navigation_->setAutoresizingMask(kPreviewFill);
    navigation_->setHidden(true);
    navigation_->onStep = [this](int direction) {
        if (direction == 0) {
            pageIndicator_->previousPage(true, true);
        } else {
            pageIndicator_->nextPage(true, true);
        }
    };
    imageView_->addChild(navigation_);

    statusLabel_ = ui::makeSharedView<ui::UILabel>("previewStatus", math::vec2{4, h - kStatusHeight},
                                                   UISize{w - 8, kStatusHeight},
                                                   ui::localized(ui::TextId::NoCameraSelected));
    statusLabel_->setFont(ui::kFontMedium, ui::kFontCaptionSize);
    statusLabel_->setTextColor(kPreviewStatusColour);
    statusLabel_->setMultiline(true);
    statusLabel_->setTextAlignment(2);
    statusLabel_->setVerticalAlignment(2);
    statusLabel_->setAutoresizingMask(ui::kResizeKeepLeftRight);

    lineLabel_ =
        ui::makeSharedView<ui::UILabel>("previewLine", math::vec2{8, h - kStatusHeight},
                                        UISize{0.3f * w, kStatusHeight}, ui::localized(ui::TextId::Line));
    lineLabel_->setFont(ui::kFontRegularSmall, 0);
    lineLabel_->setVerticalAlignment(2);
    lineLabel_->setAutoresizingMask(ui::kResizeKeepLeft | ui::kResizeKeepBottom);
    lineLabel_->setAlpha(0);

    pageIndicator_ = ui::makeSharedView<ui::UIPageIndicator>("previewLines", math::vec2{0, h - kStatusHeight},
                                                             UISize{w, kStatusHeight});
    pageIndicator_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
    pageIndicator_->setBorder(kPreviewGrey, 4, 1);
    pageIndicator_->setBorderInsets(UIInsets{8, 0, 8, 0});
    pageIndicator_->setAlpha(0);
    pageIndicator_->pageChanged = [this](int page) { pageChanged(page); };

    addChild(pageIndicator_);
    addChild(lineLabel_);
    addChild(statusLabel_);

    setStatus(Status::kNoCamera);
}

CameraSnapshotPreviewView::~CameraSnapshotPreviewView() {
    pageIndicator_->pageChanged = nullptr;
    navigation_->onStep = nullptr;
}

void CameraSnapshotPreviewView::onLayout(const ui::UILayoutRecord& record) {
    UIView::onLayout(record);
    const UISize size = getSize();
    const float extra = lineCount_ > 1 ? kStatusHeight : 0;
    const UISize picture{size.width, std::max(0.0f, size.height - kStatusHeight - extra)};
    container_->setSize(picture);
    ui::UIViewManager* manager = ui::getUIViewManager();
    const float scale = manager != nullptr ? std::max(1.0f, manager->getWindowScale()) : 1.0f;
    const bool wide = picture.width > picture.height;
    if (delegate_ != nullptr) {
        delegate_->previewPictureAreaChanged(wide ? static_cast<std::uint32_t>(picture.width) : 0,
                                             wide ? 0 : static_cast<std::uint32_t>(picture.height), scale);
    }
    statusLabel_->setPosition(math::vec2{4, size.height - kStatusHeight - extra});
    statusLabel_->setSize(UISize{size.width - 8, kStatusHeight});
    const float shown = lineCount_ > 1 ? 1.0f : 0.0f;
    lineLabel_->setAlpha(shown);
    pageIndicator_->setAlpha(shown);
}

std::array<float, 4> CameraSnapshotPreviewView::getPreferredFrame(float width) const {
    const float aspect = aspect_ > 0 ? aspect_ : 16.0f / 9.0f;
    float pictureHeight = width / aspect;
    float left = 0;
    float right = width;
    if (pictureHeight > kMaxPictureHeight) {
        pictureHeight = kMaxPictureHeight;
        left = (width - kMaxPictureHeight * aspect) / 2;
        right = left + kMaxPictureHeight * aspect;
    }
    const float height = pictureHeight + kStatusHeight + (lineCount_ > 1 ? kStatusHeight : 0);
    return {0, left, height, right};
}

void CameraSnapshotPreviewView::showCamera(std::uint32_t lineCount) {
    if (lineCount > 1) {
        pageIndicator_->setPageCount(static_cast<int>(lineCount));
    }
    pageIndicator_->setCurrentPage(0, false);
    showLine(1);
    setLineCount(lineCount);
}

void CameraSnapshotPreviewView::showNoCamera() {
    setLineCount(0);
}

void CameraSnapshotPreviewView::setLineCount(std::uint32_t lineCount) {
    const std::uint32_t oldCount = lineCount_;
    lineCount_ = lineCount;
    navigation_->setHidden(lineCount_ < 2);
    imageView_->clearImage();
    if (lineCount_ != oldCount) {
        relayoutForm();
        setNeedsLayout(false);
    }
}

void CameraSnapshotPreviewView::pageChanged(int page) {
    if (delegate_ != nullptr) {
        delegate_->previewLineSelected(static_cast<std::uint32_t>(std::max(0, page)) + 1);
    }
}

void CameraSnapshotPreviewView::showPicture(const std::uint8_t* pixels, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t stride) {
    const bool picture = pixels != nullptr && width != 0 && height != 0;
    ui::UIImage image;
    if (picture && image.createFromPixels(width, height, stride,
                                          reinterpret_cast<const std::uint32_t*>(pixels), 96, 96)) {
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        if (aspect != aspect_) {
            aspect_ = aspect;
            relayoutForm();
            setNeedsLayout(false);
        }
        imageView_->setImage(image);
    } else if (picture) {
        // No graphics context (no window yet): the picture arrived but cannot be shown.
        aspect_ = static_cast<float>(width) / static_cast<float>(height);
    } else {
        imageView_->clearImage();
    }
    setNeedsDisplay(true);
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    if (w != lastWidth_ || h != lastHeight_) {
        lastWidth_ = w;
        lastHeight_ = h;
        setNeedsLayout(false);
    }
}

void CameraSnapshotPreviewView::clearPicture() {
    imageView_->clearImage();
}

void CameraSnapshotPreviewView::setStatus(Status status) {
    status_ = status;
    const ui::TextId text = status == Status::kNoPreview   ? ui::TextId::NoPreviewAvailable
                            : status == Status::kLoading   ? ui::TextId::TryingToLoadAPreview
                            : status == Status::kReady     ? ui::TextId::Ready
                            : status == Status::kRebooting ? ui::TextId::TheCameraIsRebooting
                                                           : ui::TextId::NoCameraSelected;
    statusLabel_->setText(ui::localized(text));
    statusLabel_->setTextColor(kPreviewStatusColour);
    const bool placeholderShown = status != Status::kLoading && status != Status::kReady;
    placeholder_->setHidden(!placeholderShown);
    if (status == Status::kLoading) {
        activity_->setHidden(false);
        activity_->startAnimating();
    } else {
        activity_->stopAnimating();
        activity_->setHidden(true);
    }
}

void CameraSnapshotPreviewView::showLine(std::uint32_t line) {
    std::u16string text = ui::localized(ui::TextId::Line);
    text += u' ';
    for (char c : std::to_string(line)) {
        text += static_cast<char16_t>(c);
    }
    lineLabel_->setText(text.c_str());
}

void CameraSnapshotPreviewView::relayoutForm() {
    if (auto form = formView_.lock()) {
        form->setNeedsLayout(false);
    }
}
