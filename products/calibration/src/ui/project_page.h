#pragma once
// The calibration project's page: a band with the camera's current picture, the project's title and name,
// the calibration state with the open tasks counted by severity, a small grid about the camera and a pill
// with the connection state. Its buttons bring the project online, edit the camera connection or connect
// through the cloud portal. Everything drawn is read from the project and the kernel at each draw.
//
// Main thread only.

#include "calibration/calibration_fwd.h"
#include "ui/text_id.h"
#include "ui/ui_fwd.h"
#include "ui/view.h"
#include "utils/fixed_function.h"

#include <array>
#include <cstdint>
#include <memory>

// The connection pill: a text id and its colour.
struct ProjectPageState {
    ui::TextId text = ui::TextId::Unknown;
    UIColor color;
};

// Open tasks of an evaluation by severity: errors, next steps, warnings, optional steps.
using ProjectPageTaskCounts = std::array<uint32_t, 4>;

class ProjectPage final : public ui::UIView {
public:
    static constexpr float kBandTop = 72;
    static constexpr float kBandHeight = 300;

    ProjectPage(math::vec2 position, UISize size, CaKernel* kernel);

    // Null clears the page.
    void setProject(CaProject* project);
    CaProject* getProject() const { return project_; }
    // Go online shows only for a project that is offline.
    void updateOnlineButton();

    void onDraw(UIDrawContext& context) override;

    // The pill for an online flag and a connection state and detail of the project's source.
    static ProjectPageState stateFor(uint32_t online, int32_t state, int32_t detail);
    // The normalised region of a w x h picture that covers a band `bandWidth` wide and 300 high, centred.
    static UIRect coverSource(uint32_t width, uint32_t height, float bandWidth);
    static ProjectPageTaskCounts countTasks(const CaEvaluation* evaluation);
    // The left edge of each severity's pill (negative: the group takes no room).
    static std::array<float, 4> taskGroupPositions(const ProjectPageTaskCounts& counts);

    const std::shared_ptr<ui::UIButton>& goOnlineButton() const { return goOnline_; }
    const std::shared_ptr<ui::UIButton>& settingsButton() const { return settings_; }
    const std::shared_ptr<ui::UIButton>& relvaneButton() const { return relvane_; }

    // The camera connection dialog and the portal dialog belong to the owner.
    utils::FixedFunction<void()> onSettings;
    utils::FixedFunction<void()> onRelvane;

private:
    void drawSummary(UIDrawContext& context, const CaKernelResult* result, float width);
    void drawInformation(UIDrawContext& context);

    CaProject* project_ = nullptr;
    CaKernel* kernel_ = nullptr;
    std::shared_ptr<ui::UIButton> goOnline_;
    std::shared_ptr<ui::UIButton> settings_;
    std::shared_ptr<ui::UIButton> relvane_;
};
