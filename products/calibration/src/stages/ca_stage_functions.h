#pragma once
// The contract between the calibration root controller and its four stages (scenario, distortion,
// perspective, finish): the controller's context handed to every stage operation, the views a stage
// contributes while it is active, the stage operations in the order the controller relies on, and the status
// codes that gate the stage tabs.
//
// Every update with a project the controller calls fillKernelInput, onKernelResult and getStatus on every
// stage in stage order; update goes to the active stage only. A stage keeps its own state and writes only its
// share of the kernel input.
//
// Main thread only.

#include "calibration/ca_evaluation.h"
#include "calibration/ca_kernel.h"
#include "calibration/ca_kernel_result.h"
#include "calibration/calibration_fwd.h"
#include "data/ca_frame.h"
#include "data/ca_image_source.h"
#include "data/ca_kernel_input.h"
#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <memory>

// Stage status codes, in the order a tab indicator draws them.
enum class CaStageStatus : int32_t {
    NoOpenTask = 0,
    Locked = 1,
    SuggestionsOpen = 2,
    WarningsOpen = 3,
    RequiredStepsOpen = 4,
    ErrorsOpen = 5,
};

// The status for the tasks of an evaluation whose stage is in `stages` (every task when `stages` is null).
// Stage numbers pick bits of a 32-bit mask, so a stage number counts modulo 32. Required steps outrank
// errors, errors warnings, warnings suggestions.
CaStageStatus caStageStatusOf(const CaEvaluation* evaluation, const uint32_t* stages, int32_t stageCount);

using CaStageCallback = void (*)(CaRootViewController* controller);

// One per root controller; every stage operation receives it.
struct CaStageContext {
    CaKernel* kernel = nullptr;
    CaSourceControl* sourceControl = nullptr;
    CaOnboarding* onboarding = nullptr;
    CaProject* project = nullptr; // null while no project is open
    CaProjectData* activeProjectData = nullptr;
    CaStageCallback nextStage = nullptr;
    CaStageCallback storeView = nullptr;
    CaRootViewController* controller = nullptr;
};

// What a stage shows while it is active. The divider comes from the controller, never from the stage.
struct CaStageViews {
    std::shared_ptr<ui::UIToolbarConfiguration> toolbar;
    std::shared_ptr<void> toolbarExtra; // only kept alive; clears the toolbar when the stage goes
    std::shared_ptr<ui::UIView> main;
    std::shared_ptr<ui::UIView> sidebar;
    std::shared_ptr<ui::UIView> divider;
    std::shared_ptr<ui::UIView> bottom;
    int32_t helpTopic = 0; // shown once when the stage is entered; 0 none
};

// A stage's state hash: 128 bits, all zero when none is stored.
struct CaStageHash {
    uint64_t low = 0;
    uint64_t high = 0;
    bool operator==(const CaStageHash&) const = default;
    bool isZero() const { return low == 0 && high == 0; }
};

class CaStageFunctions {
public:
    CaStageFunctions() = default;
    CaStageFunctions(const CaStageFunctions&) = delete;
    CaStageFunctions& operator=(const CaStageFunctions&) = delete;

    // ---- operations, in the order the controller relies on
    virtual ~CaStageFunctions() = default;
    virtual void activate(CaStageViews* views, CaStageContext* context) = 0;
    virtual void deactivate(CaStageContext* context) = 0;
    // `data` and `view` may be null.
    virtual void setView(CaProject* project, CaProjectData* data, CaProjectView* view) = 0;
    virtual void closeProject(CaProject* project) = 0;
    virtual void storeView(CaProject* project, CaProjectData* data, CaProjectView* view) = 0;
    virtual void applyScenario(CaStageContext* context, const CaScenario& scenario,
                               const CaFrameSensorData& sensorData) = 0;
    virtual void fillKernelInput(CaStageContext* context, CaKernelInput* input) = 0;
    virtual void onKernelResult(CaStageContext* context, const CaKernelResult* result) = 0;
    virtual CaStageStatus getStatus(CaStageContext* context, const CaKernelResult* result) = 0;
    virtual void update(CaStageContext* context, double elapsed, uint32_t extra) = 0;
    virtual void onFrame(CaStageContext* context, CaImageSource* source, const CaFrame* frame,
                         int32_t changes) = 0;
    virtual int32_t getHelpTopic() const = 0;
    // Whether the state changed since the hash was last stored; false while none is stored.
    virtual bool hasChanges() const;
    virtual CaStageHash getStateHash() const = 0;

    // The controller renews the stored hash after every setView and storeView.
    void clearStoredHash() { storedHash_ = {}; }
    void storeStateHash() { storedHash_ = getStateHash(); }
    const CaStageHash& storedHash() const { return storedHash_; }

private:
    CaStageHash storedHash_;

protected:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// The 128-bit hash of a plain record, for getStateHash.
CaStageHash caStageHashOf(const void* bytes, size_t length);
