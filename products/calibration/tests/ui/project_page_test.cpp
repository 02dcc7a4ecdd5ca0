// The project page: the connection pill for every state, the picture cut to cover the band, the task
// groups side by side, the Go online button, and goldens of a page without a project and of one with a
// named project and open tasks of every severity, in English and the layout-test language; the summary
// says a calibration is available only while the kernel's result is solved for the marks as they are.

#include "ui/project_page.h"

#include "calibration/ca_evaluation.h"
#include "calibration/ca_kernel.h"
#include "calibration/ca_perspective.h"
#include "data/ca_image_source.h"
#include "project/ca_project.h"
#include "support/ca_synthetic_scene.h"
#include "support/view_golden_fixture.h"
#include "sys/task_scheduler.h"
#include "ui/button.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>

namespace {

bool projectPageTestSameColor(const UIColor& a, const UIColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST(ProjectPageTest, ThePillFollowsTheConnection) {
    using S = CaImageSourceConnectionStatus;
    const UIColor grey = ui::colorFromRgb(0xBFC0C2);
    const UIColor red = ui::colorFromRgb(0xEA0016);
    struct Case {
        uint32_t online;
        int32_t state;
        int32_t detail;
        ui::TextId text;
        UIColor color;
    };
    const Case cases[] = {
        {0, S::Connected, 0, ui::TextId::OfflineCaps, grey},
        {1, S::None, 0, ui::TextId::NA, grey},
        {1, S::Connecting, 0, ui::TextId::ConnectingCaps, ui::colorFromRgb(0xFCAF17)},
        {1, S::Connected, 0, ui::TextId::OnlineCaps, ui::colorFromRgb(0x78BE20)},
        {1, S::Disconnected, 0, ui::TextId::NA, grey},
        {1, S::Failed, S::DetailNone, ui::TextId::Error, red},
        {1, S::Failed, S::DetailLoginFailed, ui::TextId::AuthenticationFailed, red},
        {1, S::Failed, S::DetailFirmwareNotSupported, ui::TextId::FirmwareUnsupported, red},
        {1, S::Failed, S::DetailDeviceNotSupported, ui::TextId::DeviceUnsupported, red},
        {1, S::Failed, S::DetailMacMismatch, ui::TextId::MacMismatch, red},
        {1, S::Failed, S::DetailUntrustedCertificate, ui::TextId::UntrustedCertificateCaps, red},
        {1, S::Failed, S::DetailNeverConnected, ui::TextId::NA, red},
        {1, 5, 0, ui::TextId::NA, grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.online << "/" << c.state << "/" << c.detail);
        const ProjectPageState state = ProjectPage::stateFor(c.online, c.state, c.detail);
        EXPECT_EQ(state.text, c.text);
        EXPECT_TRUE(projectPageTestSameColor(state.color, c.color));
    }
}

TEST(ProjectPageTest, ThePictureCoversTheBand) {
    // 1080 / 1920 = 0.5625 >= 300 / 1024: the full width and the middle 52.1 % of the height.
    const UIRect wide = ProjectPage::coverSource(1920, 1080, 1024);
    EXPECT_FLOAT_EQ(wide.left, 0);
    EXPECT_FLOAT_EQ(wide.right, 1);
    EXPECT_NEAR(wide.bottom - wide.top, 0.5208, 1e-3);
    EXPECT_NEAR(wide.top + wide.bottom, 1, 1e-6);
    // A picture flatter than the band: the full height and the middle of the width.
    const UIRect flat = ProjectPage::coverSource(1000, 100, 1024);
    EXPECT_FLOAT_EQ(flat.top, 0);
    EXPECT_FLOAT_EQ(flat.bottom, 1);
    EXPECT_NEAR(flat.right - flat.left, 0.1 / (300.0 / 1024), 1e-4);
    EXPECT_NEAR(flat.left + flat.right, 1, 1e-6);
}

TEST(ProjectPageTest, TaskGroupsStandSideBySide) {
    CaEvaluation* evaluation = CaEvaluation::create(utils::defaultHeap());
    ASSERT_NE(evaluation, nullptr);
    for (CaTaskSeverity severity :
         {CaTaskSeverity::Warning, CaTaskSeverity::Suggestion, CaTaskSeverity::Warning}) {
        ASSERT_NE(CaEvaluation::addTask(evaluation, severity, CaTaskStage::Perspective, 1, nullptr, u"task"),
                  nullptr);
    }
    const ProjectPageTaskCounts counts = ProjectPage::countTasks(evaluation);
    CaEvaluation::destroy(evaluation);
    EXPECT_EQ(counts, (ProjectPageTaskCounts{0, 0, 2, 1}));
    // Only warnings and optional steps: their pills at 130 and 250; the others take no room.
    const std::array<float, 4> positions = ProjectPage::taskGroupPositions(counts);
    EXPECT_LT(positions[0], 0);
    EXPECT_LT(positions[1], 0);
    EXPECT_FLOAT_EQ(positions[2], 130);
    EXPECT_FLOAT_EQ(positions[3], 250);
    EXPECT_EQ(ProjectPage::countTasks(nullptr), (ProjectPageTaskCounts{}));
}

// The kernel's own perspective step, held back while the test wants a computation to stay unfinished.
class ProjectPageHeldPerspective final : public CaPerspectiveSolver {
public:
    void solvePerspective(CaKernelResult& result, CaKernelResultCache* cache) override {
        {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, std::chrono::seconds(120), [&] { return !held_; });
        }
        estimator_.solvePerspective(result, cache);
    }
    void hold(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        released_.notify_all();
    }

private:
    CaEstimatorPerspective estimator_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

class ProjectPageCalibrationTest : public testing_support::WidgetViewGoldenTest {
protected:
    void SetUp() override {
        WidgetViewGoldenTest::SetUp();
        sys::initTaskScheduler(nullptr);
        kernel_ = CaKernel::create(utils::defaultHeap(), &perspective_);
        ASSERT_NE(kernel_, nullptr);
    }
    void TearDown() override {
        perspective_.hold(false);
        if (kernel_ != nullptr) {
            CaKernel::destroy(kernel_);
        }
        sys::shutdownTaskScheduler();
        WidgetViewGoldenTest::TearDown();
    }

    // Submits the marks and helps with the scheduler's work until their result is the kernel's.
    bool solve(const CaKernelInput& input) {
        const uint64_t serial = CaKernel::submit(kernel_, &input, &sensor_);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (CaKernel::fetchResult(kernel_)->serial != serial) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            sys::helpWithWork();
        }
        return true;
    }

    // What the drawn summary says: the badge's fill and the calibration line are green only when available.
    struct Summary {
        bool greenBadge = false;
        bool greenLine = false;
    };
    Summary drawnSummary(ProjectPage& page) {
        const auto pixels = renderViewTree(page, {1024, 768}, 1);
        const auto green = [&](int x, int y) {
            const std::uint8_t* p = pixelAt(pixels, 1024, x, y);
            return p[1] > p[0] + 40 && p[1] > p[2] + 60;
        };
        Summary summary;
        // Left of the badge's glyph, inside its disc.
        summary.greenBadge = green(38, 486);
        for (int x = 130; x < 430 && !summary.greenLine; ++x) {
            for (int y = 456; y < 486 && !summary.greenLine; ++y) {
                summary.greenLine = green(x, y);
            }
        }
        return summary;
    }

    ProjectPageHeldPerspective perspective_;
    CaKernel* kernel_ = nullptr;
    CaFrameSensorData sensor_;
};

// Solved, the page says so; once a mark changed, the result of the marks before is no calibration of the
// marks as they are, until their own computation has finished. A kernel that never computed shows none.
TEST_F(ProjectPageCalibrationTest, AvailableOnlyWhileTheResultIsCurrent) {
    using namespace ca_synthetic;
    const PerspectiveCamera lens{3.5, perspectiveDegrees(35.0), perspectiveDegrees(4.0), 1.0, 0.08, 0.01};
    const CaKernelInput scene = perspectiveSceneInput(lens, PerspectiveLensGiven::FromLines);
    CaProject project;
    project.name = u"Lobby entrance";
    auto page = ui::makeSharedView<ProjectPage>("root_c0-4#ProjectPage", math::vec2{0, 0}, UISize{1024, 768},
                                                kernel_);
    page->setProject(&project);

    Summary summary = drawnSummary(*page);
    EXPECT_FALSE(summary.greenBadge) << "nothing computed";
    EXPECT_FALSE(summary.greenLine) << "nothing computed";

    ASSERT_TRUE(solve(scene));
    ASSERT_TRUE(CaKernelResult::isCalibrationComplete(kernel_->current));
    const ProjectPageTaskCounts counts = ProjectPage::countTasks(kernel_->current.evaluation);
    ASSERT_EQ(counts[0] + counts[1], 0u) << "the scene leaves nothing to do";
    summary = drawnSummary(*page);
    EXPECT_TRUE(summary.greenBadge) << "solved";
    EXPECT_TRUE(summary.greenLine) << "solved";

    // The sizes typed anew (the same scene, half as large again): their computation is held unfinished while
    // the page is drawn.
    CaKernelInput changed = scene;
    for (uint32_t i = 0; i < changed.elements.groundLineCount; ++i) {
        changed.elements.groundLines[i].length *= 1.5f;
    }
    for (uint32_t i = 0; i < changed.elements.verticalLineCount; ++i) {
        changed.elements.verticalLines[i].length *= 1.5f;
    }
    perspective_.hold(true);
    const uint64_t newest = CaKernel::submit(kernel_, &changed, &sensor_);
    ASSERT_GT(newest, kernel_->current.serial);
    summary = drawnSummary(*page);
    EXPECT_FALSE(summary.greenBadge) << "the result is of the marks before";
    EXPECT_FALSE(summary.greenLine) << "the result is of the marks before";

    perspective_.hold(false);
    ASSERT_TRUE(solve(changed));
    ASSERT_TRUE(CaKernelResult::isCalibrationComplete(kernel_->current));
    summary = drawnSummary(*page);
    EXPECT_TRUE(summary.greenBadge) << "solved again";
    EXPECT_TRUE(summary.greenLine) << "solved again";
    page.reset();
}

struct ProjectPageGoldenCase {
    const char* language;
    const char* golden;
    const char* projectGolden;
};

class ProjectPageGoldensTest : public testing_support::WidgetViewGoldenTest,
                               public ::testing::WithParamInterface<ProjectPageGoldenCase> {
protected:
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
};

// Without a project: the grey band, no name, a kernel that never computed and so "Calibration not yet
// complete", the "N/A" pill, zero MAC, URI "-" and no Go online.
TEST_P(ProjectPageGoldensTest, WithoutAProject) {
    ui::chooseUiLanguage(GetParam().language, false);
    CaKernel* kernel = CaKernel::create(utils::defaultHeap());
    ASSERT_NE(kernel, nullptr);
    {
        auto page = ui::makeSharedView<ProjectPage>("root_c0-4#ProjectPage", math::vec2{0, 0},
                                                    UISize{1024, 768}, kernel);
        EXPECT_TRUE(page->goOnlineButton()->isHidden());
        EXPECT_FALSE(page->settingsButton()->isHidden());
        EXPECT_FALSE(page->relvaneButton()->isHidden());
        page->updateLayout(false);
        expectViewGolden(*page, {1024, 768}, 1, GetParam().golden);
    }
    CaKernel::destroy(kernel);
}

// A named project with open tasks: the name under the title, "Calibration not yet complete" and the four task
// groups side by side with their counts and drawn labels, the grid's labels and the "N/A" pill of a project
// without a source.
TEST_P(ProjectPageGoldensTest, WithAProjectAndOpenTasks) {
    ui::chooseUiLanguage(GetParam().language, false);
    CaKernel* kernel = CaKernel::create(utils::defaultHeap());
    ASSERT_NE(kernel, nullptr);
    CaEvaluation* evaluation = kernel->current.evaluation;
    ASSERT_NE(evaluation, nullptr);
    for (CaTaskSeverity severity :
         {CaTaskSeverity::Error, CaTaskSeverity::RequiredStep, CaTaskSeverity::RequiredStep,
          CaTaskSeverity::Warning, CaTaskSeverity::Suggestion}) {
        ASSERT_NE(CaEvaluation::addTask(evaluation, severity, CaTaskStage::Perspective, 1, nullptr, u"task"),
                  nullptr);
    }
    CaProject project;
    project.name = u"Lobby entrance";
    {
        auto page = ui::makeSharedView<ProjectPage>("root_c0-4#ProjectPage", math::vec2{0, 0},
                                                    UISize{1024, 768}, kernel);
        page->setProject(&project);
        EXPECT_TRUE(page->goOnlineButton()->isHidden()) << "the project is online";
        page->updateLayout(false);
        const auto pixels = expectViewGolden(*page, {1024, 768}, 1, GetParam().projectGolden);
        // Every group label stays in its box: the 20 points between its box and the next pill stay white,
        // however long the language's label.
        for (int pill = 130; pill < 130 + 3 * 120; pill += 120) {
            for (int x = pill + 100; x < pill + 120; ++x) {
                for (int y = 496; y < 512; ++y) {
                    const std::uint8_t* p = pixelAt(pixels, 1024, x, y);
                    ASSERT_GT(std::min({p[0], p[1], p[2]}), 200) << "ink at " << x << ", " << y;
                }
            }
        }
    }
    CaKernel::destroy(kernel);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ProjectPageGoldensTest,
    ::testing::Values(ProjectPageGoldenCase{"en-US", "project_page_en", "project_page_project_en"},
                      ProjectPageGoldenCase{"xx-XX", "project_page_xx", "project_page_project_xx"}));

} // namespace
