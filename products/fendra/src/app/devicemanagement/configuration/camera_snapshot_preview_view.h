#pragma once
// A still picture of one camera, refreshed about twice a second while active, with a status line under it
// and, for cameras with several video lines, a line selector (page indicator and arrows over the picture).
// The owner creates it as a form row, hands it the camera and switches it on and off with its panel.
// A picture that cannot be had or decoded leaves the placeholder and "No preview available". The view reads
// nothing of the camera's record: its fetcher, the one link to the camera, tells what it shows before a
// picture.
//
// Thread: main thread only; create it with ui::makeSharedView.

#include "devicemanagement/configuration/preview_fetcher.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <array>
#include <cstdint>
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
    // Fetches without an answer in a row after which a shown picture is taken down.
    static constexpr std::uint32_t kUnansweredFetchesBeforeNoPreview = 2;

    CameraSnapshotPreviewView(math::vec2 position, UISize size, const AppServices& services);
    ~CameraSnapshotPreviewView() override;

    void onLayout(const ui::UILayoutRecord& record) override;

    void setPreviewActive(bool active);
    void setDevice(model::DeviceData* device);
    // Lets go of the camera while it restarts, as setDevice(nullptr) does, but says that it restarts: the
    // camera is still the selected one. The next setDevice with it binds it again.
    void releaseRebootingDevice();
    void refresh();
    void setFormView(const std::shared_ptr<ui::UIView>& formView) { formView_ = formView; }
    // {0, left, height, right} of the row for a form width.
    std::array<float, 4> getPreferredFrame(float width) const;
    void showImage(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                   std::uint32_t stride);
    void onPageChanged(int page);

    Status status() const { return status_; }
    PreviewFetcher& fetcher() { return fetcher_; }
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
    void setStatus(Status status);
    void setLineText(std::uint32_t line);
    void relayoutForm();

    PreviewFetcher fetcher_;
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
    model::DeviceData* device_ = nullptr;
    bool deviceSet_ = false;
    float aspect_ = 16.0f / 9.0f;
    float lastWidth_ = 0;
    float lastHeight_ = 0;
    Status status_ = Status::kNoCamera;
    // Fetches in a row that the camera did not answer.
    std::uint32_t unansweredFetches_ = 0;
};
