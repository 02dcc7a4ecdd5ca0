#pragma once
// The live mode: the camera's live video, with the PTZ dialog, freezing of the current frame and the
// recording of a live capture into the capture file (with its progress while it records).
//
// Main thread only.

#include "calibration/calibration_fwd.h"
#include "data/ca_image_source_capture.h"
#include "sys/thread_checker.h"
#include "ui/button.h"
#include "ui/ca_image_source_control_mode.h"
#include "ui/ui_fwd.h"

#include <memory>

// The record button: draws a record symbol, a stop symbol while selected or pressed.
class CaImageSourceControlModeCaptureRecButton final : public ui::UIButton {
public:
    CaImageSourceControlModeCaptureRecButton(math::vec2 position, UISize size);
    void onDraw(UIDrawContext& context) override;
};

// The capture's progress: a bar of the bytes written against the size limit, and the duration.
class CaImageSourceControlModeLiveCaptureProgressView final : public ui::UIView {
public:
    CaImageSourceControlModeLiveCaptureProgressView(math::vec2 position, UISize size);
    void onDraw(UIDrawContext& context) override;
    void setStatus(const CaCaptureRecorderStatus& status);
    const CaCaptureRecorderStatus& status() const { return status_; }

private:
    CaCaptureRecorderStatus status_;
};

class CaImageSourceControlModeLive final : public CaImageSourceControlMode {
public:
    // The key of the remembered "live capture notice seen".
    static constexpr const char* kNoticeKey = "{97C7765D-4D2B-4E19-AE2F-F818732E71FF}";

    CaImageSourceControlModeLive(CaSourceControl* sourceControl, const CaSourceControlViewContext& context);
    ~CaImageSourceControlModeLive() override;
    void activate(ui::UIView& container, const UIRect& bounds) override;
    void deactivate() override;
    void setProject(CaProject* project) override { project_ = project; }
    void update() override;

    // The record button: shows the notice first when the user has not seen it yet.
    void setCaptureActive(bool active);
    void openPTZDialog();

    const std::shared_ptr<ui::UIView>& rootView() const { return root_; }
    ui::UIButton* ptzButton() const { return ptz_.get(); }
    ui::UIButton* freezeButton() const { return freeze_.get(); }
    CaImageSourceControlModeLiveCaptureProgressView* progressView() const { return progress_.get(); }
    // The live-capture notice while it is shown.
    std::shared_ptr<ui::UIDialog> notice() const { return notice_.lock(); }
    // The PTZ dialog while it is shown.
    std::shared_ptr<ui::UIDialog> ptzDialog() const { return ptzDialog_.lock(); }

private:
    CaProject* project_ = nullptr;
    std::shared_ptr<ui::UIView> root_;
    std::shared_ptr<ui::UIButton> ptz_;
    std::shared_ptr<ui::UIButton> freeze_;
    std::shared_ptr<CaImageSourceControlModeLiveCaptureProgressView> progress_;
    CaSourceControl* sourceControl_;
    CaSourceControlViewContext context_;
    // Whether this session has shown the notice, for users without remembered decisions.
    bool noticeShown_ = false;
    std::weak_ptr<ui::UIDialog> notice_;
    std::weak_ptr<ui::UIDialog> ptzDialog_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
