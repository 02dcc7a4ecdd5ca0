#include "calibration/ca_evaluation.h"
#include "calibration/ca_kernel.h"
#include "ui/localized_strings.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::u16string text(const CaEvaluation* evaluation, int32_t offset) {
    const char16_t* value = CaEvaluation::getText(evaluation, offset);
    return value != nullptr ? std::u16string(value) : std::u16string();
}

std::u16string tableText(ui::TextId id) {
    return ui::localized(id, ui::kReferenceLanguage);
}

struct Evaluation {
    Evaluation() : value(CaEvaluation::create(utils::defaultHeap())) {}
    ~Evaluation() { CaEvaluation::destroy(value); }
    Evaluation(const Evaluation&) = delete;
    Evaluation& operator=(const Evaluation&) = delete;

    std::vector<uint32_t> codes() const {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < CaEvaluation::getTaskCount(value); ++i) {
            out.push_back(CaEvaluation::getTask(value, i)->code);
        }
        return out;
    }
    const CaTask* find(uint32_t code) const {
        for (int32_t i = 0; i < CaEvaluation::getTaskCount(value); ++i) {
            if (CaEvaluation::getTask(value, i)->code == code) {
                return CaEvaluation::getTask(value, i);
            }
        }
        return nullptr;
    }
    bool has(uint32_t code) const { return find(code) != nullptr; }

    CaEvaluation* value;
};

TEST(CaEvaluation, TasksKeepTheirTextsInThePool) {
    Evaluation evaluation;
    EXPECT_EQ(CaEvaluation::getTaskCount(nullptr), 0);
    EXPECT_EQ(CaEvaluation::getTasks(evaluation.value), nullptr);
    CaTask* task = CaEvaluation::addTask(evaluation.value, CaTaskSeverity::Warning, CaTaskStage::Distortion,
                                         0x20005, u"Title", u"%u lines of %s", 3u, u"four");
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->severity, 2u);
    EXPECT_EQ(task->stage, 2u);
    EXPECT_EQ(task->value, 0u);
    EXPECT_EQ(task->suggestedKinds, 0u);
    EXPECT_EQ(task->referenceCount, 0u);
    EXPECT_EQ(task->references[31].index, -1);
    EXPECT_EQ(task->references[31].subIndex, -1);
    EXPECT_EQ(task->regions[0].pointCount, 0u);
    EXPECT_EQ(task->description, 0); // the description goes first
    EXPECT_EQ(text(evaluation.value, task->description), u"3 lines of four");
    EXPECT_EQ(text(evaluation.value, task->title), u"Title");
    EXPECT_EQ(CaEvaluation::getText(evaluation.value, -1), nullptr);
    EXPECT_EQ(CaEvaluation::getText(evaluation.value, 1000), nullptr);

    task = CaEvaluation::addTask(evaluation.value, CaTaskSeverity::Error, CaTaskStage::General, 1, nullptr,
                                 u"x");
    EXPECT_EQ(task->title, -1);
    for (int i = 0; i < 33; ++i) {
        CaTask::addReference(*task, CaElementKind::Angle, i, 100 + static_cast<uint64_t>(i));
    }
    EXPECT_EQ(task->referenceCount, 32u);
    EXPECT_EQ(task->references[31].elementId, 131u);
    // "3 lines of four", "Title" and "x" with their terminators come first.
    EXPECT_EQ(CaEvaluation::addText(evaluation.value, u"abcdef", 3), 16 + 6 + 2);
    EXPECT_EQ(text(evaluation.value, 24), u"abc");
}

TEST(CaEvaluation, GrowsCopiesAndImports) {
    Evaluation source;
    for (uint32_t i = 0; i < 40; ++i) {
        CaEvaluation::addTask(source.value, CaTaskSeverity::Suggestion, CaTaskStage::Perspective, i, u"T",
                              u"task %u", i);
    }
    ASSERT_EQ(CaEvaluation::getTaskCount(source.value), 40);

    Evaluation dest;
    CaEvaluation::addTask(dest.value, CaTaskSeverity::Error, CaTaskStage::General, 999, nullptr, u"old");
    CaEvaluation::copy(source.value, dest.value);
    ASSERT_EQ(dest.codes(), source.codes());
    EXPECT_EQ(text(dest.value, CaEvaluation::getTask(dest.value, 39)->description), u"task 39");

    // Copying again and again (once per fetched result) does not grow the pool any further.
    const auto capacity = dest.value->textCapacityEnd - dest.value->text;
    for (int i = 0; i < 100; ++i) {
        CaEvaluation::copy(source.value, dest.value);
    }
    EXPECT_EQ(dest.value->textCapacityEnd - dest.value->text, capacity);
    EXPECT_EQ(text(dest.value, CaEvaluation::getTask(dest.value, 12)->description), u"task 12");

    CaEvaluation::clear(dest.value);
    EXPECT_EQ(CaEvaluation::getTaskCount(dest.value), 0);
    EXPECT_EQ(CaEvaluation::getText(dest.value, 0), nullptr);

    CaTask foreign = *CaEvaluation::getTask(source.value, 7);
    const int32_t index = CaEvaluation::importTask(source.value, foreign, dest.value);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(text(dest.value, CaEvaluation::getTask(dest.value, 0)->description), u"task 7");
    foreign.title = 1 << 20; // outside the source pool
    const int32_t second = CaEvaluation::importTask(source.value, foreign, dest.value);
    EXPECT_EQ(CaEvaluation::getTask(dest.value, second)->title, -1);

    // A task imported into its own evaluation keeps its texts while the pool grows under them.
    for (int i = 0; i < 20; ++i) {
        const CaTask own = *CaEvaluation::getTask(source.value, 39);
        const int32_t added = CaEvaluation::importTask(source.value, own, source.value);
        EXPECT_EQ(text(source.value, CaEvaluation::getTask(source.value, added)->description), u"task 39");
    }
}

CaKernelInput perspectiveInput() {
    CaKernelInput input;
    input.scenario.viewingKind = static_cast<uint32_t>(CaViewingKind::Perspective);
    input.scenario.range = kCaRangeNear;
    input.imageWidth = 1280;
    input.imageHeight = 720;
    input.elements.referenceWidth = 1280;
    input.elements.referenceHeight = 720;
    input.distortion.mode = static_cast<uint32_t>(CaParameterMode::Entered); // keeps the distortion tasks out
    return input;
}

void evaluate(const CaKernelInput& input, const CaFrameSensorData& sensor, Evaluation& evaluation) {
    const CaKernelKnownParameters known = CaKernel::deriveKnownParameters(input, sensor);
    CaKernel::evaluateScenario(input, sensor, known, evaluation.value);
}

TEST(CaKernelEvaluateScenario, EmptyInputAsksForEverythingInOrder) {
    CaKernelInput input;
    input.imageWidth = 640;
    input.imageHeight = 480;
    Evaluation evaluation;
    evaluate(input, CaFrameSensorData{}, evaluation);
    EXPECT_EQ(evaluation.codes(),
              (std::vector<uint32_t>{kCaTaskSpecifyViewingAngle, kCaTaskCheckForDistortion,
                                     kCaTaskMarkStraightStructures, kCaTaskMoreDistortionLines,
                                     kCaTaskMoreElements}));
    EXPECT_EQ(evaluation.find(kCaTaskCheckForDistortion)->value, 100u);
    const CaTask* lines = evaluation.find(kCaTaskMoreDistortionLines);
    EXPECT_EQ(lines->title, -1);
    EXPECT_NE(text(evaluation.value, lines->description).find(u"required: 4"), std::u16string::npos);
    const CaTask* more = evaluation.find(kCaTaskMoreElements);
    EXPECT_EQ(more->severity, 0u);
    EXPECT_EQ(more->stage, 3u);
    EXPECT_EQ(text(evaluation.value, more->title), tableText(ui::TextId::MoreElementsRequired));
    EXPECT_NE(text(evaluation.value, more->description).find(u"required: 4"), std::u16string::npos);

    // With the distortion entered its tasks go; with a height entered one element fewer is missing.
    input.distortion.mode = static_cast<uint32_t>(CaParameterMode::Entered);
    input.height = {static_cast<uint32_t>(CaParameterMode::Entered), 3.5f};
    Evaluation known;
    evaluate(input, CaFrameSensorData{}, known);
    EXPECT_EQ(known.codes(), (std::vector<uint32_t>{kCaTaskSpecifyViewingAngle, kCaTaskMoreElements}));
    EXPECT_NE(text(known.value, known.find(kCaTaskMoreElements)->description).find(u"required: 3"),
              std::u16string::npos);
}

TEST(CaKernelEvaluateScenario, PerspectiveElementCounts) {
    struct Case {
        const char* name;
        uint32_t ground, vertical, angles;
        std::vector<uint32_t> codes;
    };
    const std::vector<Case> cases = {
        {"nothing drawn",
         0,
         0,
         0,
         {kCaTaskAddVerticalElements, kCaTaskAddGroundElements, kCaTaskAddElementsNearby,
          kCaTaskEnterHeight}},
        {"two vertical lines", 0, 2, 0, {kCaTaskAddGroundElements, kCaTaskEnterHeight}},
        {"one ground line",
         1,
         0,
         0,
         {kCaTaskAddVerticalElements, kCaTaskAddElementsNearby, kCaTaskEnterHeight}},
        {"three of each kind but vertical", 2, 1, 0, {kCaTaskEnterHeight, kCaTaskMoreElements}},
        {"four elements", 2, 1, 1, {kCaTaskImproveCalibration}},
        {"six elements", 2, 2, 2, {}},
    };
    for (const Case& c : cases) {
        CaKernelInput input = perspectiveInput();
        CaElementSet& elements = input.elements;
        elements.groundLineCount = c.ground;
        elements.verticalLineCount = c.vertical;
        elements.angleCount = c.angles;
        for (uint32_t i = 0; i < 8; ++i) {
            elements.groundLines[i] = {0.2f, 0.7f, 0.4f, 0.3f, 5.0f, 0, 10 + i};
            elements.verticalLines[i] = {0.1f * i, 0.8f, 0.1f * i, 0.4f, 1.8f, 0, 20 + i};
            elements.angles[i] = {0.3f, 0.7f, 0.5f, 0.7f, 0.5f, 0.5f, 1.5f, 0, 30 + i};
        }
        Evaluation evaluation;
        evaluate(input, CaFrameSensorData{}, evaluation);
        EXPECT_EQ(evaluation.codes(), c.codes) << c.name;
    }
    CaKernelInput input = perspectiveInput();
    Evaluation evaluation;
    evaluate(input, CaFrameSensorData{}, evaluation);
    const CaTask* vertical = evaluation.find(kCaTaskAddVerticalElements);
    EXPECT_EQ(vertical->value, 100u);
    EXPECT_EQ(vertical->suggestedKinds, 8u);
    EXPECT_EQ(vertical->regions[0].pointCount, 4u);
    EXPECT_EQ(vertical->regions[0].points[2].y, 0.5f);
    EXPECT_EQ(evaluation.find(kCaTaskAddGroundElements)->value, 90u);
    EXPECT_EQ(evaluation.find(kCaTaskAddElementsNearby)->suggestedKinds, 28u);
    EXPECT_EQ(evaluation.find(kCaTaskAddElementsNearby)->regions[0].points[0].y, 0.5f);
}

TEST(CaKernelEvaluateScenario, ElementChecks) {
    CaKernelInput input = perspectiveInput();
    CaElementSet& elements = input.elements;
    elements.verticalLineCount = 3;
    elements.verticalLines[0] = {0.5f, 0.8f, 0.5f, 0.4f, 1.8f, 0, 20};   // fine
    elements.verticalLines[1] = {0.5f, 0.4f, 0.5f, 0.8f, 1.8f, 0, 21};   // upside down
    elements.verticalLines[2] = {0.5f, 0.8f, 0.5f, 0.795f, 1.8f, 0, 22}; // 2.9 pixels
    elements.groundLineCount = 1;
    elements.groundLines[0] = {0.2f, 0.8f, 0.2068f, 0.8f, 5.0f, 0, 10}; // 8.7 pixels
    // Angles of 44, 46, 90, 134 and 136 degrees between the arms in pixels.
    const float degrees[] = {44, 46, 90, 134, 136};
    elements.angleCount = 5;
    for (uint32_t i = 0; i < 5; ++i) {
        const float a = degrees[i] * 3.14159265f / 180.0f;
        elements.angles[i] = {
            0.6f, 0.5f, 0.5f,  0.5f, 0.5f + 0.1f * std::cos(a), 0.5f - 0.1f * std::sin(a) * 16 / 9,
            a,    0,    40 + i};
    }
    Evaluation evaluation;
    evaluate(input, CaFrameSensorData{}, evaluation);
    EXPECT_EQ(evaluation.codes(),
              (std::vector<uint32_t>{kCaTaskVerticalLineTooShort, kCaTaskGroundLineTooShort,
                                     kCaTaskAngleTooSteep, kCaTaskAngleTooObtuse, kCaTaskUpsideDown}));
    auto reference = [&](uint32_t code) { return evaluation.find(code)->references[0]; };
    EXPECT_EQ(reference(kCaTaskVerticalLineTooShort).elementId, 22u);
    EXPECT_EQ(reference(kCaTaskVerticalLineTooShort).kind, 3u);
    EXPECT_EQ(reference(kCaTaskGroundLineTooShort).index, 0);
    EXPECT_EQ(reference(kCaTaskAngleTooSteep).elementId, 40u);
    EXPECT_EQ(reference(kCaTaskAngleTooObtuse).elementId, 44u);
    EXPECT_EQ(reference(kCaTaskAngleTooObtuse).subIndex, -1);
    EXPECT_EQ(reference(kCaTaskUpsideDown).index, 1);
}

TEST(CaKernelEvaluateScenario, PolylineChecks) {
    struct Case {
        const char* name;
        std::vector<CaPoint> points;
        std::vector<uint32_t> codes;
    };
    const std::vector<Case> cases = {
        {"bent away from the centre", {{0.1f, 0.1f}, {0.5f, 0.05f}, {0.9f, 0.1f}}, {}},
        {"bent towards the centre", {{0.1f, 0.1f}, {0.5f, 0.15f}, {0.9f, 0.1f}}, {kCaTaskLineShape}},
        {"two points, short, through the centre",
         {{0.4f, 0.5f}, {0.6f, 0.5f}},
         {kCaTaskLineTooShort, kCaTaskLineLocation}},
        {"pointing at the centre", {{0.0f, 0.0f}, {0.3f, 0.3f}}, {kCaTaskLineShort, kCaTaskLineDirection}},
        {"no points", {}, {kCaTaskLineShape, kCaTaskLineTooShort}},
    };
    for (const Case& c : cases) {
        CaKernelInput input = perspectiveInput();
        input.distortion.mode = 0;
        input.elements.referenceWidth = 1000; // square elements: no aspect in the polyline checks
        input.elements.referenceHeight = 1000;
        input.elements.verticalLineCount = 6;
        for (uint32_t i = 0; i < 6; ++i) {
            input.elements.verticalLines[i] = {0.1f * i, 0.8f, 0.1f * i, 0.4f, 1.8f, 0, 20 + i};
        }
        input.polylines.lineCount = 4;
        for (uint32_t i = 0; i < 4; ++i) {
            // Three far lines along the borders, bent outwards.
            const float y = i == 3 ? 0.9f : 0.1f;
            const float bend = i == 3 ? 0.95f : 0.05f;
            input.polylines.lines[i] = {{{0.1f, y}, {0.5f, bend}, {0.9f, y}}, 3, 0, 50 + i};
        }
        CaPolyline& line = input.polylines.lines[1];
        line = CaPolyline{};
        line.elementId = 99;
        for (const CaPoint& p : c.points) {
            line.points[line.pointCount++] = p;
        }
        Evaluation evaluation;
        evaluate(input, CaFrameSensorData{}, evaluation);
        EXPECT_EQ(evaluation.codes(), c.codes) << c.name;
        for (uint32_t code : c.codes) {
            EXPECT_EQ(evaluation.find(code)->references[0].elementId, 99u) << c.name;
            EXPECT_EQ(evaluation.find(code)->references[0].index, 1) << c.name;
        }
    }
    CaPolyline straight{{{0.1f, 0.1f}, {0.5f, 0.3f}, {0.9f, 0.5f}}, 3, 0, 1};
    EXPECT_EQ(classifyPolylineShape(&straight, {0.5f, 0.5f}), 3);
    EXPECT_EQ(classifyPolylineShape(nullptr, {0.5f, 0.5f}), 0);
}

TEST(CaKernelEvaluateScenario, MisalignedViewAgainstTheReference) {
    struct Case {
        const char* name;
        float head1, head2, focal;
        bool raised;
    };
    const Case cases[] = {
        {"unchanged", 0.3f, -0.2f, 3.0f, false},
        {"first angle within 0.1 degree", 0.3017f, -0.2f, 3.0f, false},
        {"first angle beyond", 0.3018f, -0.2f, 3.0f, true},
        {"second angle beyond", 0.3f, -0.2018f, 3.0f, true},
        {"focal length 0.01 mm off", 0.3f, -0.2f, 3.011f, true},
    };
    for (const Case& c : cases) {
        CaKernelInput input = perspectiveInput();
        input.reference.valid = 1;
        input.reference.headAngle1 = 0.3f;
        input.reference.headAngle2 = -0.2f;
        input.reference.focalLengthMm = 3.0f;
        CaFrameSensorData sensor;
        sensor.caps = CaFrameSensorData::CAPS_HEAD_ORIENTATION | CaFrameSensorData::CAPS_LENS;
        sensor.headAngles[0] = c.head1;
        sensor.headAngles[1] = c.head2;
        sensor.focalLength = c.focal;
        sensor.sensorWidth = 1.0f;
        sensor.effectiveSensorWidth = 1000;
        Evaluation evaluation;
        evaluate(input, sensor, evaluation);
        EXPECT_EQ(evaluation.has(kCaTaskMisalignedView), c.raised) << c.name;
        if (c.raised) {
            EXPECT_EQ(evaluation.codes().front(), kCaTaskMisalignedView) << c.name;
            EXPECT_EQ(evaluation.find(kCaTaskMisalignedView)->stage, 0u);
        }
        // Without the camera's lens reading there is nothing to compare.
        sensor.caps = CaFrameSensorData::CAPS_HEAD_ORIENTATION;
        Evaluation withoutLens;
        evaluate(input, sensor, withoutLens);
        EXPECT_FALSE(withoutLens.has(kCaTaskMisalignedView)) << c.name;
    }
}

TEST(CaKernelEvaluateScenario, ViewingKindRules) {
    CaKernelInput input = perspectiveInput();
    input.scenario.viewingKind = static_cast<uint32_t>(CaViewingKind::BirdsEye);
    input.elements.verticalLineCount = 1;
    input.elements.verticalLines[0] = {0.5f, 0.8f, 0.5f, 0.4f, 1.8f, 0, 20};
    Evaluation birdsEye;
    evaluate(input, CaFrameSensorData{}, birdsEye);
    EXPECT_EQ(birdsEye.codes(), (std::vector<uint32_t>{kCaTaskBirdsEyeElements, kCaTaskBirdsEyeHeight,
                                                       kCaTaskBirdsEyeVerticalLine}));
    const CaTask* elements = birdsEye.find(kCaTaskBirdsEyeElements);
    EXPECT_EQ(elements->suggestedKinds, 20u);
    EXPECT_NE(text(birdsEye.value, elements->title).find(u"required: 3"), std::u16string::npos);
    EXPECT_EQ(text(birdsEye.value, elements->description), tableText(ui::TextId::SuitableElementsAre));

    // Far range: a ground line across the picture and the camera's tilt sensor.
    input = perspectiveInput();
    input.scenario.range = kCaRangeFar;
    input.tilt.mode = static_cast<uint32_t>(CaParameterMode::FromCamera);
    input.elements.verticalLineCount = 3;
    input.elements.groundLineCount = 2;
    for (uint32_t i = 0; i < 3; ++i) {
        input.elements.verticalLines[i] = {0.2f * i, 0.8f, 0.2f * i, 0.4f, 1.8f, 0, 20 + i};
    }
    input.elements.groundLines[0] = {0.2f, 0.8f, 0.6f, 0.7f, 5.0f, 0, 10}; // 14 degrees in pixels
    input.elements.groundLines[1] = {0.2f, 0.8f, 0.4f, 0.4f, 5.0f, 0, 11}; // steep
    Evaluation far;
    evaluate(input, CaFrameSensorData{}, far);
    EXPECT_EQ(far.codes(), (std::vector<uint32_t>{kCaTaskImproveCalibration, kCaTaskUnsuitableLine,
                                                  kCaTaskSensorFarRange}));
    EXPECT_EQ(far.find(kCaTaskUnsuitableLine)->references[0].elementId, 10u);

    // Enough elements but no vertical line and an unknown perspective.
    input = perspectiveInput();
    input.elements.groundLineCount = 2;
    input.elements.angleCount = 2;
    for (uint32_t i = 0; i < 2; ++i) {
        input.elements.groundLines[i] = {0.2f, 0.8f, 0.4f, 0.3f, 5.0f, 0, 10 + i};
        input.elements.angles[i] = {0.3f, 0.7f, 0.5f, 0.7f, 0.5f, 0.5f, 1.5f, 0, 30 + i};
    }
    Evaluation noVertical;
    evaluate(input, CaFrameSensorData{}, noVertical);
    EXPECT_TRUE(noVertical.has(kCaTaskVerticalLineRequired));
    EXPECT_EQ(noVertical.find(kCaTaskVerticalLineRequired)->suggestedKinds, 8u);
}

TEST(CaKernelKnownParameters, FromModesAndReadings) {
    CaKernelInput input;
    CaFrameSensorData sensor;
    sensor.caps = CaFrameSensorData::CAPS_INCLINATION | CaFrameSensorData::CAPS_LENS |
                  CaFrameSensorData::CAPS_DISTORTION;
    sensor.orientation1.tilt = -0.4f;
    sensor.orientation1.roll = 0.3f;
    sensor.orientation1.rollReference = 0.1f;
    sensor.focalLength = 4000;
    sensor.sensorWidth = 6000;
    sensor.k1 = 0.2f;
    input.tilt = {1, 0};
    input.roll = {1, 0};
    input.focalLength = {1, 0};
    input.distortion = {1, 0, 0};
    input.height = {1, 3.25f};
    CaKernelKnownParameters known = CaKernel::deriveKnownParameters(input, sensor);
    EXPECT_EQ(known.flags,
              kCaFlagTilt | kCaFlagRoll | kCaFlagFieldOfView | kCaFlagDistortion | kCaFlagHeight);
    EXPECT_EQ(known.tilt, -0.4f);
    EXPECT_FLOAT_EQ(known.roll, 0.2f);
    EXPECT_EQ(known.fovTangentX, 1.5f);
    EXPECT_EQ(known.k1, 0.2f);
    EXPECT_EQ(known.height, 3.25f);
    EXPECT_EQ(known.principalPointX, 0.5f);

    input.tilt = {2, 4.0f};
    input.roll = {2, -3.5f};
    input.height = {7, 9.0f}; // not a mode: stays unknown
    sensor.caps = 0;          // readings the camera does not give
    known = CaKernel::deriveKnownParameters(input, sensor);
    EXPECT_EQ(known.flags, kCaFlagTilt | kCaFlagRoll);
    EXPECT_EQ(known.tilt, 4.0f - 6.2831855f);
    EXPECT_EQ(known.roll, -3.5f + 6.2831855f);
    EXPECT_EQ(known.height, 0.0f);
}

TEST(CaKernelKnownParameters, EnteredFocalLengthWithoutSensorSizeAddsATask) {
    CaKernelInput input = perspectiveInput();
    input.focalLength = {static_cast<uint32_t>(CaParameterMode::Entered), 4.0f};
    CaFrameSensorData sensor;
    CaKernelKnownParameters known = CaKernel::deriveKnownParameters(input, sensor);
    EXPECT_EQ(known.flags & kCaFlagFieldOfView, 0u);
    Evaluation evaluation;
    CaKernel::evaluateScenario(input, sensor, known, evaluation.value);
    const CaTask* task = evaluation.find(kCaTaskFocalLengthUnusable);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->severity, 2u);
    EXPECT_EQ(task->stage, 3u);
    EXPECT_EQ(text(evaluation.value, task->title), tableText(ui::TextId::FocalLengthNotUsable));
    EXPECT_EQ(text(evaluation.value, task->description),
              tableText(ui::TextId::CameraDoesNotReportSensorSizeSo));
    EXPECT_FALSE(tableText(ui::TextId::CameraDoesNotReportSensorSizeSo).empty());

    sensor.caps = CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE;
    sensor.effectiveSensorWidth = 6000;
    known = CaKernel::deriveKnownParameters(input, sensor);
    EXPECT_EQ(known.flags & kCaFlagFieldOfView, kCaFlagFieldOfView);
    EXPECT_FLOAT_EQ(known.fovTangentX, 1.5f);
    Evaluation withSize;
    CaKernel::evaluateScenario(input, sensor, known, withSize.value);
    EXPECT_FALSE(withSize.has(kCaTaskFocalLengthUnusable));
}

TEST(CaKernelChecks, ReconstructionListsMismatchesBeforeDifferences) {
    CaKernelResult result;
    CaElementSet& elements = result.reconstructed;
    elements.angleCount = 2;
    elements.groundLineCount = 3;
    elements.verticalLineCount = 1;
    elements.angles[0].elementId = 1;
    elements.angles[1].elementId = 2;
    elements.groundLines[0].elementId = 3;
    elements.groundLines[1].elementId = 4;
    elements.groundLines[2].elementId = 5;
    elements.verticalLines[0].elementId = 6;
    const float angles[] = {0.3f, 0.29f};
    const float grounds[] = {0.5001f, 0.5f, 0.9f};
    result.verticalLineDeviations[0] = 0.7f;
    std::copy(angles, angles + 2, result.angleDeviations);
    std::copy(grounds, grounds + 3, result.groundLineDeviations);
    std::fill(result.angleReconstructed, result.angleReconstructed + 2, uint8_t{1});
    std::fill(result.groundLineReconstructed, result.groundLineReconstructed + 2,
              uint8_t{1}); // not the third
    result.verticalLineReconstructed[0] = 1;

    Evaluation evaluation;
    CaKernel::checkReconstruction(true, 0.5, result, evaluation.value);
    EXPECT_EQ(evaluation.codes(),
              (std::vector<uint32_t>{kCaTaskReconstructionMismatch, kCaTaskReconstructionMismatch,
                                     kCaTaskReconstructionDiffers, kCaTaskReconstructionDiffers}));
    std::vector<uint64_t> ids;
    for (int32_t i = 0; i < CaEvaluation::getTaskCount(evaluation.value); ++i) {
        ids.push_back(CaEvaluation::getTask(evaluation.value, i)->references[0].elementId);
    }
    EXPECT_EQ(ids, (std::vector<uint64_t>{3, 6, 1, 4}));

    for (auto [valid, error] : {std::pair{false, 0.1}, std::pair{true, 1.0}, std::pair{true, std::nan("")}}) {
        Evaluation failed;
        CaKernel::checkReconstruction(valid, error, result, failed.value);
        EXPECT_EQ(failed.codes(), std::vector<uint32_t>{kCaTaskNoPerspective});
    }
}

TEST(CaKernelChecks, VerificationAndDistortionOutcome) {
    CaKernelResult result;
    result.flags = kCaFlagsPerspectiveBasis;
    result.input.verification.positionCount = 2;
    Evaluation few;
    CaKernel::checkVerification(result, few.value);
    EXPECT_EQ(few.codes(), std::vector<uint32_t>{kCaTaskVerifyCalibration});
    result.input.verification.positionCount = 3;
    Evaluation enough;
    CaKernel::checkVerification(result, enough.value);
    EXPECT_TRUE(enough.codes().empty());
    result.flags = kCaFlagsPerspectiveBasis & ~kCaFlagRoll;
    result.input.verification.positionCount = 0;
    Evaluation unsolved;
    CaKernel::checkVerification(result, unsolved.value);
    EXPECT_TRUE(unsolved.codes().empty());

    result = CaKernelResult{};
    result.flags = kCaFlagDistortion;
    result.distortionLineCount = 3;
    result.distortionLineAngles[0] = 0.17453292f;
    result.distortionLineAngles[1] = 0.2f;
    result.distortionLineAngles[2] = 0.3f;
    result.input.polylines.lines[1].elementId = 77;
    Evaluation fisheye;
    CaKernel::checkDistortion(result, fisheye.value);
    ASSERT_EQ(fisheye.codes(), std::vector<uint32_t>{kCaTaskNotRectifiable});
    EXPECT_EQ(fisheye.find(kCaTaskNotRectifiable)->references[0].elementId, 77u);

    // Lines went into the fit but no distortion came out.
    result.flags = 0;
    std::fill(result.distortionLineAngles, result.distortionLineAngles + 4, 0.0f);
    Evaluation failed;
    CaKernel::checkDistortion(result, failed.value);
    ASSERT_EQ(failed.codes(), std::vector<uint32_t>{kCaTaskDistortionFitFailed});
    EXPECT_EQ(failed.find(kCaTaskDistortionFitFailed)->severity, 0u);
    EXPECT_EQ(text(failed.value, failed.find(kCaTaskDistortionFitFailed)->title),
              tableText(ui::TextId::DistortionNotDetermined));
}

} // namespace
