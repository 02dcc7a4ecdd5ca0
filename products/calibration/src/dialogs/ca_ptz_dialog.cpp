#include "dialogs/ca_ptz_dialog.h"

#include "gfx/render_system.h"
#include "ui/button.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/form_view.h"
#include "ui/localized_strings.h"
#include "ui/run_loop.h"
#include "ui/style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kPtzColumnWidth = 200;
constexpr float kPtzJoystickHeight = 80;
constexpr float kPtzPi = 3.14159265358979f;

const UIColor kPtzLightGrey{0.7490f, 0.7529f, 0.7608f, 1};
const UIColor kPtzWhite{1, 1, 1, 1};
const UIColor kPtzBlue{0, 0.5569f, 0.8118f, 1};

UIRect ptzSquare(float x, float y, float half) {
    return UIRect{y - half, x - half, y + half, x + half};
}

std::uint32_t ptzFloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

float ptzSpeedCurve(float value) {
    if (value == 0) {
        return 0;
    }
    const float magnitude = (value * value + 0.078f) / 1.078f;
    return value < 0 ? -magnitude : magnitude;
}

// ---- picture

CaImageSourceControlPlayerBasicImageSourceView::CaImageSourceControlPlayerBasicImageSourceView(
    math::vec2 position, UISize size)
    : CaBasicImageSourceView(position, size) {
    setBackgroundColor(ui::shadeColor(ui::shadeColor(kPtzLightGrey, 0), 1));
}

// ---- joystick

CaPTZJoystick::CaPTZJoystick(math::vec2 position, UISize size) : ui::UIView(position, size) {
    reset();
}

CaPTZJoystick::Geometry CaPTZJoystick::geometry() const {
    const UISize size = getSize();
    Geometry g{};
    g.h = size.height;
    g.g = (size.width - (size.height + kZoomBarWidth)) / 2;
    g.r = size.height / 2;
    g.bar = g.g + size.height;
    g.centreX = g.bar + kZoomBarWidth / 2;
    return g;
}

CaPTZJoystick::Hit CaPTZJoystick::evaluate(math::vec2 point, bool act, std::int32_t area, bool touch) {
    const Geometry g = geometry();
    const float grab = kKnobRadius + (touch ? kTouchGrabExtra : 0);
    const float px = point.x;
    const float py = point.y;
    if (area == AreaStick || (area == AreaNone && px >= g.g && px <= g.g + g.h && py >= 0 && py <= g.h)) {
        const float dx = px - (g.g + g.r);
        const float dy = py - g.r;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (area == AreaStick || d < grab) {
            const float s = (d >= g.r ? g.r / d : 1) / g.r;
            const float x = s * dx;
            const float y = s * dy;
            if (act) {
                stickKnob_ = ptzSquare(g.g + g.r + x * g.r, g.r + y * g.r, kKnobRadius);
                if (onMove) {
                    onMove(x, y);
                }
                setNeedsDisplay(false);
            }
            return {AreaStick, 0};
        }
        if (d > g.r - kEdgeZone && d < g.r) {
            std::int32_t code;
            if (std::fabs(dx) >= std::fabs(dy)) {
                code = dx < 0 ? StepLeft : StepRight;
            } else {
                code = dy < 0 ? StepUp : StepDown;
            }
            if (act && onStep) {
                onStep(code);
            }
            return {AreaNone, code};
        }
        return {};
    }
    if (area == AreaZoom ||
        (area == AreaNone && px >= g.bar && px <= g.bar + kZoomBarWidth && py >= 0 && py <= g.h)) {
        const bool onKnob = std::fabs(py - g.r) < grab && std::fabs(px - g.centreX) < grab;
        if (area == AreaNone && !onKnob) {
            std::int32_t code = 0;
            if (py < kEdgeZone) {
                code = StepZoomIn;
                if (act && onStep) {
                    onStep(code);
                }
            }
            if (py > g.h - kEdgeZone) {
                code = StepZoomOut;
                if (act && onStep) {
                    onStep(code);
                }
            }
            return {AreaNone, code};
        }
        const float f = std::clamp(g.h > 0 ? py / g.h : 0.5f, 0.0f, 1.0f);
        if (act) {
            zoomKnob_ = ptzSquare(g.centreX, f * g.h, kKnobRadius);
            if (onZoom) {
                onZoom(2 * f - 1);
            }
            setNeedsDisplay(false);
        }
        return {AreaZoom, 0};
    }
    return {};
}

void CaPTZJoystick::reset() {
    const Geometry g = geometry();
    evaluate({g.g + g.r, g.r}, true, AreaNone, false);
    evaluate({g.centreX, g.r}, true, AreaNone, false);
    dragArea_ = AreaNone;
}

bool CaPTZJoystick::inside(const ui::UIEvent& event) const {
    if (!isVisible(false) || getAlpha() <= 0 || event.pointer.pointerCount == 0) {
        return false;
    }
    const math::vec2 local = convertFromWindow(event.firstPointer().position());
    const UISize size = getSize();
    return local.x >= 0 && local.y >= 0 && local.x <= size.width && local.y <= size.height;
}

bool CaPTZJoystick::onPointerDown(const ui::UIEvent& event) {
    if (!inside(event)) {
        return false;
    }
    const math::vec2 local = convertFromWindow(event.firstPointer().position());
    hover_ = evaluate(local, true, AreaNone, event.pointer.deviceKind == ui::UIPointerDevice::Touch);
    dragArea_ = hover_.area;
    if (dragArea_ != AreaNone) {
        becomeFirstResponder();
    }
    return true;
}

void CaPTZJoystick::onPointerMove(const ui::UIEvent& event) {
    if (event.pointer.pointerCount == 0 || dragArea_ == AreaNone) {
        return;
    }
    const math::vec2 local = convertFromWindow(event.firstPointer().position());
    hover_ = evaluate(local, true, dragArea_, event.pointer.deviceKind == ui::UIPointerDevice::Touch);
}

void CaPTZJoystick::onPointerUp(const ui::UIEvent&) {
    reset();
    hover_ = {};
    setNeedsDisplay(false);
}

void CaPTZJoystick::onPointerCancel(const ui::UIEvent& event) {
    onPointerUp(event);
}

bool CaPTZJoystick::onPointerHover(const ui::UIEvent& event) {
    if (inside(event)) {
        const Hit hit = evaluate(convertFromWindow(event.firstPointer().position()), false, AreaNone, false);
        if (!(hit == hover_)) {
            hover_ = hit;
            setNeedsDisplay(false);
        }
        return true;
    }
    if (!(hover_ == Hit{})) {
        hover_ = {};
        setNeedsDisplay(false);
    }
    return false;
}

void CaPTZJoystick::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    if (dragArea_ == AreaNone) {
        reset();
    }
}

void CaPTZJoystick::onDraw(UIDrawContext& context) {
    const Geometry g = geometry();
    const UIRect stick{0, g.g, g.h, g.g + g.h};
    const math::vec2 centre{g.g + g.r, g.r};
    const UIColor hoverFill = ui::shadeColor(kPtzLightGrey, 2);
    if (dragArea_ != AreaStick) {
        if (hover_.code >= StepLeft && hover_.code <= StepDown) {
            // The quarter of the circle that points in the hovered direction (y grows downwards).
            static constexpr float kPtzSectorCentre[4] = {kPtzPi, 0, -kPtzPi / 2, kPtzPi / 2};
            const float middle = kPtzSectorCentre[hover_.code - 1];
            context.fillArc(stick, middle - kPtzPi / 4, middle + kPtzPi / 4, hoverFill, 0, 0);
        }
        const float inner = g.r - kEdgeZone;
        context.fillAndStrokeEllipse(ptzSquare(centre.x, centre.y, inner), kPtzLightGrey, kPtzWhite, 1);
        for (int i = 0; i < 4; ++i) {
            const float angle = kPtzPi / 4 + static_cast<float>(i) * kPtzPi / 2;
            const math::vec2 direction{std::cos(angle), std::sin(angle)};
            context.drawLine({centre.x + direction.x * inner, centre.y + direction.y * inner},
                             {centre.x + direction.x * g.r, centre.y + direction.y * g.r}, kPtzLightGrey, 1);
        }
    }
    context.strokeEllipse(stick, kPtzLightGrey, 1);
    const bool stickActive = dragArea_ == AreaStick || hover_.area == AreaStick;
    context.fillEllipse(stickKnob_, stickActive ? kPtzBlue : ui::shadeColor(kPtzBlue, 2));
    const bool zoomDragged = dragArea_ == AreaZoom;
    const float lineTop = zoomDragged ? 0 : kEdgeZone / 2;
    const float lineBottom = zoomDragged ? g.h : g.h - kEdgeZone / 2;
    context.drawLine({g.centreX - 1, lineTop}, {g.centreX - 1, lineBottom}, kPtzLightGrey, 2);
    const bool zoomActive = zoomDragged || hover_.area == AreaZoom;
    context.fillEllipse(zoomKnob_, zoomActive ? kPtzBlue : ui::shadeColor(kPtzBlue, 2));
    if (!zoomDragged) {
        const float radius = kEdgeZone / 4;
        const UIRect top = ptzSquare(g.centreX, radius, radius);
        const UIRect bottom = ptzSquare(g.centreX, g.h - radius, radius);
        context.fillAndStrokeEllipse(top, kPtzLightGrey, hover_.code == StepZoomIn ? hoverFill : kPtzWhite,
                                     1);
        context.fillAndStrokeEllipse(bottom, kPtzLightGrey,
                                     hover_.code == StepZoomOut ? hoverFill : kPtzWhite, 1);
    }
}

// ---- dialog

CaImageSourceControlPTZDialog::CaImageSourceControlPTZDialog(const CaDialogContext& context,
                                                             CaImageSource* source,
                                                             std::function<std::uint32_t()> liveImage,
                                                             CaPTZPresetReader presets)
    : ui::UIDialog(UISize{800, 500}, kButtonOk | kButtonCancel, 0, kCheckboxNone, 0), context_(context),
      source_(source), liveImage_(std::move(liveImage)), presets_(std::move(presets)) {
    setTitle(ui::localized(ui::TextId::SetCameraViewForCalibration));
    setNavigationBarComponents(15);
}

CaImageSourceControlPTZDialog::~CaImageSourceControlPTZDialog() {
    if (registered_ && context_.runLoop != nullptr) {
        context_.runLoop->removeCallback(&CaImageSourceControlPTZDialog::runLoopCallback, this);
    }
}

void CaImageSourceControlPTZDialog::buildContent(ui::UIView& container) {
    const UISize size = container.getSize();
    imageView_ = ui::makeSharedView<CaImageSourceControlPlayerBasicImageSourceView>(
        "-#CaImageSourceControlPlayerBasicImageSourceView", math::vec2{0, 0},
        UISize{std::max(0.0f, size.width - kPtzColumnWidth), size.height});
    imageView_->setAutoresizingMask(ui::kResizeStretch);
    container.addChild(imageView_);

    form_ = ui::makeSharedView<ui::UIFormView>("-#UIFormView", math::vec2{size.width - kPtzColumnWidth, 0},
                                               UISize{kPtzColumnWidth, size.height});
    form_->setContentInsets({10, 20, 10, 20});
    form_->addSectionTitle(ui::localized(ui::TextId::Controls));
    joystick_ = ui::makeSharedView<CaPTZJoystick>("stage_3-3#CaPTZJoystick", math::vec2{0, 0},
                                                  UISize{kPtzColumnWidth, kPtzJoystickHeight});
    joystick_->onMove = [this](float x, float y) { move(x, y); };
    joystick_->onZoom = [this](float value) { zoom(value); };
    joystick_->onStep = [this](std::int32_t code) { step(code); };
    ui::UIFormView::RowMetrics metrics;
    metrics.minimumHeight = kPtzJoystickHeight;
    form_->addCustomView(
        joystick_,
        [](ui::UIView*, float width) {
            return UIRect{0, 0, kPtzJoystickHeight, width};
        },
        &metrics);
    form_->addSectionTitle(ui::localized(ui::TextId::PrePositions));
    const std::vector<CaPTZPreset> presets = presets_ ? presets_(source_) : std::vector<CaPTZPreset>{};
    for (std::size_t i = 0; i < presets.size() && i < kMaxPresets; ++i) {
        if (!presets[i].set) {
            continue;
        }
        std::u16string title = presets[i].name;
        if (title.empty()) {
            char number[16];
            std::snprintf(number, sizeof number, "#%u", static_cast<unsigned>(i + 1));
            title.assign(number, number + std::strlen(number));
        }
        std::shared_ptr<ui::UIButton> button = form_->addButton(title.c_str());
        const std::uint32_t preset = static_cast<std::uint32_t>(i);
        button->onClicked = [this, preset](ui::UIButton*, const ui::UIEvent&) {
            CaImageSourceCommand command(CaImageSourceCommand::GoToPreset);
            command.values.valueA = preset;
            sendImageSourceCommand(source_, command);
        };
        presetButtons_.push_back(button);
    }
    form_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight);
    container.addChild(form_);
}

void CaImageSourceControlPTZDialog::viewDidAppear() {
    ui::UIDialog::viewDidAppear();
    if (!registered_ && context_.runLoop != nullptr) {
        registered_ = context_.runLoop->addCallback(&CaImageSourceControlPTZDialog::runLoopCallback, this);
    }
}

void CaImageSourceControlPTZDialog::viewDidDisappear() {
    if (registered_ && context_.runLoop != nullptr) {
        context_.runLoop->removeCallback(&CaImageSourceControlPTZDialog::runLoopCallback, this);
        registered_ = false;
    }
    ui::UIDialog::viewDidDisappear();
}

std::int32_t CaImageSourceControlPTZDialog::runLoopCallback(void* object, std::uint32_t, std::uint64_t) {
    static_cast<CaImageSourceControlPTZDialog*>(object)->refreshImage();
    return 0;
}

void CaImageSourceControlPTZDialog::refreshImage() {
    if (!imageView_) {
        return;
    }
    imageView_->setState(getImageSourceState(source_));
    std::uint32_t image = liveImage_ ? liveImage_() : 0;
    gfx::ImageDescriptor descriptor;
    if (image != 0 && gfx::rsGetImageDescriptor(gfx::ResourceHandle{image}, &descriptor)) {
        imageView_->setImage(image, descriptor.desc.width, descriptor.desc.height);
    } else {
        imageView_->setImage(0, 0, 0);
    }
}

void CaImageSourceControlPTZDialog::sendMove(float pan, float tilt, float zoomSpeed) {
    CaImageSourceCommand command(CaImageSourceCommand::PtzContinuous);
    command.values.valueA = ptzFloatBits(pan);
    command.values.valueB = ptzFloatBits(tilt);
    command.values.valueC = ptzFloatBits(zoomSpeed);
    sendImageSourceCommand(source_, command);
}

void CaImageSourceControlPTZDialog::move(float x, float y) {
    if (x == 0 && y == 0) {
        sendMove(0, 0, 0);
        return;
    }
    sendMove(ptzSpeedCurve(x), -ptzSpeedCurve(y), 0);
}

void CaImageSourceControlPTZDialog::zoom(float value) {
    sendMove(0, 0, -ptzSpeedCurve(value));
}

void CaImageSourceControlPTZDialog::step(std::int32_t code) {
    switch (code) {
    case CaPTZJoystick::StepLeft:
        sendMove(-kStepSpeed, 0, 0);
        break;
    case CaPTZJoystick::StepRight:
        sendMove(kStepSpeed, 0, 0);
        break;
    case CaPTZJoystick::StepUp:
        sendMove(0, kStepSpeed, 0);
        break;
    case CaPTZJoystick::StepDown:
        sendMove(0, -kStepSpeed, 0);
        break;
    case CaPTZJoystick::StepZoomIn:
        sendMove(0, 0, kStepSpeed);
        break;
    case CaPTZJoystick::StepZoomOut:
        sendMove(0, 0, -kStepSpeed);
        break;
    default:
        break;
    }
}
