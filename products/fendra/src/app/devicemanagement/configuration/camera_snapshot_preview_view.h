#pragma once
// A still picture of one camera, refreshed about twice a second while active, with a status line under it
// and, for cameras with several video lines, a line selector (page indicator and arrows over the picture).
// It draws what its owner gives it: the camera's video lines and the line shown, the picture (none: the
// placeholder) and the status under it. It reports the line the installer steps to and the size its picture
// takes to its delegate (CameraSnapshotPreviewController, which fetches the pictures). Without a delegate
// it draws the values it is given and asks for nothing.
//
// Thread: main thread only; create it with ui::makeSharedView.

#include "devicemanagement/configuration/camera_snapshot_preview_delegate.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

// Two arrow buttons over the picture; the callback gets 0 for the previous and 1 for the next line.
class NavigationOverlay final : public ui::UIView {
public:
    NavigationOverlay(math::vec2 position, UISize size);
    ~NavigationOverlay() override;

    std::function<void(int)> onStep;
    ui::UIButton& button(int direction) const { return direction == 0 ? *previous_ : *next_; }

private:
    std::shared_ptr<ui::UIButton> previous_;
    std::shared_ptr<ui::UIButton> next_;
};

class CameraSnapshotPreviewView final : public ui::UIView {
public:
    enum class Status : std::int32_t {
        kNoPreview = 0,
        kLoading = 1,
        kReady = 2,
        kNoCamera = 3,
        kRebooting = 4
    };
    static constexpr float kStatusHeight = 38;
    static constexpr float kMaxPictureHeight = 350;

    // `runLoop` animates the activity indicator while a picture loads; null: it stands still.
    CameraSnapshotPreviewView(math::vec2 position, UISize size, ui::UIRunLoop* runLoop);
    ~CameraSnapshotPreviewView() override;

    void onLayout(const ui::UILayoutRecord& record) override;

    // Not owned; null: the view reports nothing.
    void setDelegate(ICameraSnapshotPreviewDelegate* delegate) { delegate_ = delegate; }
    // A camera with `lineCount` video lines, shown from its first line without a picture: the line selector
    // and the arrows for two lines or more.
    void showCamera(std::uint32_t lineCount);
    // No camera: no lines, no selector, no picture.
    void showNoCamera();
    // The line shown (from 1) under the picture.
    void showLine(std::uint32_t line);
    // A picture of 32-bit RGBA rows sizes the row by its aspect; null pixels or a zero side take the picture
    // down.
    void showPicture(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                     std::uint32_t stride);
    // Takes the picture down and nothing else.
    void clearPicture();
    void setStatus(Status status);
    void setFormView(const std::shared_ptr<ui::UIView>& formView) { formView_ = formView; }
    // {0, left, height, right} of the row for a form width.
    std::array<float, 4> getPreferredFrame(float width) const;

    Status status() const { return status_; }
    const ui::UILabel& statusLabel() const { return *statusLabel_; }
    const ui::UILabel& lineLabel() const { return *lineLabel_; }
    const ui::UILabel& placeholder() const { return *placeholder_; }
    ui::UIImageView& imageView() const { return *imageView_; }
    ui::UIPageIndicator& pageIndicator() const { return *pageIndicator_; }
    NavigationOverlay& navigation() const { return *navigation_; }
    const ui::UIView& container() const { return *container_; }
    std::uint32_t lineCount() const { return lineCount_; }
    float aspect() const { return aspect_; }

private:
    void setLineCount(std::uint32_t lineCount);
    void pageChanged(int page);
    void relayoutForm();

    ICameraSnapshotPreviewDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::UIView> container_;
    std::shared_ptr<ui::UILabel> placeholder_;
    std::shared_ptr<ui::UIActivityIndicatorView> activity_;
    std::shared_ptr<ui::UIImageView> imageView_;
    std::shared_ptr<NavigationOverlay> navigation_;
    std::shared_ptr<ui::UILabel> statusLabel_;
    std::shared_ptr<ui::UILabel> lineLabel_;
    std::shared_ptr<ui::UIPageIndicator> pageIndicator_;
    std::weak_ptr<ui::UIView> formView_;
    std::uint32_t lineCount_ = 0;
    float aspect_ = 16.0f / 9.0f;
    float lastWidth_ = 0;
    float lastHeight_ = 0;
    Status status_ = Status::kNoCamera;
};
