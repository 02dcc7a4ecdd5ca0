#include "imagesetup/view_view_controller.h"

#include "sys/task_queue.h"
#include "ui/button.h"
#include "ui/drop_down_list.h"
#include "ui/font_styles.h"
#include "ui/form_view.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/notification_center.h"
#include "ui/run_loop.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"
#include "utils/string.h"
#include "video/device.h"
#include "video/device_info.h"
#include "video/session/video_manager.h"
#include "video/video_frame.h"
#include "video/video_view.h"
#include "voqplus/client.h"
#include "voqplus/stream.h"
#include "voqplus/system.h"
#include "voqplus/types.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

constexpr float kAlignFormWidth = 380;
constexpr float kAlignItemWidth = 350;
// How far one wheel turn on the video moves the commissioning zoom slider.
constexpr float kAlignWheelZoomStep = 0.1f;
constexpr uint32_t kAlignPtzCapability = 1;
// The video hint: a bubble only, waiting for the user, in the light form.
constexpr int kAlignHintKind = 5;
constexpr int kAlignHintDark = 0;
// Icons of the pre-position buttons (the icon font is font style 18).
constexpr uint32_t kAlignIconGoTo = 77;
constexpr uint32_t kAlignIconSave = 58;
constexpr uint32_t kAlignIconDelete = 64;
constexpr UIColor kAlignDeleteColour{234 / 255.0f, 0, 22 / 255.0f, 1};

std::u16string alignAscii(const char* text) {
    std::u16string out;
    for (const char* c = text; *c != 0; ++c) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    }
    return out;
}

std::u16string alignTwoDecimals(double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return alignAscii(buffer);
}

// Rounds half up to hundredths.
double alignHundredths(double value) {
    return std::floor(value * 100 + 0.5) / 100;
}

bool alignParse(const char16_t* text, double& out) {
    if (text == nullptr) {
        return false;
    }
    const char16_t* end = text;
    while (*end != 0) {
        ++end;
    }
    return end != text && utils::parseDecimalNumber(text, end, &out);
}

std::shared_ptr<ui::UILabel> alignItem(const char* identifier, const char16_t* text, int tag, UISize size) {
    auto label = ui::makeSharedView<ui::UILabel>(identifier, math::vec2{0, 0}, size, text);
    label->setViewTag(tag);
    return label;
}

std::u16string alignSlotText(int slot) {
    return std::u16string(ui::localized(ui::TextId::Slot)) + u" " +
           alignAscii(std::to_string(slot + 1).c_str());
}

} // namespace

ViewViewController::ViewViewController(const ImageSetupTabServices& services, DeviceSettings* settings)
    : services_(services), settings_(settings),
      motors_(std::make_unique<CommissioningMotors>(services.mainQueue)),
      tapLayer_(std::make_unique<VideoTabRecognizer>()),
      presetQuery_(services.mainQueue, onPresetsRead, this) {
    tapLayer_->onTap = [this](float x, float y) { onVideoTap(x, y); };
    tapLayer_->onRectangle = [this](float x0, float y0, float x1, float y1) {
        onVideoRectangle(x0, y0, x1, y1);
    };
    tapLayer_->onWheel = [this](float delta) { onVideoWheel(delta); };
    motors_->slidersChanged = [this](const CommissioningMotors::SliderUpdate& u) { applySliders(u); };
    motors_->sensorRereadRequested = [this] { applyMountingModeFromSensor(); };
}

ViewViewController::~ViewViewController() {
    releaseVideoPrePositions();
    if (registered_ && services_.runLoop != nullptr) {
        services_.runLoop->removeItem(this);
    }
    if (client_ != nullptr) {
        presetQuery_.cancel(); // once detached, cancelled while its client lived
    }
    voqplus::System::unregisterCallback(nullptr, &sensorContext_);
    services_.mainQueue->invalidateContext(this, nullptr);
    if (gridView_ != nullptr) {
        gridView_->removeFromParent(false);
    }
}

// ---- the form

std::shared_ptr<ui::UIView> ViewViewController::onLoadView() {
    form_ = ui::makeSharedView<ui::UIFormView>("format1-5#UIFormView", math::vec2{0, 0},
                                               UISize{kAlignFormWidth, 400});
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->setItemWidth(kAlignItemWidth);

    // Tools: the grid over the video.
    form_->addSectionTitle(ui::localized(ui::TextId::Tools));
    gridView_ = ui::makeSharedView<GridView>("viewvi0-1#GridView", math::vec2{0, 0}, form_->getSize());
    gridView_->setAutoresizingMask(ui::kResizeStretch);
    gridView_->setHidden(true);
    gridView_->setAlpha(0);
    const char16_t* off = ui::localized(ui::TextId::Off);
    gridList_ = form_->addDropDownList(ui::localized(ui::TextId::Grid), &off, 1, 0);
    for (int i = 1; i < 3; ++i) {
        auto swatch =
            ui::makeSharedView<GridColorSwatch>("viewvi0-3#UIColorView", math::vec2{0, 0}, UISize{60, 32});
        swatch->setColour(i == 1 ? UIColor{1, 1, 1, 1} : UIColor{0, 0, 0, 1});
        // Centred in the menu's box below its title, not at its top over the title.
        swatch->setAutoresizingMask(ui::kResizeNone);
        swatch->setViewTag(i);
        // A sample to pick, not a control of its own: the list takes the taps on it.
        swatch->setUserInteractionMode(ui::UIM_UserInteractionDisabledForViewOnly);
        gridList_->insertItem(swatch, -1);
    }
    gridList_->selectIndex(0);
    gridList_->onItemCommitted = [this](ui::UIDropDownList* list, const std::shared_ptr<ui::UIView>&) {
        chooseGrid(std::max(0, list->getSelectedIndex()));
    };

    // PTZ controls and pre-positions.
    ptzGroup_ = form_->pushGroup().data;
    form_->addSectionTitle(ui::localized(ui::TextId::PtzControls));
    joystick_ = ui::makeSharedView<OnscreenJoystick>("viewvi0-4#OnscreenJoystick", math::vec2{0, 0},
                                                     UISize{kAlignItemWidth, 100});
    joystick_->onPadMoved = [this](float x, float y) { ptz_.onPadMoved(x, y); };
    joystick_->onZoomMoved = [this](float v) { ptz_.onZoomMoved(v); };
    joystick_->onStep = [this](int zone) { ptz_.onStep(zone); };
    form_->addView(joystick_, {0, 0, 0, 8});
    form_->addSectionTitle(ui::localized(ui::TextId::PtzPrePositions));
    presetList_ = form_->addDropDownList(nullptr, nullptr, 0, -1);
    presetList_->setTitle(u"", 0);
    presetList_->setLabelText(ui::localized(ui::TextId::SelectTheSlotToSetOrModify));
    presetList_->onItemCommitted = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item != nullptr) {
            pickPrePosition(item->getViewTag());
        }
    };
    presetEditGroup_ = form_->pushGroup().data;
    form_->addSeparator(0, 8);
    titleField_ = form_->addTextField(ui::localized(ui::TextId::EditTitle), u"", ui::UITextField::Plain);
    titleField_->setMaxLength(20);
    form_->beginRowComposition(0);
    const struct {
        uint32_t icon;
        void (ViewViewController::*action)();
    } presetButtons[] = {{kAlignIconGoTo, &ViewViewController::gotoPrePosition},
                         {kAlignIconSave, &ViewViewController::savePrePosition},
                         {kAlignIconDelete, &ViewViewController::deletePrePosition}};
    for (const auto& b : presetButtons) {
        auto button = form_->addButton(ui::getIconGlyph(b.icon));
        button->setFont(ui::kFontSymbol24, 0, 0xFFFFFFFF);
        if (b.icon == kAlignIconDelete) {
            button->setBackgroundColor(kAlignDeleteColour, 0xFFFFFFFF);
        }
        const auto action = b.action;
        button->onClicked = [this, action](ui::UIButton*, const ui::UIEvent&) { (this->*action)(); };
    }
    form_->endRowComposition();
    form_->popGroup();
    form_->popGroup();

    // Commissioning controls.
    commissioningGroup_ = form_->pushGroup().data;
    form_->addSectionTitle(ui::localized(ui::TextId::CommissioningControls));
    form_->addLabel(ui::localized(ui::TextId::ClickIntoVideoImageMoveCamera), 1);
    // Icons of the step buttons: zoom out (minus) and in (plus), pan left and right, tilt up and down, roll
    // back and on.
    const struct {
        const char* identifier;
        ui::TextId text;
        uint32_t left;
        uint32_t right;
        CommissioningMotors::Axis axis;
    } sliders[] = {{"viewvi2-12#SliderWithButtons", ui::TextId::Zoom, 96, 21, CommissioningMotors::Zoom},
                   {"viewvi2-13#SliderWithButtons", ui::TextId::Pan, 22, 23, CommissioningMotors::Pan},
                   {"viewvi2-14#SliderWithButtons", ui::TextId::Tilt2, 16, 17, CommissioningMotors::Tilt},
                   {"viewvi2-15#SliderWithButtons", ui::TextId::Roll2, 74, 15, CommissioningMotors::Roll}};
    for (const auto& s : sliders) {
        if (s.axis == CommissioningMotors::Pan) {
            manualGroup_ =
                form_->addCheckboxGroup(ui::localized(ui::TextId::ManualControls), nullptr, 0).data;
        }
        form_->addDescription(ui::localized(s.text), nullptr);
        auto slider = ui::makeSharedView<SliderWithButtons>(
            s.identifier, math::vec2{0, 0}, UISize{kAlignFormWidth, 40}, nullptr, ui::getIconGlyph(s.left),
            ui::getIconGlyph(s.right), services_.runLoop);
        const CommissioningMotors::Axis axis = s.axis;
        slider->onValueChanged = [this, axis](float v) { motors_->onValueChanged(axis, v); };
        slider->onPressStateChanged = [this, axis](uint16_t oldState, uint16_t newState) {
            if (newState == 0 && (oldState & 2) != 0) {
                motors_->onHoldReleased(axis);
            }
        };
        if (axis != CommissioningMotors::Zoom) {
            slider->reenableSlider = false;
            slider->slider().setEnabled(false);
        }
        sliders_[axis] = slider;
        form_->addView(slider, {});
    }
    stopButton_ = form_->addButton(ui::localized(ui::TextId::StopMotors));
    stopButton_->setEnabled(false);
    stopButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { motors_->stopMotors(); };
    auto reinit = form_->addButton(ui::localized(ui::TextId::ReInitializeAutofocus));
    reinit->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { motors_->reinitialiseAutofocus(); };
    auto reset = form_->addButton(ui::localized(ui::TextId::ResetPtr));
    reset->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { motors_->resetPanTiltRoll(); };
    form_->addLabel(ui::localized(ui::TextId::ResetPanTiltRollFactoryDefaults), 1);
    form_->popGroup(); // the manual controls
    form_->popGroup();

    // Positioning.
    positioningGroup_ = form_->pushGroup().data;
    form_->addSectionTitle(ui::localized(ui::TextId::Positioning));
    orientationGroup_ = form_->pushGroup().data;
    orientationList_ = form_->addDropDownList(ui::localized(ui::TextId::Orientation), nullptr, 0, -1);
    orientationList_->onItemCommitted = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item != nullptr) {
            pickOrientationKind(item->getViewTag());
        }
    };
    form_->popGroup();
    mountPositionGroup_ = form_->pushGroup().data;
    mountList_ = form_->addDropDownList(ui::localized(ui::TextId::MountPosition), nullptr, 0, -1);
    mountList_->onItemCommitted = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item != nullptr) {
            pickMountPosition(item->getViewTag());
        }
    };
    customAnglesGroup_ = form_->pushGroup().data;
    const ui::TextId angleTexts[3] = {ui::TextId::PanDeg, ui::TextId::Tilt, ui::TextId::Roll};
    for (int i = 0; i < 3; ++i) {
        angleFields_[i] = form_->addTextField(ui::localized(angleTexts[i]), u"", ui::UITextField::Plain);
        angleFields_[i]->didEndEditing = [this, i](ui::UITextField& field) {
            enterAngle(i, field.getText());
        };
    }
    form_->popGroup();
    form_->popGroup();
    heightGroup_ = form_->pushGroup().data;
    form_->beginRowComposition(0);
    heightField_ =
        form_->addTextField(ui::localized(ui::TextId::HeightAboveGround), u"", ui::UITextField::Plain);
    heightField_->setPlaceholder(ui::localized(ui::TextId::NotSet));
    heightField_->didEndEditing = [this](ui::UITextField& field) { enterHeight(field.getText()); };
    unitList_ = form_->addDropDownList(nullptr, nullptr, 0, -1);
    unitList_->setTitle(u"", 0);
    for (int unit = 0; unit < 2; ++unit) {
        auto item =
            alignItem("viewvi1-E#UILabel", ui::localized(unit == 0 ? ui::TextId::Meter : ui::TextId::Feet),
                      unit, {100, 30});
        item->setFont(ui::kFontBody, 0);
        unitList_->insertItem(item, -1);
    }
    unitList_->selectIndex(0);
    unitList_->onItemCommitted = [this](ui::UIDropDownList*, const std::shared_ptr<ui::UIView>& item) {
        if (item != nullptr) {
            pickUnit(item->getViewTag());
        }
    };
    form_->endRowComposition();
    form_->popGroup();
    form_->popGroup();

    for (int group : {ptzGroup_, presetEditGroup_, commissioningGroup_, manualGroup_}) {
        form_->setGroupVisible({group}, false, false);
    }
    return form_;
}

bool ViewViewController::ptzControlsVisible() const {
    return form_ != nullptr && form_->isGroupVisible({ptzGroup_});
}

bool ViewViewController::positioningVisible() const {
    return form_ != nullptr && form_->isGroupVisible({positioningGroup_});
}

bool ViewViewController::commissioningVisible() const {
    return form_ != nullptr && form_->isGroupVisible({commissioningGroup_});
}

void ViewViewController::setDisabled(bool disabled) {
    if (form_ != nullptr) {
        form_->setEnabled(!disabled);
    }
}

void ViewViewController::chooseGrid(int index) {
    if (gridList_ != nullptr && gridList_->getSelectedIndex() != index) {
        gridList_->selectIndex(index);
    }
    if (gridView_ == nullptr) {
        return;
    }
    const UIColor colour = index == 1   ? UIColor{1, 1, 1, 1}
                           : index == 2 ? UIColor{0, 0, 0, 1}
                                        : UIColor{0, 0, 0, 0};
    gridView_->setAlpha(colour.a);
    gridView_->color = colour;
    gridView_->setNeedsDisplay(false);
}

void ViewViewController::placeGridOverPicture() {
    if (gridView_ == nullptr || videoView_ == nullptr || gridView_->getParent() != videoView_) {
        return;
    }
    const UISize view = videoView_->getSize();
    const UIRect picture = videoView_->getVideoContentRect();
    UIRect area{0, 0, view.height, view.width};
    if (picture.width() > 0 && picture.height() > 0) {
        // A zoomed picture reaches past the view: the grid stops at the view's edges.
        area = UIRect{std::max(0.0f, picture.top), std::max(0.0f, picture.left),
                      std::min(view.height, picture.bottom), std::min(view.width, picture.right)};
    }
    const UIRect now = gridView_->getFrame();
    if (now.top == area.top && now.left == area.left && now.bottom == area.bottom &&
        now.right == area.right) {
        return;
    }
    gridView_->setPosition({area.left, area.top});
    gridView_->setSize(UISize{std::max(0.0f, area.width()), std::max(0.0f, area.height())});
    gridView_->setNeedsDisplay(false);
}

// ---- camera connection and appearance

void ViewViewController::attach(video::Device* device) {
    const bool changed = device != device_;
    device_ = device;
    client_ = device != nullptr ? &device->getClient() : nullptr;
    isPtz_ = device != nullptr && device->hasCapabilities(kAlignPtzCapability);
    ptz_.setClient(client_);
    motors_->attach(client_);
    settingsDirty_ = false;
    mountPositionSupported_ = false;
    fullMountChoice_ = true;
    if (getCurrentState() == ui::AS_DidAppear || active_) {
        activate();
    }
    if (changed) {
        onSettingsChanged(nullptr);
    }
}

void ViewViewController::detach() {
    services_.mainQueue->invalidateContext(this, nullptr);
    if (client_ != nullptr) {
        deactivate(false);
        presetQuery_.cancel();
        voqplus::System::unregisterCallback(nullptr, &sensorContext_);
    }
    motors_->detach();
    ptz_.setClient(nullptr);
    client_ = nullptr;
    isPtz_ = false;
}

void ViewViewController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    if (auto* data = dynamic_cast<ILiveViewSubController::LiveViewTransitionData*>(transitionData);
        data != nullptr && data->videoView != nullptr) {
        videoView_ = data->videoView;
        video_ = data->video;
        if (gridView_ != nullptr) {
            gridView_->setPosition({0, 0});
            gridView_->setSize(videoView_->getSize());
            videoView_->addChild(gridView_);
            gridView_->setHidden(false);
            placeGridOverPicture();
        }
        videoView_->setRegionOfInterest(nullptr);
        videoView_->getViewControl().addLayer(tapLayer_.get(), INT32_MAX);
    }
    activate();
    if (!registered_ && services_.runLoop != nullptr) {
        registered_ = services_.runLoop->addItem(this);
    }
}

void ViewViewController::viewWillDisappear(ui::UIViewController* replacing) {
    releaseVideoPrePositions();
    video_ = nullptr;
    if (gridView_ != nullptr) {
        gridView_->setHidden(true);
        gridView_->removeFromParent(false);
    }
    if (registered_ && services_.runLoop != nullptr) {
        services_.runLoop->removeItem(this);
    }
    registered_ = false;
    tapLayer_->removeFromControl();
    videoView_ = nullptr;
    auto* next = dynamic_cast<ILiveViewSubController*>(replacing);
    deactivate(next != nullptr && next->keepsLensControl());
    auto* nextTab = dynamic_cast<ILiveViewSubController*>(replacing);
    if ((settingsDirty_ || motors_->settingsDirty) && nextTab != nullptr && settings_ != nullptr &&
        device_ != nullptr) {
        // Another tab follows: what the motors moved is read again (the workspace reads it itself).
        (void)settings_->readSettings(device_);
        settingsDirty_ = false;
        motors_->settingsDirty = false;
    }
    UIViewController::viewWillDisappear(replacing);
}

void ViewViewController::activate() {
    active_ = true;
    if (client_ == nullptr) {
        return;
    }
    const bool ptzOnly = isPtz_ && !motors_->hasMotors();
    if (form_ != nullptr) {
        form_->setGroupVisible({ptzGroup_}, ptzOnly, true);
    }
    if (ptzOnly && usesVideoPrePositions()) {
        // The list follows what the video view hears of the camera's pre-positions.
        videoView_->setPrePositionCallback([this] { refillPrePositions(); });
    }
    if (isPtz_) {
        reloadPrePositions();
    }
    if (ptzOnly) {
        showVideoHint();
    }
    motors_->activate();
    if (ptzOnly) {
        ptz_.activate();
    }
}

void ViewViewController::showVideoHint() {
    ui::UIViewManager* manager = ui::getUIViewManager();
    ui::IUINotificationCenter* centre = manager != nullptr ? manager->getNotificationCenter() : nullptr;
    if (videoView_ == nullptr || centre == nullptr) {
        return;
    }
    centre->showInteractionHint(videoView_->shared_from_this(),
                                ui::localized(ui::TextId::ClickWithinVideoWindowMove), kAlignHintKind,
                                kAlignHintDark);
}

void ViewViewController::deactivate(bool keepLensControl) {
    active_ = false;
    if (form_ != nullptr) {
        form_->setGroupVisible({ptzGroup_}, false, false);
    }
    if (isPtz_ && !motors_->hasMotors()) {
        ptz_.deactivate();
    }
    motors_->deactivate(keepLensControl);
}

int32_t ViewViewController::onRunLoopUpdate(uint32_t, uint64_t msSinceStart) {
    placeGridOverPicture();
    if (isPtz_ && !motors_->hasMotors()) {
        (void)ptz_.update(msSinceStart);
    }
    if (videoPresetsPending_ && usesVideoPrePositions()) {
        // The video's session was not up when the list was asked for.
        videoPresetsPending_ = !video_->ptzRefreshPresets();
    }
    motors_->update(msSinceStart);
    return 0;
}

// ---- gestures

void ViewViewController::onVideoTap(float a, float b) {
    if (motors_->hasMotors()) {
        motors_->onTap(a, b);
        settingsDirty_ = true;
    } else if (isPtz_) {
        ptz_.onTap(a, b, tapView());
    }
}

void ViewViewController::onVideoRectangle(float x0, float y0, float x1, float y1) {
    if (motors_->hasMotors()) {
        motors_->onRectangle(x0, y0, x1, y1);
        settingsDirty_ = true;
    }
}

void ViewViewController::onVideoWheel(float delta) {
    if (motors_->hasMotors()) {
        // The wheel moves the zoom slider a tenth of its range; the slider's handler sets the zoom target.
        if (sliders_[CommissioningMotors::Zoom] != nullptr) {
            SimpleSlider& zoom = sliders_[CommissioningMotors::Zoom]->slider();
            zoom.setValue(zoom.getValue() + (delta > 0 ? -kAlignWheelZoomStep : kAlignWheelZoomStep), true);
        }
    } else if (isPtz_) {
        ptz_.onWheel(delta);
    }
}

PtzControl::TapView ViewViewController::tapView() const {
    PtzControl::TapView view;
    const DeviceSettings::State* state = settings_ != nullptr ? settings_->getState() : nullptr;
    if (state != nullptr) {
        view.mode = state->mode;
        view.orientationKind = state->orientationKind;
    }
    // The newest picture says where the camera looks and through which lens; without both a tap asks the
    // camera to centre on the point itself.
    if (video_ != nullptr) {
        auto frame = std::make_unique<video::VideoFrame>();
        if (video_->copyCurrentFrame(*frame)) {
            PtzControl::readFrame(*frame, view);
        }
    }
    return view;
}

// ---- commissioning sliders

void ViewViewController::applySliders(const CommissioningMotors::SliderUpdate& u) {
    tapLayer_->rectanglesEnabled = u.motorsPresent;
    if (form_ == nullptr) {
        return;
    }
    if (u.discovered) {
        form_->setGroupVisible({commissioningGroup_}, u.motorsPresent, true);
        form_->setGroupVisible({manualGroup_}, u.motorsPresent, true);
        if (u.motorsPresent) {
            form_->setGroupVisible({ptzGroup_}, false, true);
            showVideoHint();
        }
    }
    bool held = false;
    for (int axis = 0; axis < 4; ++axis) {
        SliderWithButtons& s = *sliders_[axis];
        held = held || s.pressState() != 0 || s.slider().isPressed();
        if (u.reinitialised) {
            s.slider().setValue(u.value[axis], false);
            s.step = u.step[axis];
        }
        s.slider().setMarker(u.marker[axis]);
        const bool enabled = axis == CommissioningMotors::Zoom ? u.zoomEnabled : u.axesEnabled;
        s.setEnabled(enabled);
        if (s.pressState() == 0) {
            s.slider().setEnabled(enabled);
        }
    }
    stopButton_->setEnabled(u.stopEnabled && !held);
}

// ---- pre-positions

bool ViewViewController::usesVideoPrePositions() const {
    return videoView_ != nullptr && video_ != nullptr;
}

void ViewViewController::releaseVideoPrePositions() {
    if (videoView_ != nullptr) {
        videoView_->setPrePositionCallback({});
    }
    videoPresetsPending_ = false;
}

void ViewViewController::reloadPrePositions() {
    if (usesVideoPrePositions()) {
        videoPresetsPending_ = !video_->ptzRefreshPresets();
    } else if (client_ != nullptr) {
        (void)presetQuery_.queryAll(*client_);
    }
}

void ViewViewController::onPresetsRead(void* user) {
    auto* self = static_cast<ViewViewController*>(user);
    if (self->presetQuery_.outstanding() == 0) {
        self->refillPrePositions();
    }
}

std::u16string ViewViewController::prePositionText(int slot) const {
    if (slot < 0 || slot >= slotCount()) {
        return {};
    }
    std::u16string name;
    if (usesVideoPrePositions()) {
        video::PtzPreset p{};
        if (video_->ptzGetPreset(static_cast<uint32_t>(slot), p)) {
            name = p.name;
        }
    } else {
        name = presetQuery_.preset(static_cast<uint32_t>(slot)).name;
    }
    return !name.empty() ? name : u"- " + alignSlotText(slot) + u" -";
}

int ViewViewController::slotCount() const {
    if (usesVideoPrePositions()) {
        return static_cast<int>(std::min<uint32_t>(video_->ptzGetPresetCount(), video::kIbrelPresetCount));
    }
    return static_cast<int>(video::kIbrelPresetCount);
}

int ViewViewController::prePositionCount() const {
    return presetList_ != nullptr ? presetList_->getItemCount() : 0;
}

void ViewViewController::refillPrePositions() {
    if (presetList_ == nullptr) {
        return;
    }
    const int selected = selectedPreset_;
    presetList_->removeAllItems();
    for (int i = 0; i < slotCount(); ++i) {
        const std::u16string text = prePositionText(i);
        presetList_->insertItem(alignItem("viewvi0-6#UILabel", text.c_str(), i, {200, 20}), -1);
    }
    if (selected >= 0) {
        presetTitle_ = alignSlotText(selected);
        presetList_->setTitle(presetTitle_.c_str(), 0);
        presetList_->selectIndex(selected);
    }
}

void ViewViewController::pickPrePosition(int slot) {
    if (slot < 0 || slot >= slotCount()) {
        return;
    }
    selectedPreset_ = slot;
    presetTitle_ = alignSlotText(slot);
    if (presetList_ != nullptr) {
        presetList_->setTitle(presetTitle_.c_str(), 0);
        presetList_->setLabelText(u"");
        if (presetList_->getSelectedIndex() != slot) {
            presetList_->selectIndex(slot);
        }
    }
    if (form_ != nullptr) {
        form_->setGroupVisible({presetEditGroup_}, true, true);
        if (usesVideoPrePositions()) {
            const app::VideoPreset* known = videoView_->findPreset(static_cast<uint32_t>(slot));
            titleField_->setText(known != nullptr ? known->name.c_str() : u"", false);
        } else {
            titleField_->setText(presetQuery_.preset(static_cast<uint32_t>(slot)).name, false);
        }
    }
}

void ViewViewController::gotoPrePosition() {
    if (selectedPreset_ < 0 || client_ == nullptr) {
        return;
    }
    const auto slot = static_cast<uint32_t>(selectedPreset_);
    if (usesVideoPrePositions()) {
        video_->ptzGotoPreset(slot);
    } else {
        video::sendIbrelPresetRecall(*client_, slot);
    }
    reloadPrePositions();
    if (titleField_ != nullptr) {
        titleField_->setText(u"", false);
    }
}

void ViewViewController::savePrePosition() {
    if (selectedPreset_ < 0 || client_ == nullptr) {
        return;
    }
    const auto slot = static_cast<uint32_t>(selectedPreset_);
    const char16_t* title = titleField_ != nullptr ? titleField_->getText() : u"";
    if (usesVideoPrePositions()) {
        video_->ptzStorePreset(slot);
        video_->ptzSetPresetName(slot, title);
    } else {
        video::sendIbrelPresetStore(*client_, slot);
        video::sendIbrelPresetName(*client_, slot, title);
    }
    reloadPrePositions();
}

void ViewViewController::deletePrePosition() {
    if (selectedPreset_ < 0 || client_ == nullptr) {
        return;
    }
    const auto slot = static_cast<uint32_t>(selectedPreset_);
    if (usesVideoPrePositions()) {
        video_->ptzClearPreset(slot);
    } else {
        video::sendIbrelPresetDelete(*client_, slot);
    }
    reloadPrePositions();
}

// ---- positioning

void ViewViewController::onCommandStarted(uint32_t code) {
    ui::UIView* control = code == DeviceSettings::Orientation   ? static_cast<ui::UIView*>(mountList_.get())
                          : code == DeviceSettings::Surrounding ? static_cast<ui::UIView*>(heightField_.get())
                          : code == DeviceSettings::OrientationKind ? orientationList_.get()
                                                                    : nullptr;
    if (control != nullptr) {
        control->setEnabled(false);
    }
}

void ViewViewController::onCommandCompleted(uint32_t code, uint32_t) {
    ui::UIView* control = code == DeviceSettings::Orientation   ? static_cast<ui::UIView*>(mountList_.get())
                          : code == DeviceSettings::Surrounding ? static_cast<ui::UIView*>(heightField_.get())
                          : code == DeviceSettings::OrientationKind ? orientationList_.get()
                                                                    : nullptr;
    if (control != nullptr) {
        control->setEnabled(true);
    }
}

void ViewViewController::rebuildOrientationList(const DeviceSettings::State& state) {
    orientationList_->removeAllItems();
    // Index 0 (no orientation) is not listed.
    const ui::TextId texts[4] = {ui::TextId::Unknown, ui::TextId::Normal, ui::TextId::Inverted,
                                 ui::TextId::Canted};
    int selected = -1;
    for (int kind = 1; kind <= 3; ++kind) {
        if ((state.allowedOrientationKinds & (1u << kind)) == 0) {
            continue;
        }
        orientationList_->insertItem(
            alignItem("viewvi2-16#UILabel", ui::localized(texts[kind]), kind, {200, 30}), -1);
        if (kind == state.orientationKind) {
            selected = orientationList_->getItemCount() - 1;
        }
    }
    orientationList_->selectIndex(selected >= 0 ? selected : 0);
}

void ViewViewController::rebuildMountList() {
    mountList_->removeAllItems();
    const ui::TextId texts[4] = {ui::TextId::NotSet, ui::TextId::Wall, ui::TextId::Ceiling,
                                 ui::TextId::Custom};
    for (int kind = 0; kind < (fullMountChoice_ ? 4 : 2); ++kind) {
        auto item = alignItem("viewvi0-B#UILabel", ui::localized(texts[kind]), kind, {200, 30});
        item->setFont(ui::kFontBody, 0);
        item->setEnabled(kind != 3); // "Custom" is shown, never picked
        mountList_->insertItem(item, -1);
    }
}

void ViewViewController::onSettingsChanged(const DeviceSettings::State* state) {
    if (form_ == nullptr) {
        return;
    }
    if (state == nullptr) {
        for (int group : {orientationGroup_, heightGroup_, mountPositionGroup_, positioningGroup_}) {
            form_->setGroupVisible({group}, false, false);
        }
        return;
    }
    rebuildOrientationList(*state);
    form_->setGroupVisible({orientationGroup_}, state->orientationKind != 0, false);
    video::DeviceInfo info{};
    const bool known = device_ != nullptr && device_->copyDeviceInfo(info);
    const bool wideAngle = known && info.wideAngleLens == 1;
    fullMountChoice_ = wideAngle;
    rebuildMountList();
    mountPositionSupported_ = wideAngle && fullMountChoice_;
    switch (state->surroundingKind) {
    case 0:
        heightField_->setText(u"", false);
        heightField_->setEnabled(false);
        break;
    case 1:
        heightField_->setEnabled(true);
        heightField_->setText(u"", false);
        break;
    default:
        heightField_->setEnabled(true);
        setHeightText(state->height, true);
        break;
    }
    form_->setGroupVisible({heightGroup_}, state->heightSupported, false);
    showMountPosition(state->hasOrientation, state->orientation, false);
    form_->setGroupVisible({positioningGroup_},
                           mountPositionSupported_ || state->heightSupported || state->orientationKind != 0,
                           false);
}

void ViewViewController::showMountPosition(bool hasOrientation, const float* angles, bool animated) {
    if (form_ == nullptr) {
        return;
    }
    mountShown_ = true;
    form_->setGroupVisible({mountPositionGroup_}, mountPositionSupported_, animated);
    const int32_t kind = !hasOrientation    ? 0
                         : fullMountChoice_ ? DeviceSettings::mountKindFromTilt(angles[1])
                                            : 3;
    const int tag = mountPositionSupported_ ? kind : 0;
    for (int i = 0; i < mountList_->getItemCount(); ++i) {
        if (mountList_->getItem(i)->getViewTag() == tag) {
            mountList_->selectIndex(i);
        }
    }
    for (int i = 0; i < 3; ++i) {
        angleFields_[i]->setText(alignTwoDecimals(hasOrientation ? angles[i] : 0).c_str(), false);
    }
    angleFields_[0]->setHidden(true);
    angleFields_[1]->setEnabled(false);
    angleFields_[2]->setEnabled(false);
    form_->setGroupVisible({customAnglesGroup_}, kind == 3 && mountPositionSupported_, animated);
}

void ViewViewController::enterAngle(int index, const char16_t* text) {
    if (mountShown_ || index < 0 || index > 2 || form_ == nullptr) {
        return; // the fields only display once the mount position is shown
    }
    float angles[3] = {};
    if (settings_ == nullptr || !settings_->getOrientation(angles)) {
        angles[0] = angles[1] = angles[2] = 0;
    }
    double value = 0;
    if (!alignParse(text, value)) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(angles[index]));
        angleFields_[index]->setText(alignAscii(buffer).c_str(), false);
        return;
    }
    angles[index] = static_cast<float>(alignHundredths(value));
    angleFields_[index]->setText(alignTwoDecimals(angles[index]).c_str(), false);
    if (settings_ != nullptr && device_ != nullptr) {
        settings_->writeOrientation(device_, angles);
    }
}

void ViewViewController::pickOrientationKind(int32_t kind) {
    if (settings_ != nullptr && device_ != nullptr) {
        settings_->writeOrientationKind(device_, kind);
    }
}

void ViewViewController::pickMountPosition(int32_t kind) {
    float angles[3] = {};
    DeviceSettings::mountPresetAngles(kind, angles);
    if (kind == 3 && settings_ != nullptr) {
        (void)settings_->getOrientation(angles);
    }
    showMountPosition(kind != 0, angles, true);
    if (settings_ != nullptr && device_ != nullptr) {
        settings_->writeOrientation(device_, kind != 0 ? angles : nullptr);
    }
}

void ViewViewController::setHeightText(float metres, bool known) {
    if (heightField_ == nullptr) {
        return;
    }
    heightField_->setText(known ? alignTwoDecimals(metres * kUnitFactors[heightUnit_]).c_str() : u"", false);
}

void ViewViewController::enterHeight(const char16_t* text) {
    if (settings_ == nullptr || device_ == nullptr) {
        return;
    }
    if (text == nullptr || *text == 0) {
        settings_->writeSurrounding(device_, false, 0);
        return;
    }
    const DeviceSettings::State* state = settings_->getState();
    const bool stored = state != nullptr && state->surroundingKind == 2;
    double value = 0;
    if (!alignParse(text, value)) {
        setHeightText(stored ? state->height : 0, stored);
        return;
    }
    heightField_->setText(alignTwoDecimals(value).c_str(), false);
    const double metres = alignHundredths(value / kUnitFactors[heightUnit_]);
    if (stored && std::fabs(metres - alignHundredths(state->height)) < 0.001) {
        return; // the height the camera has
    }
    settings_->writeSurrounding(device_, true, static_cast<float>(metres));
}

void ViewViewController::pickUnit(int unit) {
    if (unit < 0 || unit > 1 || unit == heightUnit_) {
        return;
    }
    double value = 0;
    if (heightField_ != nullptr && alignParse(heightField_->getText(), value)) {
        heightField_->setText(
            alignTwoDecimals(value / kUnitFactors[heightUnit_] * kUnitFactors[unit]).c_str(), false);
    }
    heightUnit_ = unit;
}

// ---- mount angles from the sensor

void ViewViewController::applyMountingModeFromSensor() {
    const DeviceSettings::State* state = settings_ != nullptr ? settings_->getState() : nullptr;
    if (client_ == nullptr || device_ == nullptr || state == nullptr ||
        (state->features & DeviceSettings::kFeatureSensorOrientation) == 0) {
        return;
    }
    motors_->rereadSensorAfterMotors = false;
    const voqplus::VoqOutputStream empty;
    client_->sendRequest(0, kConfSensorOrientationRead, client_->getSessionId(),
                         static_cast<uint16_t>(device_->getLine()), empty, onSensorReply, &sensorContext_,
                         nullptr);
}

void ViewViewController::onSensorReply(void* user, const voqplus::VoqHeader& header,
                                       voqplus::VoqInputStream& payload) {
    if (header.result != 0) {
        return; // a failed read changes nothing
    }
    ViewViewController* self = static_cast<SensorContext*>(user)->owner;
    constexpr double turn = 2 * std::numbers::pi / 4294967296.0;
    float angles[3] = {};
    while (payload.remaining() >= 4) {
        uint16_t length = 0;
        uint16_t type = 0;
        (void)payload.readUShort(length);
        (void)payload.readUShort(type);
        const size_t body = length >= 4 ? length - 4u : 0u;
        if (payload.remaining() < body) {
            continue; // a short entry: the next head follows at once
        }
        uint32_t raw = 0;
        if ((type == 2 || type == 3) && length >= 12 && payload.readULong(raw)) {
            angles[type - 2] = static_cast<float>(raw * turn);
            (void)payload.skip(body - 4);
        } else if (type == 4 && length >= 8 && payload.readULong(raw)) {
            angles[2] = static_cast<float>(raw * turn);
            (void)payload.skip(body - 4);
        } else {
            (void)payload.skip(body);
        }
    }
    self->services_.mainQueue->dispatch(sensorAnglesArrived, self, angles, sizeof angles,
                                        "ViewViewController::applyMountingModeFromSensor");
}

void ViewViewController::sensorAnglesArrived(void* context, void* payload, uint64_t size) {
    static_cast<ViewViewController*>(context)->assertOnOwnerThread();
    float angles[3] = {};
    if (size != sizeof angles) {
        return;
    }
    std::memcpy(angles, payload, sizeof angles);
    static_cast<ViewViewController*>(context)->applySensorAngles(angles);
}

void ViewViewController::applySensorAngles(const float* radians) {
    constexpr double degrees = 180 / std::numbers::pi;
    float current[3] = {};
    const bool known = settings_ != nullptr && settings_->getOrientation(current);
    const float angles[3] = {known ? current[0] : 0.0f,
                             static_cast<float>(alignHundredths(radians[0] * degrees)),
                             static_cast<float>(alignHundredths((radians[1] - radians[2]) * degrees))};
    if (form_ != nullptr) {
        angleFields_[1]->setText(alignTwoDecimals(angles[1]).c_str(), false);
        angleFields_[2]->setText(alignTwoDecimals(angles[2]).c_str(), false);
        for (int i = 0; i < mountList_->getItemCount(); ++i) {
            if (mountList_->getItem(i)->getViewTag() == 3) {
                mountList_->selectIndex(i);
            }
        }
    }
    if (settings_ != nullptr && device_ != nullptr) {
        settings_->writeOrientation(device_, angles);
    }
}
