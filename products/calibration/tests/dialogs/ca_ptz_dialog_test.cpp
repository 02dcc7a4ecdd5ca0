// The PTZ dialog and its joystick: presses, drags and releases on the joystick turned into continuous moves
// of the image source (the speed curve, the step zones, the clamp to the circle, the stop on release), the
// pre-position buttons, the picture refresh; and the dialog drawn in English and the layout-test language.

#include "dialogs/ca_ptz_dialog.h"

#include "support/event_fixtures.h"
#include "support/managed_view_golden_fixture.h"
#include "ui/button.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct PtzMove {
    float pan, tilt, zoom;
};

// Records the commands it is sent; answers like a camera with a PTZ head.
class PtzRecordingSource final : public CaImageSource {
public:
    explicit PtzRecordingSource(utils::IHeap* heap) : CaImageSource(heap) {}
    int32_t getFrame(CaFrame*) override { return 0; }
    void getInfo(CaImageSourceInfo* info) const override {
        *info = {};
        info->kind = TypeCamera;
        info->capabilities = CaImageSourceInfo::CAPS_PTZ;
    }
    int32_t getType() const override { return TypeCamera; }
    CaImageSourceTicket executeCommand(const CaImageSourceCommand& command) override {
        if (command.kind == CaImageSourceCommand::PtzContinuous) {
            PtzMove move;
            std::memcpy(&move.pan, &command.values.valueA, 4);
            std::memcpy(&move.tilt, &command.values.valueB, 4);
            std::memcpy(&move.zoom, &command.values.valueC, 4);
            moves.push_back(move);
        } else if (command.kind == CaImageSourceCommand::GoToPreset) {
            presets.push_back(command.values.valueA);
        }
        CaImageSourceTicket ticket;
        ticket.status = CaImageSourceTicket::Done;
        return ticket;
    }
    std::vector<PtzMove> moves;
    std::vector<std::uint32_t> presets;
};

std::vector<CaPTZPreset> ptzTestPresets(CaImageSource*) {
    std::vector<CaPTZPreset> presets(16);
    presets[0] = {u"Gate", true};
    presets[1] = {u"Yard", true};
    presets[2] = {u"Unused", false};
    presets[3] = {u"", true};
    return presets;
}

ui::UIEvent ptzPointer(ui::UIPointerPhase phase, int16_t x, int16_t y, ui::UIPointerDevice device) {
    ui::UIEvent event = testing_support::mouseEvent(phase, x, y, x, y, 0);
    event.pointer.deviceKind = device;
    return event;
}

void expectMove(const PtzMove& move, float pan, float tilt, float zoom) {
    EXPECT_NEAR(move.pan, pan, 1e-4f);
    EXPECT_NEAR(move.tilt, tilt, 1e-4f);
    EXPECT_NEAR(move.zoom, zoom, 1e-4f);
}

// The dialog's 200 x 80 joystick on its own at the window's origin, wired to a dialog's mapping.
class PtzJoystickTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog =
            std::make_shared<CaImageSourceControlPTZDialog>(CaDialogContext{}, &source, nullptr, nullptr);
        joystick =
            ui::makeSharedView<CaPTZJoystick>("stage_3-3#CaPTZJoystick", math::vec2{0, 0}, UISize{200, 80});
        joystick->onMove = [this](float x, float y) { dialog->move(x, y); };
        joystick->onZoom = [this](float v) { dialog->zoom(v); };
        joystick->onStep = [this](std::int32_t code) { dialog->step(code); };
        source.moves.clear();
    }
    bool down(int16_t x, int16_t y, ui::UIPointerDevice device = ui::UIPointerDevice::Mouse) {
        return joystick->onPointerDown(ptzPointer(ui::UIPointerPhase::Down, x, y, device));
    }
    void drag(int16_t x, int16_t y) {
        joystick->onPointerMove(
            ptzPointer(ui::UIPointerPhase::MovedInContact, x, y, ui::UIPointerDevice::Mouse));
    }
    void up() { joystick->onPointerUp(ptzPointer(ui::UIPointerPhase::Up, 0, 0, ui::UIPointerDevice::Mouse)); }

    PtzRecordingSource source{utils::defaultHeap()};
    std::shared_ptr<CaImageSourceControlPTZDialog> dialog;
    std::shared_ptr<CaPTZJoystick> joystick;
};

TEST(PtzSpeedCurve, SmallestDeflectionToFullSpeed) {
    EXPECT_EQ(ptzSpeedCurve(0), 0);
    EXPECT_NEAR(ptzSpeedCurve(1), 1, 1e-6f);
    EXPECT_NEAR(ptzSpeedCurve(-1), -1, 1e-6f);
    EXPECT_NEAR(ptzSpeedCurve(1e-6f), 0.078f / 1.078f, 1e-5f);
    EXPECT_NEAR(ptzSpeedCurve(-0.5f), -(0.25f + 0.078f) / 1.078f, 1e-6f);
}

TEST_F(PtzJoystickTest, PressesInTheStickAndTheZoomBar) {
    struct Case {
        const char* what;
        int16_t x, y;
        ui::UIPointerDevice device;
        std::int32_t dragArea;
        bool moves;
        PtzMove move;
    };
    const Case cases[] = {
        {"knob grabbed", 80, 40, ui::UIPointerDevice::Mouse, CaPTZJoystick::AreaStick, true, {0, 0, 0}},
        {"top rim zone", 80, 5, ui::UIPointerDevice::Mouse, 0, true, {0, 0.25f, 0}},
        {"left rim zone", 45, 40, ui::UIPointerDevice::Mouse, 0, true, {-0.25f, 0, 0}},
        {"right rim zone", 115, 40, ui::UIPointerDevice::Mouse, 0, true, {0.25f, 0, 0}},
        {"bottom rim zone", 80, 75, ui::UIPointerDevice::Mouse, 0, true, {0, -0.25f, 0}},
        {"inner disc, off the knob", 80, 25, ui::UIPointerDevice::Mouse, 0, false, {}},
        {"touch 15 px from the centre grabs",
         95,
         40,
         ui::UIPointerDevice::Touch,
         CaPTZJoystick::AreaStick,
         true,
         {ptzSpeedCurve(15.0f / 40), 0, 0}},
        {"mouse 15 px from the centre does not", 95, 40, ui::UIPointerDevice::Mouse, 0, false, {}},
        {"zoom bar top end", 140, 10, ui::UIPointerDevice::Mouse, 0, true, {0, 0, 0.25f}},
        {"zoom bar bottom end", 140, 70, ui::UIPointerDevice::Mouse, 0, true, {0, 0, -0.25f}},
        {"zoom knob grabbed", 140, 40, ui::UIPointerDevice::Mouse, CaPTZJoystick::AreaZoom, true, {0, 0, 0}},
        {"zoom bar middle, off the knob", 125, 30, ui::UIPointerDevice::Mouse, 0, false, {}},
        {"left of the stick", 20, 40, ui::UIPointerDevice::Mouse, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source.moves.clear();
        EXPECT_TRUE(down(c.x, c.y, c.device));
        EXPECT_EQ(joystick->getDragArea(), c.dragArea);
        ASSERT_EQ(source.moves.size(), c.moves ? 1u : 0u);
        if (c.moves) {
            expectMove(source.moves[0], c.move.pan, c.move.tilt, c.move.zoom);
        }
        // Releasing resets the joystick, which stops the camera: pan and tilt, then zoom.
        up();
        ASSERT_EQ(source.moves.size(), c.moves ? 3u : 2u);
        expectMove(source.moves.back(), 0, 0, 0);
        EXPECT_EQ(joystick->getDragArea(), 0);
    }
    // A press outside the view is not taken.
    EXPECT_FALSE(down(250, 40));
}

TEST_F(PtzJoystickTest, DraggingTheKnobsClampsToTheCircleAndTheBar) {
    ASSERT_TRUE(down(80, 40));
    drag(130, 40); // beyond the rim: full pan right
    expectMove(source.moves.back(), 1, 0, 0);
    drag(80, 20); // straight up through the centre column: tilt up
    EXPECT_NEAR(source.moves.back().pan, 0, 1e-6f);
    EXPECT_NEAR(source.moves.back().tilt, ptzSpeedCurve(0.5f), 1e-5f);
    drag(80, 200); // far below: clamped to full tilt down
    expectMove(source.moves.back(), 0, -1, 0);
    const UIRect knob = joystick->getStickKnob();
    EXPECT_NEAR((knob.top + knob.bottom) / 2, 80, 1e-4f);
    up();
    expectMove(source.moves.back(), 0, 0, 0);

    ASSERT_TRUE(down(140, 40));
    drag(140, -50); // above the bar: full zoom in
    expectMove(source.moves.back(), 0, 0, 1);
    drag(140, 60);
    expectMove(source.moves.back(), 0, 0, -ptzSpeedCurve(0.5f));
    up();
    expectMove(source.moves.back(), 0, 0, 0);
}

TEST_F(PtzJoystickTest, HoverMarksTheZoneWithoutMoving) {
    EXPECT_TRUE(joystick->onPointerHover(
        ptzPointer(ui::UIPointerPhase::MovedWithoutContact, 80, 5, ui::UIPointerDevice::Mouse)));
    EXPECT_EQ(joystick->getHover().code, CaPTZJoystick::StepUp);
    EXPECT_FALSE(joystick->onPointerHover(
        ptzPointer(ui::UIPointerPhase::MovedWithoutContact, 300, 5, ui::UIPointerDevice::Mouse)));
    EXPECT_EQ(joystick->getHover(), CaPTZJoystick::Hit{});
    EXPECT_TRUE(source.moves.empty());
}

struct PtzGoldenCase {
    const char* language;
    const char* golden;
};

class PtzDialogTest : public testing_support::ManagedViewGoldenTest,
                      public ::testing::WithParamInterface<PtzGoldenCase> {
protected:
    UISize rootSize() const override { return {900, 700}; }
    PtzRecordingSource source{utils::defaultHeap()};
};

TEST_F(PtzDialogTest, PresetButtonsGoToTheirPrePositions) {
    auto dialog = std::make_shared<CaImageSourceControlPTZDialog>(
        CaDialogContext{}, &source, [] { return 0u; }, &ptzTestPresets);
    dialog->show(false);
    settleAnimations();
    const auto& buttons = dialog->getPresetButtons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(std::u16string(buttons[0]->getText().c_str()), u"Gate");
    EXPECT_EQ(std::u16string(buttons[1]->getText().c_str()), u"Yard");
    EXPECT_EQ(std::u16string(buttons[2]->getText().c_str()), u"#4");
    buttons[2]->onClicked(buttons[2].get(), ui::UIEvent());
    buttons[0]->onClicked(buttons[0].get(), ui::UIEvent());
    EXPECT_EQ(source.presets, (std::vector<std::uint32_t>{3, 0}));
    // A picture the render system does not know is dropped.
    dialog->refreshImage();
    EXPECT_EQ(dialog->getImageView()->getImage(), 0u);
    dialog->dismiss();
    settleAnimations();
}

TEST_F(PtzDialogTest, WithoutPrePositionsTheSectionIsEmpty) {
    auto dialog = std::make_shared<CaImageSourceControlPTZDialog>(
        CaDialogContext{}, &source, nullptr, [](CaImageSource*) { return std::vector<CaPTZPreset>{}; });
    dialog->show(false);
    settleAnimations();
    EXPECT_TRUE(dialog->getPresetButtons().empty());
    ASSERT_TRUE(dialog->getJoystick());
    dialog->dismiss();
    settleAnimations();
}

using PtzDialogGoldenTest = PtzDialogTest;

TEST_P(PtzDialogGoldenTest, JoystickAndPrePositions) {
    ui::chooseUiLanguage(GetParam().language, false);
    auto dialog =
        std::make_shared<CaImageSourceControlPTZDialog>(CaDialogContext{}, &source, nullptr, &ptzTestPresets);
    dialog->show(false);
    settleAnimations();
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
    dialog->dismiss();
    settleAnimations();
}

INSTANTIATE_TEST_SUITE_P(Languages, PtzDialogGoldenTest,
                         ::testing::Values(PtzGoldenCase{"en-US", "ca_ptz_dialog_en"},
                                           PtzGoldenCase{"xx-XX", "ca_ptz_dialog_xx"}));

} // namespace
