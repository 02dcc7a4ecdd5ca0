#pragma once
// The blue head of the camera configuration pages: the heading and the camera's name.
//
// Main thread only; create the view with ui::makeSharedView.

#include "ui/ui_fwd.h"
#include "ui/view.h"

#include <memory>

class CameraConfigurationHead : public ui::UIView {
public:
    CameraConfigurationHead(math::vec2 position, UISize size);
    ~CameraConfigurationHead() override;

    void onLayout(const ui::UILayoutRecord& record) override;
    // Either may be empty or null; an empty name adds no line.
    void setTexts(const char16_t* heading, const char16_t* cameraName);
    ui::UIDocumentView& document() const { return *documentView_; }

private:
    std::shared_ptr<ui::UIDocumentView> documentView_;
};
