// The stages' own controls: the numbers their fields take, strokes on the picture in image units, the
// perspective stage turning strokes into elements with the sizes typed in its panel, and goldens of the four
// panels in English and the longest language.

#include "calibration/ca_evaluation.h"
#include "calibration/ca_kernel.h"
#include "calibration/ca_kernel_result.h"
#include "stages/ca_marking_view.h"
#include "stages/ca_stage_finish.h"
#include "stages/ca_stage_panel.h"
#include "stages/ca_stage_perspective.h"
#include "stages/ca_stage_rectification.h"
#include "stages/ca_stage_scenario.h"
#include "support/event_fixtures.h"
#include "support/view_golden_fixture.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(CaStagePanelTest, FieldsTakePositiveNumbersWithPointOrComma) {
    struct Case {
        const char16_t* text;
        std::optional<float> value;
    };
    const Case cases[] = {{u"2.5", 2.5f},
                          {u"1,8", 1.8f},
                          {u"3", 3.0f},
                          {u".5", 0.5f},
                          {u"12.", 12.0f},
                          {u"", std::nullopt},
                          {u"0", std::nullopt},
                          {u"0.0", std::nullopt},
                          {u"-1", std::nullopt},
                          {u"1.2.3", std::nullopt},
                          {u"1,2.3", std::nullopt},
                          {u"2 m", std::nullopt},
                          {u"1e3", std::nullopt},
                          {u".", std::nullopt},
                          {u"9999999", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        const std::optional<float> value = CaStagePanel::parsePositive(c.text);
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value.has_value()) {
            EXPECT_FLOAT_EQ(*value, *c.value);
        }
    }
    EXPECT_FALSE(CaStagePanel::parsePositive(nullptr).has_value());
}

// A 400 x 400 view showing a 320 x 240 picture: the picture fills its width, centred from y 50 to 350.
class CaMarkingViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        picture_ = std::make_shared<CaBasicImageSourceView>(math::vec2{0, 0}, UISize{400, 400});
        picture_->setImage(7, 320, 240);
        marking_ = std::make_shared<CaMarkingView>(math::vec2{0, 0}, UISize{400, 400},
                                                   std::weak_ptr<const CaBasicImageSourceView>(picture_));
        marking_->onStroke = [this](const CaMarkingView::Stroke& stroke) { strokes_.push_back(stroke); };
    }
    // A press, moves through the points and a release, as the view manager hands them to the view.
    bool drag(const std::vector<math::vec2>& points) {
        using testing_support::mouseEvent;
        const auto at = [](math::vec2 p) {
            return std::pair{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y)};
        };
        auto [x, y] = at(points.front());
        const bool taken =
            marking_->onPointerDown(mouseEvent(ui::UIPointerPhase::Down, x, y, x, y, clock_ += 10));
        for (size_t i = 1; taken && i < points.size(); ++i) {
            const auto [nx, ny] = at(points[i]);
            marking_->onPointerMove(
                mouseEvent(ui::UIPointerPhase::MovedInContact, nx, ny, x, y, clock_ += 10));
            x = nx;
            y = ny;
        }
        if (taken) {
            marking_->onPointerUp(mouseEvent(ui::UIPointerPhase::Up, x, y, x, y, clock_ += 10));
        }
        return taken;
    }

    std::shared_ptr<CaBasicImageSourceView> picture_;
    std::shared_ptr<CaMarkingView> marking_;
    std::vector<CaMarkingView::Stroke> strokes_;
    uint64_t clock_ = 1000;
};

TEST_F(CaMarkingViewTest, AStrokeOnThePictureComesInImageUnits) {
    ASSERT_TRUE(drag({{100, 110}, {200, 200}, {300, 350}}));
    ASSERT_EQ(strokes_.size(), 1u);
    ASSERT_EQ(strokes_[0].size(), 3u);
    EXPECT_FLOAT_EQ(strokes_[0][0].x, 0.25f);
    EXPECT_FLOAT_EQ(strokes_[0][0].y, 0.2f);
    EXPECT_FLOAT_EQ(strokes_[0][1].y, 0.5f);
    EXPECT_FLOAT_EQ(strokes_[0][2].x, 0.75f);
    EXPECT_FLOAT_EQ(strokes_[0][2].y, 1.0f);

    // Below the picture nothing starts; a tap on it marks nothing; points past its edge are left out.
    EXPECT_FALSE(drag({{200, 380}, {250, 200}}));
    EXPECT_TRUE(drag({{200, 200}}));
    EXPECT_TRUE(drag({{200, 200}, {200, 390}, {300, 300}}));
    ASSERT_EQ(strokes_.size(), 2u);
    EXPECT_EQ(strokes_[1].size(), 2u);
    EXPECT_FLOAT_EQ(strokes_[1][1].x, 0.75f);

    // Without a picture the view takes nothing.
    picture_->setImage(0, 0, 0);
    EXPECT_FALSE(drag({{100, 110}, {200, 200}}));
}

TEST_F(CaMarkingViewTest, ALongStrokeKeepsItsEndsAndAsManyPointsAsALineHolds) {
    std::vector<math::vec2> path;
    for (int i = 0; i <= 100; ++i) {
        path.push_back({50.0f + 3.0f * static_cast<float>(i), 100.0f + static_cast<float>(i)});
    }
    ASSERT_TRUE(drag(path));
    ASSERT_EQ(strokes_.size(), 1u);
    const CaMarkingView::Stroke& stroke = strokes_[0];
    ASSERT_EQ(stroke.size(), CaMarkingView::kMaxStrokePoints);
    EXPECT_FLOAT_EQ(stroke.front().x, 50.0f / 400.0f);
    EXPECT_FLOAT_EQ(stroke.back().x, 350.0f / 400.0f);
    for (size_t i = 1; i < stroke.size(); ++i) {
        EXPECT_GT(stroke[i].x, stroke[i - 1].x) << "in drawing order, evenly picked";
    }
}

// The finish stage ends its panel with a done button, labelled with the text it was given, when it has a
// done action; the button calls it. Without the action there is no button.
TEST(CaStageFinishPanelTest, DoneButtonCallsTheDoneAction) {
    ui::chooseUiLanguage("en-US", false);
    static int calls = 0;
    calls = 0;
    struct Case {
        const char16_t* text;
        bool withAction;
        const char16_t* shown;
    };
    const Case cases[] = {{u"Back to the project", true, u"Back to the project"},
                          {nullptr, true, u"Done"},
                          {u"Back to the project", false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withAction);
        CaStageFinishCallbacks callbacks;
        if (c.withAction) {
            callbacks.done = [](CaRootViewController*) { ++calls; };
        }
        callbacks.doneText = c.text;
        CaStageFinish* stage = CaStageFinish::create(utils::defaultHeap(), callbacks);
        ASSERT_NE(stage, nullptr);
        CaStageContext context;
        CaStageViews views;
        stage->activate(&views, &context);
        ui::UIView* found = nullptr;
        for (const ui::UIView::ChildEntry& entry : stage->panelView()->getChildren()) {
            if (entry.view != nullptr && std::string(entry.view->getIdentifier()) == "castfi0-F#UIButton") {
                found = entry.view.get();
            }
        }
        auto* done = dynamic_cast<ui::UIButton*>(found);
        if (c.shown == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(done, nullptr);
            EXPECT_EQ(std::u16string(done->getText().c_str()), c.shown);
            const int before = calls;
            done->onClicked(done, ui::UIEvent{});
            EXPECT_EQ(calls, before + 1);
        }
        CaStageCommon::destroy(stage);
    }
}

// The summary gives the solved camera only while no newer computation (of marks changed since) is under
// way, and never a value that is not a number.
TEST(CaStageFinishPanelTest, TheSummaryShowsOnlyTheCurrentSolve) {
    ui::chooseUiLanguage("en-US", false);
    struct Case {
        const char* what;
        uint64_t newest;
        float height;
        const char16_t* shown;
    };
    const Case cases[] = {{"solved and current", 3, 4.02f, u"4.02 m"},
                          {"marks changed since", 4, 4.02f, u"-"},
                          {"a height that is not a number", 3, std::nanf(""), u"-"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaStageFinish* stage = CaStageFinish::create(utils::defaultHeap(), {});
        ASSERT_NE(stage, nullptr);
        auto kernel = std::make_unique<CaKernel>();
        kernel->jobSerial = c.newest;
        CaStageContext context;
        context.kernel = kernel.get();
        CaStageViews views;
        stage->activate(&views, &context);
        CaKernelResult result;
        result.serial = 3;
        result.flags = kCaFlagsCompletePerspective;
        result.height = c.height;
        stage->onKernelResult(&context, &result);
        stage->update(&context, 0, 0);
        ui::UILabel* height = nullptr;
        for (const ui::UIView::ChildEntry& entry : stage->panelView()->getChildren()) {
            if (entry.view != nullptr && std::string(entry.view->getIdentifier()) == "castfi0-5#UILabel") {
                height = dynamic_cast<ui::UILabel*>(entry.view.get());
            }
        }
        ASSERT_NE(height, nullptr);
        EXPECT_EQ(std::u16string(height->getText().c_str()), c.shown);
        CaStageCommon::destroy(stage);
    }
}

// The perspective stage's panel: the kind of element, its size typed in the matching field, a stroke that
// adds it from its first point to its last; a stroke without a usable size is refused and says why.
TEST(CaStagePerspectivePanelTest, StrokesBecomeElementsWithTheTypedSize) {
    ui::chooseUiLanguage("en-US", false);
    CaStagePerspective* stage = CaStagePerspective::create(utils::defaultHeap());
    ASSERT_NE(stage, nullptr);
    CaStageContext context;
    CaStageViews views;
    stage->activate(&views, &context);
    ASSERT_EQ(views.sidebar, stage->panelView());
    ui::UIView& panel = *stage->panelView();
    const auto child = [&panel](const char* identifier) -> ui::UIView* {
        for (const ui::UIView::ChildEntry& entry : panel.getChildren()) {
            if (entry.view != nullptr && std::string(entry.view->getIdentifier()) == identifier) {
                return entry.view.get();
            }
        }
        return nullptr;
    };
    auto* length = dynamic_cast<ui::UITextField*>(child("castpe0-5#UITextField"));
    auto* height = dynamic_cast<ui::UITextField*>(child("castpe0-7#UITextField"));
    auto* vertical = dynamic_cast<ui::UIButton*>(child("castpe0-6#UIButton"));
    auto* problem = dynamic_cast<ui::UILabel*>(child("castpe0-8#UILabel"));
    ASSERT_TRUE(length != nullptr && height != nullptr && vertical != nullptr && problem != nullptr);
    const auto problemText = [&] {
        stage->update(&context, 0, 0);
        return std::u16string(problem->getText().c_str());
    };
    CaMarkingView& marking = *stage->markingView();

    marking.onStroke({{0.1f, 0.8f}, {0.2f, 0.7f}, {0.3f, 0.6f}});
    EXPECT_EQ(stage->state().elements.groundLineCount, 0u);
    EXPECT_EQ(problemText(), u"Enter the real length of the element.");
    length->setText(u"2,5", false);
    marking.onStroke({{0.1f, 0.8f}, {0.2f, 0.7f}, {0.3f, 0.6f}});
    ASSERT_EQ(stage->state().elements.groundLineCount, 1u);
    const CaLineElement& ground = stage->state().elements.groundLines[0];
    EXPECT_FLOAT_EQ(ground.x0, 0.1f);
    EXPECT_FLOAT_EQ(ground.y1, 0.6f);
    EXPECT_FLOAT_EQ(ground.length, 2.5f);
    EXPECT_NE(ground.elementId, 0u);
    EXPECT_EQ(problemText(), u"");

    vertical->onClicked(vertical, ui::UIEvent{});
    marking.onStroke({{0.5f, 0.9f}, {0.5f, 0.5f}});
    EXPECT_EQ(stage->state().elements.verticalLineCount, 0u) << "the length is not a height";
    EXPECT_EQ(problemText(), u"Enter the real height of the element.");
    height->setText(u"1.8", false);
    for (uint32_t i = 0; i <= kCaElementCapacity; ++i) {
        marking.onStroke({{0.5f, 0.9f}, {0.5f, 0.5f}});
    }
    EXPECT_EQ(stage->state().elements.verticalLineCount, kCaElementCapacity) << "a full set takes no more";
    EXPECT_FLOAT_EQ(stage->state().elements.verticalLines[0].y0, 0.9f) << "the base comes first";
    EXPECT_FLOAT_EQ(stage->state().elements.verticalLines[0].length, 1.8f);
    EXPECT_EQ(stage->state().elements.groundLineCount, 1u);
    EXPECT_EQ(problemText(), u"");
    EXPECT_EQ(marking.marks().size(), 1u + kCaElementCapacity) << "every element is drawn over the picture";
    CaStageCommon::destroy(stage);
}

// While the perspective is open the panel says what the solve lacks: the first blocking task of the
// perspective stage (the element that is missing), else one of an earlier stage that the solve waits for, a
// task without a title by the first line of its description; nothing once the perspective is determined.
TEST(CaStagePerspectivePanelTest, AnOpenPerspectiveSaysWhatTheSolveLacks) {
    ui::chooseUiLanguage("en-US", false);
    const auto line = [](float x0, float y0, float x1, float y1) {
        return CaLineElement{x0, y0, x1, y1, 2, 0, 0};
    };
    CaKernelInput groundOnly;
    groundOnly.scenario.viewingKind = static_cast<uint32_t>(CaViewingKind::Perspective);
    groundOnly.scenario.range = kCaRangeNear;
    groundOnly.imageWidth = groundOnly.elements.referenceWidth = 1280;
    groundOnly.imageHeight = groundOnly.elements.referenceHeight = 720;
    groundOnly.distortion.mode = static_cast<uint32_t>(CaParameterMode::Entered);
    groundOnly.elements.groundLines[0] = line(0.2f, 0.9f, 0.3f, 0.5f);
    groundOnly.elements.groundLines[1] = line(0.7f, 0.9f, 0.6f, 0.5f);
    groundOnly.elements.groundLineCount = 2;
    CaKernelInput distortionOpen = groundOnly; // enough elements, but the distortion is not looked at yet
    distortionOpen.distortion.mode = static_cast<uint32_t>(CaParameterMode::Unknown);
    distortionOpen.elements.verticalLines[0] = line(0.4f, 0.8f, 0.4f, 0.6f);
    distortionOpen.elements.verticalLines[1] = line(0.8f, 0.7f, 0.8f, 0.5f);
    distortionOpen.elements.verticalLineCount = 2;
    CaKernelInput enough = distortionOpen;
    enough.distortion.mode = static_cast<uint32_t>(CaParameterMode::Entered);
    const CaKernelInput nothing;
    struct Case {
        const CaKernelInput* input;
        uint32_t flags;
        bool failedSolve;
        const char16_t* shown;
    };
    const Case cases[] = {
        {&groundOnly, 0, false, u"Add vertical elements"},
        {&distortionOpen, 0, false, u"Check for distortion"},
        {&nothing, 0, false, u"More elements required"},
        {&groundOnly, 0, true, u"Add vertical elements"},
        {&enough, kCaFlagDistortion, true, u"Cannot determine camera perspective from drawn elements."},
        {&groundOnly, kCaFlagsCompletePerspective, false, u""},
    };
    uint64_t serial = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shown, c.shown + std::char_traits<char16_t>::length(c.shown)));
        CaStagePerspective* stage = CaStagePerspective::create(utils::defaultHeap());
        ASSERT_NE(stage, nullptr);
        CaStageContext context;
        CaStageViews views;
        stage->activate(&views, &context);
        CaEvaluation* evaluation = CaEvaluation::create(utils::defaultHeap());
        const CaFrameSensorData sensor;
        CaKernel::evaluateScenario(*c.input, sensor, CaKernel::deriveKnownParameters(*c.input, sensor),
                                   evaluation);
        if (c.failedSolve) {
            CaEvaluation::addTask(evaluation, CaTaskSeverity::Error, CaTaskStage::Perspective, 0x30001,
                                  nullptr, ui::localized(ui::TextId::CannotDetermineCameraPerspective));
        }
        CaKernelResult result;
        result.serial = serial++;
        result.flags = c.flags;
        result.evaluation = evaluation;
        stage->onKernelResult(&context, &result);
        CaEvaluation::destroy(evaluation); // the panel keeps its own words
        stage->update(&context, 0, 0);
        const ui::UILabel* problem = nullptr;
        for (const ui::UIView::ChildEntry& entry : stage->panelView()->getChildren()) {
            if (entry.view != nullptr && std::string(entry.view->getIdentifier()) == "castpe0-8#UILabel") {
                problem = dynamic_cast<const ui::UILabel*>(entry.view.get());
            }
        }
        ASSERT_NE(problem, nullptr);
        EXPECT_EQ(std::u16string(problem->getText().c_str()), c.shown);
        CaStageCommon::destroy(stage);
    }
}

struct CaStagePanelGoldenCase {
    const char* language;
    const char* golden;
};

class CaStagePanelGoldensTest : public testing_support::WidgetViewGoldenTest,
                                public ::testing::WithParamInterface<CaStagePanelGoldenCase> {
protected:
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
};

// The four panels side by side: no scenario chosen yet; the distortion corrected; a ground line refused
// for want of its length, the perspective determined; the solved camera summed up and written (the write
// button off: there is no camera).
TEST_P(CaStagePanelGoldensTest, TheFourPanels) {
    ui::chooseUiLanguage(GetParam().language, false);
    CaStageScenario* scenario = CaStageScenario::create(utils::defaultHeap(), {});
    CaStageRectification* rectification = CaStageRectification::create(utils::defaultHeap(), {});
    CaStagePerspective* perspective = CaStagePerspective::create(utils::defaultHeap());
    CaStageFinishCallbacks finishCallbacks;
    finishCallbacks.uploadProgress = [](CaRootViewController*) {
        return static_cast<int32_t>(CaStageFinish::UploadProgress::Done);
    };
    CaStageFinish* finish = CaStageFinish::create(utils::defaultHeap(), finishCallbacks);
    CaStageCommon* stages[] = {scenario, rectification, perspective, finish};
    {
        CaKernelResult result;
        result.serial = 3;
        result.flags = kCaFlagsCompletePerspective | kCaFlagDistortion;
        result.height = 4.02f;
        result.tilt = 0.6126f;
        result.roll = 0.0681f;
        result.fovTangentX = 1.1f;
        result.aspect = 1.3333f;
        result.perspectiveQualityCheck = 1;
        CaStageContext context;
        auto row = ui::makeSharedUIView("castte0-1#UIView", math::vec2{0, 0}, UISize{960, 600});
        row->setBackgroundColor(UIColor{1, 1, 1, 1});
        for (size_t i = 0; i < std::size(stages); ++i) {
            CaStageViews views;
            stages[i]->activate(&views, &context);
            stages[i]->onKernelResult(&context, &result);
            views.sidebar->removeFromParent(false);
            views.sidebar->setPosition({240.0f * static_cast<float>(i), 0});
            views.sidebar->setSize({240, 600});
            row->addChild(views.sidebar);
        }
        rectification->addPolyline(CaPolyline{{{0.1f, 0.1f}, {0.5f, 0.12f}, {0.9f, 0.1f}}, 3, 0, 1}, 320,
                                   240);
        perspective->markingView()->onStroke({{0.5f, 0.9f}, {0.5f, 0.5f}});
        for (CaStageCommon* stage : stages) {
            stage->update(&context, 0, 0);
        }
        row->updateLayout(false);
        expectViewGolden(*row, {960, 600}, 1, GetParam().golden);
    }
    for (CaStageCommon* stage : stages) {
        CaStageCommon::destroy(stage);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, CaStagePanelGoldensTest,
                         ::testing::Values(CaStagePanelGoldenCase{"en-US", "ca_stage_panels_en"},
                                           CaStagePanelGoldenCase{"xx-XX", "ca_stage_panels_xx"}));

} // namespace
