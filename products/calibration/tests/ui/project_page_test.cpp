// The project page: the connection pill for every state, the picture cut to cover the band, the task
// groups side by side, the Go online button, and goldens of a page without a project and of one with a
// named project and open tasks of every severity, in English and the layout-test language.

#include "ui/project_page.h"

#include "calibration/ca_evaluation.h"
#include "calibration/ca_kernel.h"
#include "data/ca_image_source.h"
#include "project/ca_project.h"
#include "support/view_golden_fixture.h"
#include "ui/button.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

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

// Without a project: the grey band, no name, the "N/A" pill, zero MAC, URI "-" and no Go online.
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
