// The stage contract: the status derived from a task list, the stored state hash, and the four stages
// driven through it against the calibration kernel, the way the root controller's update runs them.

#include "stages/ca_stage_finish.h"
#include "stages/ca_stage_perspective.h"
#include "stages/ca_stage_rectification.h"
#include "stages/ca_stage_scenario.h"
#include "support/ca_synthetic_scene.h"
#include "sys/task_scheduler.h"
#include "ui/view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <vector>

namespace {

constexpr auto kStageDeadline = std::chrono::seconds(120);

struct StageTask {
    CaTaskSeverity severity;
    CaTaskStage stage;
};

struct StatusCase {
    const char* name;
    std::vector<StageTask> tasks;
    std::vector<uint32_t> stages; // empty: every stage counts
    CaStageStatus expected;
};

TEST(CaStageStatusTest, OpenTasksGiveTheStatus) {
    using S = CaTaskSeverity;
    using T = CaTaskStage;
    const uint32_t scenario = static_cast<uint32_t>(T::Scenario);
    const uint32_t perspective = static_cast<uint32_t>(T::Perspective);
    const StatusCase cases[] = {
        {"required steps outrank errors",
         {{S::Error, T::Scenario}, {S::RequiredStep, T::Scenario}},
         {scenario},
         CaStageStatus::RequiredStepsOpen},
        {"errors outrank warnings",
         {{S::Warning, T::Scenario}, {S::Error, T::Scenario}},
         {scenario},
         CaStageStatus::ErrorsOpen},
        {"warnings outrank suggestions",
         {{S::Suggestion, T::Scenario}, {S::Warning, T::Scenario}},
         {scenario},
         CaStageStatus::WarningsOpen},
        {"only a suggestion",
         {{S::Suggestion, T::Perspective}},
         {perspective},
         CaStageStatus::SuggestionsOpen},
        {"no task", {}, {scenario}, CaStageStatus::NoOpenTask},
        {"tasks of other stages do not count",
         {{S::Error, T::Distortion}},
         {scenario, perspective},
         CaStageStatus::NoOpenTask},
        {"no stage set counts every stage",
         {{S::Warning, T::Distortion}, {S::Error, T::General}},
         {},
         CaStageStatus::ErrorsOpen},
        {"stage 33 counts as stage 1",
         {{S::RequiredStep, T::Scenario}},
         {33},
         CaStageStatus::RequiredStepsOpen},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        CaEvaluation* evaluation = CaEvaluation::create(utils::defaultHeap());
        ASSERT_NE(evaluation, nullptr);
        for (const StageTask& task : c.tasks) {
            ASSERT_NE(CaEvaluation::addTask(evaluation, task.severity, task.stage, 1, nullptr, u"task"),
                      nullptr);
        }
        const uint32_t* stages = c.stages.empty() ? nullptr : c.stages.data();
        EXPECT_EQ(caStageStatusOf(evaluation, stages, static_cast<int32_t>(c.stages.size())), c.expected);
        CaEvaluation::destroy(evaluation);
    }
}

TEST(CaStageStatusTest, StoredHashTellsChanges) {
    CaStagePerspective* stage = CaStagePerspective::create(utils::defaultHeap());
    ASSERT_NE(stage, nullptr);
    CaElementSet elements;
    elements.groundLineCount = 1;
    elements.groundLines[0] = {0.1f, 0.8f, 0.4f, 0.7f, 3.0f, 0, 7};
    stage->setElements(elements);
    EXPECT_FALSE(stage->hasChanges()) << "no hash stored yet";
    stage->storeStateHash();
    EXPECT_FALSE(stage->storedHash().isZero());
    EXPECT_FALSE(stage->hasChanges());
    elements.groundLines[0].length = 4.0f;
    stage->setElements(elements);
    EXPECT_TRUE(stage->hasChanges());
    stage->clearStoredHash();
    EXPECT_FALSE(stage->hasChanges());
    CaStageCommon::destroy(stage);
}

// The four stages and the kernel, updated the way the root controller does it.
class CaStageCycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        sys::initTaskScheduler(nullptr);
        kernel_ = CaKernel::create(utils::defaultHeap());
        ASSERT_NE(kernel_, nullptr);
        CaStageScenarioCallbacks scenarioCallbacks;
        scenarioCallbacks.controller = reinterpret_cast<CaRootViewController*>(this);
        scenarioCallbacks.applyScenario = [](CaRootViewController* controller, const CaScenario& scenario) {
            reinterpret_cast<CaStageCycleTest*>(controller)->applyScenarioToStages(scenario);
        };
        scenario_ = CaStageScenario::create(utils::defaultHeap(), scenarioCallbacks);
        CaStageRectificationCallbacks rectificationCallbacks;
        rectificationCallbacks.controller = reinterpret_cast<CaRootViewController*>(this);
        rectificationCallbacks.goToPerspective = [](CaRootViewController* controller) {
            ++reinterpret_cast<CaStageCycleTest*>(controller)->goToPerspectiveCalls_;
        };
        rectification_ = CaStageRectification::create(utils::defaultHeap(), rectificationCallbacks);
        perspective_ = CaStagePerspective::create(utils::defaultHeap());
        CaStageFinishCallbacks finishCallbacks;
        finishCallbacks.controller = reinterpret_cast<CaRootViewController*>(this);
        finishCallbacks.goToStage = [](CaRootViewController* controller, int32_t kind) {
            reinterpret_cast<CaStageCycleTest*>(controller)->goToStageKinds_.push_back(kind);
        };
        finish_ = CaStageFinish::create(utils::defaultHeap(), finishCallbacks);
        ASSERT_TRUE(scenario_ && rectification_ && perspective_ && finish_);
        stages_ = {scenario_, rectification_, perspective_, finish_};
        context_.kernel = kernel_;
    }
    void TearDown() override {
        for (CaStageCommon* stage : stages_) {
            CaStageCommon::destroy(stage);
        }
        CaKernel::destroy(kernel_);
        sys::shutdownTaskScheduler();
    }

    void applyScenarioToStages(const CaScenario& scenario) {
        for (CaStageCommon* stage : stages_) {
            stage->applyScenario(&context_, scenario, sensor_);
        }
    }

    void deliverFrame(uint32_t width, uint32_t height) {
        CaFrame frame;
        frame.width = width;
        frame.height = height;
        for (CaStageCommon* stage : stages_) {
            stage->onFrame(&context_, nullptr, &frame, CaImageSource::FRAME_REPLACED_ALL);
        }
    }

    // One update: input from every stage, the kernel, the result to every stage, the statuses with the
    // chain that locks the stages after a blocked one.
    std::vector<CaStageStatus> updateOnce() {
        CaKernelInput input;
        for (CaStageCommon* stage : stages_) {
            stage->fillKernelInput(&context_, &input);
        }
        lastInput_ = input;
        (void)CaKernel::submit(kernel_, &input, &sensor_);
        const CaKernelResult* result = CaKernel::fetchResult(kernel_);
        for (CaStageCommon* stage : stages_) {
            stage->onKernelResult(&context_, result);
        }
        std::vector<CaStageStatus> statuses;
        CaStageStatus previous =
            scenario_->frameWidth() == 0 ? CaStageStatus::Locked : CaStageStatus::NoOpenTask;
        for (CaStageCommon* stage : stages_) {
            CaStageStatus status = stage->getStatus(&context_, result);
            if (previous == CaStageStatus::Locked || previous == CaStageStatus::RequiredStepsOpen ||
                previous == CaStageStatus::ErrorsOpen) {
                status = CaStageStatus::Locked;
            }
            statuses.push_back(status);
            previous = status;
        }
        return statuses;
    }

    // Updates, helping with the kernel's jobs, until no job is left, the input stopped changing and an
    // update fetches no newer result (each fetch takes one finished job, so results of jobs that finished
    // together arrive over several updates).
    std::vector<CaStageStatus> updateUntilSettled() {
        const auto end = std::chrono::steady_clock::now() + kStageDeadline;
        std::vector<CaStageStatus> statuses = updateOnce();
        while (std::chrono::steady_clock::now() < end) {
            while (CaKernel::hasPendingJobs(kernel_) && std::chrono::steady_clock::now() < end) {
                sys::helpWithWork();
            }
            const CaKernelInput before = lastInput_;
            const uint64_t serialBefore = CaKernel::fetchResult(kernel_)->serial;
            statuses = updateOnce();
            if (!CaKernel::hasPendingJobs(kernel_) && caSameBits(before, lastInput_) &&
                CaKernel::fetchResult(kernel_)->serial == serialBefore) {
                return statuses;
            }
        }
        ADD_FAILURE() << "the kernel did not settle";
        return statuses;
    }

    CaKernel* kernel_ = nullptr;
    CaStageContext context_;
    CaFrameSensorData sensor_;
    CaKernelInput lastInput_;
    CaStageScenario* scenario_ = nullptr;
    CaStageRectification* rectification_ = nullptr;
    CaStagePerspective* perspective_ = nullptr;
    CaStageFinish* finish_ = nullptr;
    std::vector<CaStageCommon*> stages_;
    int goToPerspectiveCalls_ = 0;
    std::vector<int32_t> goToStageKinds_;
};

TEST_F(CaStageCycleTest, ActivationGivesTheStageViewsAndHelpTopic) {
    const int32_t topics[] = {1, 2, 3, 5};
    for (size_t i = 0; i < stages_.size(); ++i) {
        CaStageViews views;
        stages_[i]->activate(&views, &context_);
        EXPECT_TRUE(stages_[i]->isActive());
        ASSERT_NE(views.main, nullptr);
        EXPECT_EQ(views.divider, nullptr) << "the divider is the controller's";
        EXPECT_EQ(views.helpTopic, topics[i]);
        EXPECT_EQ(stages_[i]->getHelpTopic(), topics[i]);
        stages_[i]->deactivate(&context_);
        EXPECT_FALSE(stages_[i]->isActive());
    }
    perspective_->setMode(CaStagePerspective::Mode::Verification);
    EXPECT_EQ(perspective_->getHelpTopic(), 4);
}

TEST_F(CaStageCycleTest, WithoutPictureOrScenarioLaterStagesStayLocked) {
    std::vector<CaStageStatus> statuses = updateUntilSettled();
    for (CaStageStatus status : statuses) {
        EXPECT_EQ(status, CaStageStatus::Locked);
    }
    deliverFrame(ca_synthetic::kPerspectiveWidth, ca_synthetic::kPerspectiveHeight);
    // The kernel starts a job only for input other than the picture size.
    scenario_->setKnownValues({}, {static_cast<uint32_t>(CaParameterMode::Entered), 0.02f}, {});
    statuses = updateUntilSettled();
    // The viewing angle is still to be chosen.
    EXPECT_EQ(statuses[0], CaStageStatus::RequiredStepsOpen);
    EXPECT_EQ(statuses[1], CaStageStatus::Locked);
    EXPECT_EQ(statuses[2], CaStageStatus::Locked);
    EXPECT_EQ(statuses[3], CaStageStatus::Locked);
}

TEST_F(CaStageCycleTest, FourStagesCalibrateASyntheticView) {
    using namespace ca_synthetic;
    const PerspectiveCamera camera{4.0, perspectiveDegrees(40.0), perspectiveDegrees(6.0), 1.1, 0.06, 0.0};
    const CaKernelInput scene = perspectiveSceneInput(camera, PerspectiveLensGiven::FromLines);
    deliverFrame(kPerspectiveWidth, kPerspectiveHeight);
    scenario_->chooseScenario(scene.scenario);
    EXPECT_EQ(rectification_->scenario().viewingKind, scene.scenario.viewingKind) << "handed to every stage";
    for (uint32_t i = 0; i < scene.polylines.lineCount; ++i) {
        ASSERT_TRUE(rectification_->addPolyline(scene.polylines.lines[i], scene.polylines.referenceWidth,
                                                scene.polylines.referenceHeight));
    }
    perspective_->setElements(scene.elements);
    rectification_->finish();
    EXPECT_EQ(goToPerspectiveCalls_, 1);

    const std::vector<CaStageStatus> statuses = updateUntilSettled();
    EXPECT_TRUE(caSameBits(lastInput_.polylines, scene.polylines));
    EXPECT_TRUE(caSameBits(lastInput_.elements, scene.elements));
    EXPECT_EQ(lastInput_.imageWidth, kPerspectiveWidth);
    for (size_t i = 0; i < statuses.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(statuses[i], CaStageStatus::Locked);
        EXPECT_NE(statuses[i], CaStageStatus::ErrorsOpen);
        EXPECT_NE(statuses[i], CaStageStatus::RequiredStepsOpen);
    }
    EXPECT_TRUE(finish_->isCalibrationComplete());
    const CaKernelResult* result = CaKernel::fetchResult(kernel_);
    EXPECT_NEAR(result->height, camera.height, 0.2);
    for (CaStageCommon* stage : stages_) {
        EXPECT_EQ(stage->lastResultSerial(), result->serial);
    }

    // A verification position goes into the next input, tied to the solved parameters.
    ASSERT_TRUE(finish_->addVerificationPosition({1.0f, 6.0f, 0.0f}));
    (void)updateUntilSettled();
    EXPECT_EQ(lastInput_.verification.positionCount, 1u);
    EXPECT_NEAR(lastInput_.verification.height, result->height, 0.01);

    finish_->goToStage(2);
    finish_->goToStage(4);
    EXPECT_EQ(goToStageKinds_, std::vector<int32_t>{2});

    for (CaStageCommon* stage : stages_) {
        stage->closeProject(nullptr);
    }
    CaKernelInput cleared;
    for (CaStageCommon* stage : stages_) {
        stage->fillKernelInput(&context_, &cleared);
    }
    EXPECT_TRUE(caSameBits(cleared, CaKernelInput{})) << "closing the project forgets what was drawn";
}

} // namespace
