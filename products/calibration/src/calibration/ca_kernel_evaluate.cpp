#include "calibration/ca_distortion_solver.h"
#include "calibration/ca_kernel.h"

#include "ui/localized_strings.h"
#include "utils/wformat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace {

constexpr float kCaMisalignedAngle = 0.0017453292f; // 0.1 degree
constexpr float kCaMisalignedFocalMm = 0.01f;
constexpr float kCaStraightAngle = 0.0017453292f;
constexpr float kCaMinLinePixels = 10.0f;
constexpr float kCaMinAngle = 0.7853982f;           // 45 degrees
constexpr float kCaMaxAngle = 2.3561945f;           // 135 degrees
constexpr float kCaFarLineAngle = 0.5235988f;       // 30 degrees
constexpr float kCaMaxRectifiedAngle = 0.17453292f; // 10 degrees
constexpr CaPoint kCaImageCentre = {0.5f, 0.5f};
// Ranges of the values the user enters, the camera reports or a project file holds.
constexpr float kCaMaxRadialCoefficient = 1.0f; // |k1|, |k2|
constexpr float kCaMaxFocalLengthMm = 1000.0f;
constexpr float kCaMaxHeightM = 1000.0f;
constexpr float kCaMaxLengthM = 10000.0f;  // real lengths of drawn elements
constexpr float kCaHalfTurn = 3.14159265f; // real angles of drawn elements lie below it
// A fitted k1 beyond this share of the lowest one the fit may take rests on that bound.
constexpr float kCaPincushionBoundShare = 0.999f;

// A task without a title passes std::nullopt as its title.
CaTask* caAddTask(CaEvaluation* evaluation, CaTaskSeverity severity, uint32_t code,
                  std::optional<ui::TextId> titleId, ui::TextId bodyId) {
    const auto stage = static_cast<CaTaskStage>(code >= 0x10000 ? code >> 16 : 0);
    return CaEvaluation::addTask(evaluation, severity, stage, code,
                                 titleId ? ui::localized(*titleId) : nullptr, ui::localized(bodyId));
}

CaTask* caAddCountTask(CaEvaluation* evaluation, CaTaskSeverity severity, uint32_t code,
                       std::optional<ui::TextId> titleId, ui::TextId bodyId, uint32_t count) {
    const auto stage = static_cast<CaTaskStage>(code >> 16);
    return CaEvaluation::addTask(evaluation, severity, stage, code,
                                 titleId ? ui::localized(*titleId) : nullptr, ui::localized(bodyId), count);
}

void caAddReference(CaTask* task, CaElementKind kind, uint32_t index, uint64_t elementId) {
    if (task != nullptr) {
        CaTask::addReference(*task, kind, static_cast<int32_t>(index), elementId);
    }
}

void caSetRegion(CaTask* task, std::initializer_list<CaPoint> points) {
    if (task == nullptr) {
        return;
    }
    CaTaskRegion& region = task->regions[0];
    region.pointCount = 0;
    for (const CaPoint& point : points) {
        region.points[region.pointCount++] = point;
    }
}

// Height over width of the elements' picture; the current picture when the elements carry no size.
float caElementAspect(const CaKernelInput& input) {
    const CaElementSet& elements = input.elements;
    if (elements.referenceWidth != 0 && elements.referenceHeight != 0) {
        return static_cast<float>(elements.referenceHeight) / static_cast<float>(elements.referenceWidth);
    }
    if (input.imageWidth != 0 && input.imageHeight != 0) {
        return static_cast<float>(input.imageHeight) / static_cast<float>(input.imageWidth);
    }
    return 1.0f;
}

float caLength(float x, float y) {
    return std::sqrt(x * x + y * y);
}

int caKnownCount(const CaKernelKnownParameters& known) {
    return std::popcount(known.flags & (kCaFlagFieldOfView | kCaFlagHeight | kCaFlagTilt | kCaFlagRoll));
}

bool caViewingKindIs(const CaKernelInput& input, CaViewingKind kind) {
    return input.scenario.viewingKind == static_cast<uint32_t>(kind);
}

bool caFinite(float value) {
    return std::isfinite(value);
}

bool caInRange(float value, float low, float high) {
    return value >= low && value <= high; // false for NaN
}

bool caPointsFinite(const CaPoint* points, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!caFinite(points[i].x) || !caFinite(points[i].y)) {
            return false;
        }
    }
    return true;
}

bool caDistortionValuesUsable(const CaKernelInput& input, const CaFrameSensorData& sensor) {
    auto lens = [](float k1, float k2) {
        return caInRange(k1, -kCaMaxRadialCoefficient, kCaMaxRadialCoefficient) &&
               caInRange(k2, -kCaMaxRadialCoefficient, kCaMaxRadialCoefficient);
    };
    const uint32_t mode = input.distortion.mode;
    if (mode == static_cast<uint32_t>(CaParameterMode::Entered) &&
        !lens(input.distortion.k1, input.distortion.k2)) {
        return false;
    }
    if (mode == static_cast<uint32_t>(CaParameterMode::FromCamera) &&
        (sensor.caps & CaFrameSensorData::CAPS_DISTORTION) != 0 && !lens(sensor.k1, sensor.k2)) {
        return false;
    }
    for (uint32_t i = 0; i < std::min(input.polylines.lineCount, kCaPolylineCapacity); ++i) {
        const CaPolyline& line = input.polylines.lines[i];
        if (!caPointsFinite(line.points, std::min(line.pointCount, kCaPolylinePointCapacity))) {
            return false;
        }
    }
    return true;
}

// Whether the lens maps the picture one to one: the ideal radius r·(1 + k1·r² + k2·r⁴) of an image point at
// radius r (normalised: half the picture's width is 1) has to grow all the way out to the picture's corners,
// that is 1 + 3·k1·s + 5·k2·s² > 0 for every s = r² up to the corners'. Past that fold a strong pincushion
// sends two image points to one ideal point, and no correction can undo it.
bool caLensUnfolded(float k1, float k2, uint32_t width, uint32_t height) {
    const double aspect = width > 0 && height > 0 ? static_cast<double>(width) / height : 1.0;
    const double corner = 1.0 + 1.0 / (aspect * aspect);
    const auto slope = [k1, k2](double s) { return 1.0 + 3.0 * k1 * s + 5.0 * k2 * s * s; };
    if (!(slope(corner) > 0.0)) {
        return false;
    }
    // The slope is least at the vertex of its parabola when that lies inside the picture.
    const double vertex = k2 > 0.0f ? -3.0 * k1 / (10.0 * k2) : -1.0;
    return !(vertex > 0.0 && vertex < corner) || slope(vertex) > 0.0;
}

// The lens the user entered or the camera reports, when it is known and folds the picture.
bool caKnownLensFolds(const CaKernelInput& input, const CaFrameSensorData& sensor) {
    const uint32_t mode = input.distortion.mode;
    const uint32_t width = input.imageWidth;
    const uint32_t height = input.imageHeight;
    if (mode == static_cast<uint32_t>(CaParameterMode::Entered)) {
        return !caLensUnfolded(input.distortion.k1, input.distortion.k2, width, height);
    }
    if (mode == static_cast<uint32_t>(CaParameterMode::FromCamera) &&
        (sensor.caps & CaFrameSensorData::CAPS_DISTORTION) != 0) {
        return !caLensUnfolded(sensor.k1, sensor.k2, width, height);
    }
    return false;
}

// The drawn points of every element are numbers.
bool caElementValuesUsable(const CaElementSet& elements) {
    auto line = [](const CaLineElement& l) {
        const CaPoint points[2] = {{l.x0, l.y0}, {l.x1, l.y1}};
        return caPointsFinite(points, 2);
    };
    for (uint32_t i = 0; i < std::min(elements.groundLineCount, kCaElementCapacity); ++i) {
        if (!line(elements.groundLines[i])) {
            return false;
        }
    }
    for (uint32_t i = 0; i < std::min(elements.verticalLineCount, kCaElementCapacity); ++i) {
        if (!line(elements.verticalLines[i])) {
            return false;
        }
    }
    for (uint32_t i = 0; i < std::min(elements.angleCount, kCaElementCapacity); ++i) {
        const CaAngleElement& a = elements.angles[i];
        const CaPoint points[3] = {{a.x0, a.y0}, {a.x1, a.y1}, {a.x2, a.y2}};
        if (!caPointsFinite(points, 3)) {
            return false;
        }
    }
    return true;
}

// A real length or height lies above 0 and up to kCaMaxLengthM; a real angle above 0 and below a half turn.
bool caRealLengthUsable(float length) {
    return length > 0.0f && length <= kCaMaxLengthM; // false for NaN
}

bool caRealAngleUsable(float angle) {
    return angle > 0.0f && angle < kCaHalfTurn; // false for NaN
}

// One blocking task for every element whose real value cannot be used, naming the value and the element.
void caCheckElementValues(const CaElementSet& elements, CaEvaluation* evaluation) {
    auto refuse = [evaluation](ui::TextId text, CaElementKind kind, uint32_t index, uint64_t id) {
        caAddReference(caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskElementValueUnusable,
                                 ui::TextId::ValueNotUsable, text),
                       kind, index, id);
    };
    for (uint32_t i = 0; i < std::min(elements.groundLineCount, kCaElementCapacity); ++i) {
        if (!caRealLengthUsable(elements.groundLines[i].length)) {
            refuse(ui::TextId::GroundLineLengthNotUsable, CaElementKind::GroundLine, i,
                   elements.groundLines[i].elementId);
        }
    }
    for (uint32_t i = 0; i < std::min(elements.verticalLineCount, kCaElementCapacity); ++i) {
        if (!caRealLengthUsable(elements.verticalLines[i].length)) {
            refuse(ui::TextId::VerticalLineHeightNotUsable, CaElementKind::VerticalLine, i,
                   elements.verticalLines[i].elementId);
        }
    }
    for (uint32_t i = 0; i < std::min(elements.angleCount, kCaElementCapacity); ++i) {
        if (!caRealAngleUsable(elements.angles[i].angle)) {
            refuse(ui::TextId::AngleValueNotUsable, CaElementKind::Angle, i, elements.angles[i].elementId);
        }
    }
}

// The known values of the perspective as the user entered them or the camera reports them.
bool caPerspectiveValuesUsable(const CaKernelInput& input, const CaFrameSensorData& sensor) {
    const auto fromCamera = static_cast<uint32_t>(CaParameterMode::FromCamera);
    const auto entered = static_cast<uint32_t>(CaParameterMode::Entered);
    auto has = [&sensor](uint32_t caps) { return (sensor.caps & caps) != 0; };
    const uint32_t focal = input.focalLength.mode;
    if (focal == entered &&
        !(input.focalLength.value > 0.0f && input.focalLength.value <= kCaMaxFocalLengthMm)) {
        return false; // 0 or not a number: refused, not taken as "unknown"
    }
    if (focal == fromCamera && has(CaFrameSensorData::CAPS_LENS) &&
        (!caInRange(sensor.focalLength, 0.0f, kCaMaxFocalLengthMm * 1000.0f) ||
         (sensor.focalLength > 0.0f && !(sensor.sensorWidth > 0.0f && caFinite(sensor.sensorWidth))))) {
        return false;
    }
    for (const CaKnownValue* angle : {&input.tilt, &input.roll}) {
        if (angle->mode == entered && !caFinite(angle->value)) {
            return false;
        }
    }
    const bool inclination = input.tilt.mode == fromCamera || input.roll.mode == fromCamera;
    const CaOrientationReading& reading = sensor.orientation1;
    if (inclination && has(CaFrameSensorData::CAPS_INCLINATION) &&
        !(caFinite(reading.tilt) && caFinite(reading.roll) && caFinite(reading.rollReference))) {
        return false;
    }
    if ((input.height.mode == entered || input.height.mode == fromCamera) &&
        !(input.height.value > 0.0f && input.height.value <= kCaMaxHeightM)) {
        return false;
    }
    return caElementValuesUsable(input.elements);
}

bool caVerificationValuesUsable(const CaKernelParameterSnapshot& verification) {
    if (verification.positionCount > kCaVerificationCapacity) {
        return false;
    }
    for (uint32_t i = 0; i < verification.positionCount; ++i) {
        const CaVerificationPosition& p = verification.positions[i];
        if (!caFinite(p.x) || !caFinite(p.y) || !caFinite(p.z)) {
            return false;
        }
    }
    return true;
}

// Values that are not numbers or lie outside their range are refused with a task that blocks the stage
// they belong to, so that none of them is solved with or written into the camera. Verification positions
// only warn: the coverage leaves such positions out, and verifying again replaces them.
void caCheckValues(const CaKernelInput& input, const CaFrameSensorData& sensor, CaEvaluation* evaluation) {
    if (!caDistortionValuesUsable(input, sensor)) {
        caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskDistortionValueUnusable,
                  ui::TextId::ValueNotUsable, ui::TextId::LensDistortionEnteredReported);
    } else if (caKnownLensFolds(input, sensor)) {
        caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskDistortionValueUnusable,
                  ui::TextId::ValueNotUsable, ui::TextId::LensDistortionEnteredReportedFoldsCorners);
    }
    if (!caPerspectiveValuesUsable(input, sensor)) {
        caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskValueUnusable, ui::TextId::ValueNotUsable,
                  ui::TextId::ValueEnteredReportedCameraRead);
    }
    caCheckElementValues(input.elements, evaluation);
    if (!caVerificationValuesUsable(input.verification)) {
        caAddTask(evaluation, CaTaskSeverity::Warning, kCaTaskVerificationUnusable,
                  ui::TextId::ValueNotUsable, ui::TextId::VerificationPositionNotNumber);
    }
}

void caCheckMisalignedView(const CaKernelInput& input, const CaFrameSensorData& sensor,
                           CaEvaluation* evaluation) {
    const uint32_t needed = CaFrameSensorData::CAPS_HEAD_ORIENTATION | CaFrameSensorData::CAPS_LENS;
    if (input.reference.valid != 1 || (sensor.caps & needed) != needed) {
        return;
    }
    const CaReferenceView& reference = input.reference;
    if (std::fabs(reference.headAngle1 - sensor.headAngles[0]) > kCaMisalignedAngle ||
        std::fabs(reference.headAngle2 - sensor.headAngles[1]) >= kCaMisalignedAngle ||
        std::fabs(reference.focalLengthMm - CaFrameSensorData::focalLengthMillimetres(sensor)) >=
            kCaMisalignedFocalMm) {
        caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskMisalignedView, ui::TextId::MisalignedView,
                  ui::TextId::CamerasViewChangedRevertOriginal);
    }
}

void caCheckDistortionCount(const CaKernelInput& input, CaEvaluation* evaluation) {
    const uint32_t lines = input.polylines.lineCount;
    if (lines == 0) {
        if (input.distortion.mode == static_cast<uint32_t>(CaParameterMode::Unknown)) {
            CaTask* task =
                caAddTask(evaluation, CaTaskSeverity::RequiredStep, kCaTaskCheckForDistortion,
                          ui::TextId::CheckForDistortion, ui::TextId::DoAnyStructuresAppearCurvedBent);
            if (task != nullptr) {
                task->value = 100;
            }
        }
        caAddTask(evaluation, CaTaskSeverity::RequiredStep, kCaTaskMarkStraightStructures,
                  ui::TextId::MarkStraightStructures, ui::TextId::MarkLeastOneLineAppearsCurved);
    }
    if (lines < kCaPolylineCapacity) {
        caAddCountTask(evaluation, CaTaskSeverity::Suggestion, kCaTaskMoreDistortionLines, std::nullopt,
                       ui::TextId::MarkAdditionalStraigtLines, kCaPolylineCapacity - lines);
    }
}

void caCheckPolylineShape(const CaPolyline& line, uint32_t index, CaEvaluation* evaluation) {
    if (classifyPolylineShape(&line, kCaImageCentre) <= 1) {
        CaTask* task = caAddTask(evaluation, CaTaskSeverity::Suggestion, kCaTaskLineShape,
                                 ui::TextId::CorrectLineShape, ui::TextId::LineNotCurvedOutwardCenterSure);
        caAddReference(task, CaElementKind::Polyline, index, line.elementId);
    }
}

// A polyline without points has its first and last point at the origin.
CaPoint caPolylineLast(const CaPolyline& line) {
    return line.pointCount > 0 ? line.points[std::min(line.pointCount, kCaPolylinePointCapacity) - 1]
                               : line.points[0];
}

void caCheckPolylineChord(const CaPolyline& line, uint32_t index, float aspect, CaEvaluation* evaluation) {
    const CaPoint first = line.points[0];
    const CaPoint last = caPolylineLast(line);
    const float chord = caLength(last.x - first.x, (last.y - first.y) * aspect);
    const float m = std::min(aspect, 1.0f);
    CaTask* task = nullptr;
    if (chord < 0.25f * m) {
        task = caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskLineTooShort, ui::TextId::LineTooShort,
                         ui::TextId::FindStructuresCoveringLarger);
    } else if (chord < 0.5f * m) {
        task = caAddTask(evaluation, CaTaskSeverity::Suggestion, kCaTaskLineShort, ui::TextId::LineIsShort,
                         ui::TextId::TryFindStructuresCoveringLarger);
    }
    caAddReference(task, CaElementKind::Polyline, index, line.elementId);
}

void caCheckPolylinePosition(const CaPolyline& line, uint32_t index, CaEvaluation* evaluation) {
    const CaPoint first = line.points[0];
    const CaPoint last = caPolylineLast(line);
    const float length = caLength(last.x - first.x, last.y - first.y);
    if (length == 0.0f) {
        return; // no direction: the chord check has already flagged it
    }
    const CaPoint d = {(last.x - first.x) / length, (last.y - first.y) / length};
    const CaPoint toCentre = {kCaImageCentre.x - first.x, kCaImageCentre.y - first.y};
    const float r = std::fabs(d.x * toCentre.y - d.y * toCentre.x);
    if (r >= 0.25f) {
        return;
    }
    const float r0 = caLength(first.x - kCaImageCentre.x, first.y - kCaImageCentre.y);
    const float r1 = caLength(last.x - kCaImageCentre.x, last.y - kCaImageCentre.y);
    const bool apart = std::min(r0, r1) > 0.25f;
    // Both ends away from the centre on the same side: the line points at the centre.
    const float dot = apart ? ((last.x - kCaImageCentre.x) * (first.x - kCaImageCentre.x) +
                               (last.y - kCaImageCentre.y) * (first.y - kCaImageCentre.y)) /
                                  (r0 * r1)
                            : 0.0f;
    CaTask* task = apart && dot > 0.0f
                       ? caAddTask(evaluation, CaTaskSeverity::Warning, kCaTaskLineDirection,
                                   ui::TextId::UnsuitableDirection, ui::TextId::LinePointingImageCenterFind)
                       : caAddTask(evaluation, CaTaskSeverity::Warning, kCaTaskLineLocation,
                                   ui::TextId::UnsuitableLocation, ui::TextId::LineTooCloseImageCenterFind);
    caAddReference(task, CaElementKind::Polyline, index, line.elementId);
}

void caCheckFocalLengthMode(const CaKernelInput& input, const CaFrameSensorData& sensor,
                            CaEvaluation* evaluation) {
    if (input.focalLength.mode == static_cast<uint32_t>(CaParameterMode::Entered) &&
        (sensor.caps & CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE) == 0) {
        caAddTask(evaluation, CaTaskSeverity::Warning, kCaTaskFocalLengthUnusable,
                  ui::TextId::FocalLengthNotUsable, ui::TextId::CameraDoesNotReportSensorSizeSo);
    }
}

// Returns whether "add vertical elements" was added.
bool caCheckElementCount(const CaKernelInput& input, const CaKernelKnownParameters& known,
                         CaEvaluation* evaluation) {
    const CaElementSet& elements = input.elements;
    const int ground = static_cast<int>(elements.groundLineCount);
    const int vertical = static_cast<int>(elements.verticalLineCount);
    const int total = ground + vertical + static_cast<int>(elements.angleCount);
    const int knownCount = caKnownCount(known);
    const int required = 4 - knownCount;
    if (total >= required) {
        if (total < 6 - knownCount) {
            caAddCountTask(evaluation, CaTaskSeverity::Suggestion, kCaTaskImproveCalibration,
                           ui::TextId::ImproveCalibration, ui::TextId::AddMoreElementsIncreaseStability,
                           static_cast<uint32_t>(6 - knownCount - total));
        }
        return false;
    }
    const auto missing = static_cast<uint32_t>(required - total);
    if (caViewingKindIs(input, CaViewingKind::BirdsEye)) {
        char16_t title[512];
        utils::wideFormat(title, 512, ui::localized(ui::TextId::DrawAdditionalElementsGround), missing);
        CaTask* task = CaEvaluation::addTask(evaluation, CaTaskSeverity::RequiredStep,
                                             CaTaskStage::Perspective, kCaTaskBirdsEyeElements, title,
                                             ui::localized(ui::TextId::SuitableElementsAre));
        if (task != nullptr) {
            task->suggestedKinds = kCaSuggestGroundLines | kCaSuggestAngles;
        }
        return false;
    }
    if (!caViewingKindIs(input, CaViewingKind::Perspective)) {
        caAddCountTask(evaluation, CaTaskSeverity::Error, kCaTaskMoreElements,
                       ui::TextId::MoreElementsRequired, ui::TextId::DrawAdditionalElementsMinimum, missing);
        return false;
    }
    bool addedVertical = false;
    bool addedHelp = false;
    int remaining = required;
    if (vertical == 0) {
        CaTask* task =
            caAddTask(evaluation, CaTaskSeverity::RequiredStep, kCaTaskAddVerticalElements,
                      ui::TextId::AddVerticalElements, ui::TextId::OneMoreVerticalElementsRequired);
        if (task != nullptr) {
            task->value = 100;
            task->suggestedKinds = kCaSuggestVerticalLines;
            caSetRegion(task, {{0, 0}, {1, 0}, {1, 0.5f}, {0, 0.5f}});
        }
        addedVertical = true;
        addedHelp = true;
        remaining = 3 - knownCount;
    }
    if (ground == 0 && remaining > 0) {
        CaTask* task = caAddTask(evaluation, CaTaskSeverity::RequiredStep, kCaTaskAddGroundElements,
                                 ui::TextId::AddGroundElements, ui::TextId::OneMoreGroundLinesRequired);
        if (task != nullptr) {
            task->value = 90;
            task->suggestedKinds = kCaSuggestGroundLines;
        }
        addedHelp = true;
        --remaining;
    }
    if (total < 2 && remaining > 0) {
        CaTask* task = caAddTask(evaluation, CaTaskSeverity::RequiredStep, kCaTaskAddElementsNearby,
                                 ui::TextId::AddElementsNearby, ui::TextId::AddTwoMoreElementsNearCameraTry);
        if (task != nullptr) {
            task->suggestedKinds = kCaSuggestGroundLines | kCaSuggestVerticalLines | kCaSuggestAngles;
            caSetRegion(task, {{0, 0.5f}, {1, 0.5f}, {1, 1}, {0, 1}});
        }
        addedHelp = true;
    }
    if ((known.flags & kCaFlagHeight) == 0) {
        caAddTask(evaluation, CaTaskSeverity::Suggestion, kCaTaskEnterHeight,
                  ui::TextId::EnterHeightAboveGroundKernelEvaluate,
                  ui::TextId::MeasureHeightCameraAboveGroundKernelEvaluate);
    }
    if (!addedHelp) {
        caAddCountTask(evaluation, CaTaskSeverity::Error, kCaTaskMoreElements,
                       ui::TextId::MoreElementsRequired, ui::TextId::DrawAdditionalElementsMinimum, missing);
    }
    return addedVertical;
}

void caCheckLineLengths(const CaKernelInput& input, float aspect, CaEvaluation* evaluation) {
    const auto width = static_cast<float>(input.imageWidth);
    const CaElementSet& elements = input.elements;
    auto check = [&](const CaLineElement& line, uint32_t index, CaElementKind kind, uint32_t code,
                     ui::TextId text) {
        const float length = caLength((line.x1 - line.x0) * width, (line.y1 - line.y0) * aspect * width);
        if (length < kCaMinLinePixels) {
            caAddReference(caAddTask(evaluation, CaTaskSeverity::Error, code, std::nullopt, text), kind,
                           index, line.elementId);
        }
    };
    for (uint32_t i = 0; i < std::min(elements.verticalLineCount, kCaElementCapacity); ++i) {
        check(elements.verticalLines[i], i, CaElementKind::VerticalLine, kCaTaskVerticalLineTooShort,
              ui::TextId::VerticalLineTooShortConsidered);
    }
    for (uint32_t i = 0; i < std::min(elements.groundLineCount, kCaElementCapacity); ++i) {
        check(elements.groundLines[i], i, CaElementKind::GroundLine, kCaTaskGroundLineTooShort,
              ui::TextId::GroundLineTooShortConsidered);
    }
}

void caCheckAngles(const CaKernelInput& input, float aspect, CaEvaluation* evaluation) {
    const CaElementSet& elements = input.elements;
    for (uint32_t i = 0; i < std::min(elements.angleCount, kCaElementCapacity); ++i) {
        const CaAngleElement& a = elements.angles[i];
        const float ux = a.x0 - a.x1;
        const float uy = (a.y0 - a.y1) * aspect;
        const float vx = a.x2 - a.x1;
        const float vy = (a.y2 - a.y1) * aspect;
        const float lu = caLength(ux, uy);
        const float lv = caLength(vx, vy);
        const float cosine = std::clamp((ux / lu) * (vx / lv) + (uy / lu) * (vy / lv), -1.0f, 1.0f);
        const float angle = std::acos(cosine);
        CaTask* task = nullptr;
        if (angle < kCaMinAngle) {
            task = caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskAngleTooSteep, std::nullopt,
                             ui::TextId::GroundAngleTooSteepConsidered);
        } else if (angle > kCaMaxAngle) {
            task = caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskAngleTooObtuse, std::nullopt,
                             ui::TextId::GroundAngleTooObtuseConsidered);
        }
        caAddReference(task, CaElementKind::Angle, i, a.elementId);
    }
}

void caCheckPerspectiveView(const CaKernelInput& input, const CaKernelKnownParameters& known, float aspect,
                            bool addedVertical, CaEvaluation* evaluation) {
    const CaElementSet& elements = input.elements;
    if (elements.verticalLineCount == 0 && !addedVertical &&
        (known.flags & kCaFlagsPerspectiveBasis) != kCaFlagsPerspectiveBasis) {
        CaTask* task =
            caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskVerticalLineRequired,
                      ui::TextId::VerticalLineRequired, ui::TextId::AtLeastOneVerticalLineRequired);
        if (task != nullptr) {
            task->suggestedKinds = kCaSuggestVerticalLines;
        }
    }
    for (uint32_t i = 0; i < std::min(elements.verticalLineCount, kCaElementCapacity); ++i) {
        const CaLineElement& line = elements.verticalLines[i];
        if (line.y1 > line.y0) {
            caAddReference(caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskUpsideDown,
                                     ui::TextId::ElementUpsideDown,
                                     ui::TextId::VerticalLineUpsideDownBasePoint),
                           CaElementKind::VerticalLine, i, line.elementId);
        }
    }
    if (input.scenario.range != kCaRangeFar) {
        return;
    }
    for (uint32_t i = 0; i < std::min(elements.groundLineCount, kCaElementCapacity); ++i) {
        const CaLineElement& line = elements.groundLines[i];
        const float direction =
            std::atan2(std::fabs(line.y1 - line.y0) * aspect, std::fabs(line.x1 - line.x0));
        if (direction <= kCaFarLineAngle) {
            caAddReference(caAddTask(evaluation, CaTaskSeverity::Warning, kCaTaskUnsuitableLine,
                                     ui::TextId::UnsuitableLine, ui::TextId::GroundLineDoesNotPointView),
                           CaElementKind::GroundLine, i, line.elementId);
        }
    }
    const auto fromCamera = static_cast<uint32_t>(CaParameterMode::FromCamera);
    if (input.roll.mode == fromCamera || input.tilt.mode == fromCamera) {
        caAddTask(evaluation, CaTaskSeverity::Warning, kCaTaskSensorFarRange, std::nullopt,
                  ui::TextId::TiltRollSensorNotSuitableLong);
    }
}

void caCheckBirdsEyeView(const CaKernelInput& input, const CaKernelKnownParameters& known,
                         CaEvaluation* evaluation) {
    if ((known.flags & (kCaFlagFieldOfView | kCaFlagHeight)) == 0) {
        caAddTask(evaluation, CaTaskSeverity::RequiredStep, kCaTaskBirdsEyeHeight,
                  ui::TextId::EnterHeightAboveGround, ui::TextId::MeasureHeightCameraAboveGround);
    }
    const CaElementSet& elements = input.elements;
    for (uint32_t i = 0; i < std::min(elements.verticalLineCount, kCaElementCapacity); ++i) {
        caAddReference(caAddTask(evaluation, CaTaskSeverity::Warning, kCaTaskBirdsEyeVerticalLine,
                                 std::nullopt, ui::TextId::VerticalLineNotSuitableBirdsEye),
                       CaElementKind::VerticalLine, i, elements.verticalLines[i].elementId);
    }
}

float caWrapAngle(float value) {
    if (value > 3.1415927f) {
        return value - 6.2831855f;
    }
    if (value < -3.1415927f) {
        return value + 6.2831855f;
    }
    return value;
}

} // namespace

int32_t classifyPolylineShape(const CaPolyline* polyline, CaPoint centre) {
    if (polyline == nullptr || polyline->pointCount == 0) {
        return 0;
    }
    const uint32_t count = std::min(polyline->pointCount, kCaPolylinePointCapacity);
    if (count <= 2) {
        return 3;
    }
    const CaPoint* p = polyline->points;
    const float chord = caLength(p[count - 1].x - p[0].x, p[count - 1].y - p[0].y);
    float smallest = 1.0f;
    for (uint32_t i = 1; i + 1 < count && chord > 0.0f; ++i) {
        const float length = caLength(p[i].x - p[0].x, p[i].y - p[0].y);
        if (length > 0.0f) {
            const float c = ((p[count - 1].x - p[0].x) * (p[i].x - p[0].x) +
                             (p[count - 1].y - p[0].y) * (p[i].y - p[0].y)) /
                            (chord * length);
            smallest = std::min(smallest, c);
        }
    }
    if (std::acos(std::clamp(smallest, -1.0f, 1.0f)) < kCaStraightAngle) {
        return 3;
    }
    // The closed polygon of the points and the centre: a line bent away from the centre turns one way only.
    const uint32_t vertices = count + 1;
    auto vertex = [&](uint32_t i) { return i < count ? p[i] : centre; };
    uint32_t nonNegative = 0;
    uint32_t negative = 0;
    for (uint32_t i = 0; i < vertices; ++i) {
        const CaPoint a = vertex(i);
        const CaPoint b = vertex((i + 1) % vertices);
        const CaPoint c = vertex((i + 2) % vertices);
        const float cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        if (cross >= 0.0f) {
            ++nonNegative;
        } else {
            ++negative;
        }
    }
    return nonNegative == 0 || negative == 0 ? 2 : 1;
}

CaKernelKnownParameters CaKernel::deriveKnownParameters(const CaKernelInput& input,
                                                        const CaFrameSensorData& sensor) {
    CaKernelKnownParameters known;
    const auto fromCamera = static_cast<uint32_t>(CaParameterMode::FromCamera);
    const auto entered = static_cast<uint32_t>(CaParameterMode::Entered);
    const auto unknown = static_cast<uint32_t>(CaParameterMode::Unknown);
    auto has = [&sensor](uint32_t caps) { return (sensor.caps & caps) != 0; };

    const uint32_t distortionMode = input.distortion.mode;
    if (distortionMode == unknown ||
        (distortionMode == fromCamera && !has(CaFrameSensorData::CAPS_DISTORTION))) {
        known.flags &= ~kCaFlagDistortion;
    } else if (distortionMode == fromCamera || distortionMode == entered) {
        known.flags |= kCaFlagDistortion;
        known.k1 = distortionMode == fromCamera ? sensor.k1 : input.distortion.k1;
        known.k2 = distortionMode == fromCamera ? sensor.k2 : input.distortion.k2;
    }

    // An entered focal length needs the effective sensor size to become a field of view; without it the
    // focal length stays unknown and the evaluation says why.
    const uint32_t focalMode = input.focalLength.mode;
    // A zero focal length (reported or entered) gives no field of view either.
    if (focalMode == unknown ||
        (focalMode == fromCamera && (!has(CaFrameSensorData::CAPS_LENS) || !(sensor.focalLength > 0.0f))) ||
        (focalMode == entered &&
         (!has(CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE) || !(input.focalLength.value > 0.0f)))) {
        known.flags &= ~kCaFlagFieldOfView;
    } else if (focalMode == fromCamera) {
        known.flags |= kCaFlagFieldOfView;
        known.fovTangentX = sensor.sensorWidth / sensor.focalLength;
    } else if (focalMode == entered) {
        known.flags |= kCaFlagFieldOfView;
        known.fovTangentX = static_cast<float>(static_cast<double>(sensor.effectiveSensorWidth) * 0.001 /
                                               input.focalLength.value);
    }

    auto angle = [&](const CaKnownValue& given, float fromSensor, uint32_t flag, float& out) {
        if (given.mode == unknown ||
            (given.mode == fromCamera && !has(CaFrameSensorData::CAPS_INCLINATION))) {
            known.flags &= ~flag;
        } else if (given.mode == fromCamera || given.mode == entered) {
            known.flags |= flag;
            out = caWrapAngle(given.mode == fromCamera ? fromSensor : given.value);
        }
    };
    angle(input.tilt, sensor.orientation1.tilt, kCaFlagTilt, known.tilt);
    angle(input.roll, sensor.orientation1.roll - sensor.orientation1.rollReference, kCaFlagRoll, known.roll);

    if (input.height.mode == unknown) {
        known.flags &= ~kCaFlagHeight;
    } else if (input.height.mode == fromCamera || input.height.mode == entered) {
        known.flags |= kCaFlagHeight;
        known.height = input.height.value;
    }
    return known;
}

void CaKernel::evaluateScenario(const CaKernelInput& input, const CaFrameSensorData& sensor,
                                const CaKernelKnownParameters& known, CaEvaluation* evaluation) {
    caCheckValues(input, sensor, evaluation);
    caCheckMisalignedView(input, sensor, evaluation);
    if (input.scenario.viewingKind == static_cast<uint32_t>(CaViewingKind::None)) {
        caAddTask(evaluation, CaTaskSeverity::RequiredStep, kCaTaskSpecifyViewingAngle,
                  ui::TextId::SpecifyViewingAngle, ui::TextId::MatchCamerasFieldViewUsing);
    }
    if ((known.flags & kCaFlagDistortion) == 0) {
        caCheckDistortionCount(input, evaluation);
    }
    const float aspect = caElementAspect(input);
    const uint32_t lines = std::min(input.polylines.lineCount, kCaPolylineCapacity);
    for (uint32_t i = 0; i < lines; ++i) {
        caCheckPolylineShape(input.polylines.lines[i], i, evaluation);
    }
    for (uint32_t i = 0; i < lines; ++i) {
        caCheckPolylineChord(input.polylines.lines[i], i, aspect, evaluation);
    }
    for (uint32_t i = 0; i < lines; ++i) {
        caCheckPolylinePosition(input.polylines.lines[i], i, evaluation);
    }
    caCheckFocalLengthMode(input, sensor, evaluation);
    const bool addedVertical = caCheckElementCount(input, known, evaluation);
    caCheckLineLengths(input, aspect, evaluation);
    caCheckAngles(input, aspect, evaluation);
    if (caViewingKindIs(input, CaViewingKind::Perspective)) {
        caCheckPerspectiveView(input, known, aspect, addedVertical, evaluation);
    } else if (caViewingKindIs(input, CaViewingKind::BirdsEye)) {
        caCheckBirdsEyeView(input, known, evaluation);
    }
}

void CaKernel::checkDistortion(const CaKernelResult& result, CaEvaluation* evaluation) {
    const uint32_t lines = std::min(result.distortionLineCount, kCaPolylineCapacity);
    const bool fitted = (result.flags & kCaFlagDistortion) != 0;
    // A fit held at the lowest k1 it may take (the solve keeps that k1 in the result): lines bent inwards
    // further than a pincushion lens can be rectified. That task alone says what is wrong with them.
    const CaPolylineSet& set = result.input.polylines;
    if (lines > 0 && !fitted && set.referenceWidth != 0 && set.referenceHeight != 0 &&
        result.k1 <= kCaPincushionBoundShare * lowestFittedK1(static_cast<float>(set.referenceWidth),
                                                              static_cast<float>(set.referenceHeight))) {
        caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskPincushionLens,
                  ui::TextId::DistortionNotRectifiable, ui::TextId::PincushionLensBentTooFar);
        return;
    }
    for (uint32_t i = 0; i < lines; ++i) {
        if (result.distortionLineAngles[i] > kCaMaxRectifiedAngle) {
            caAddReference(caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskNotRectifiable,
                                     ui::TextId::DistortionNotRectifiable,
                                     ui::TextId::FishEyeLensesVeryWideFieldView),
                           CaElementKind::Polyline, i, result.input.polylines.lines[i].elementId);
            break;
        }
    }
    // Lines were fitted but gave no distortion: say so rather than let the stage read k1 = k2 = 0 as a
    // result.
    if (lines > 0 && !fitted) {
        caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskDistortionFitFailed,
                  ui::TextId::DistortionNotDetermined, ui::TextId::MarkedLinesCouldNotStraightened);
    }
}

void CaKernel::checkReconstruction(bool estimateValid, double normalisedError, const CaKernelResult& result,
                                   CaEvaluation* evaluation) {
    if (!estimateValid || !(normalisedError < 1.0)) {
        caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskNoPerspective, std::nullopt,
                  ui::TextId::CannotDetermineCameraPerspective);
        return;
    }
    struct Entry {
        CaElementKind kind;
        uint32_t index;
        uint64_t elementId;
    };
    Entry mismatch[3 * kCaElementCapacity];
    Entry differs[3 * kCaElementCapacity];
    uint32_t mismatchCount = 0;
    uint32_t differsCount = 0;
    auto sort = [&](CaElementKind kind, uint32_t count, const float* deviations, const uint8_t* reconstructed,
                    auto idOf) {
        for (uint32_t i = 0; i < std::min(count, kCaElementCapacity); ++i) {
            if (reconstructed[i] == 0 || !(deviations[i] >= 0.3f)) {
                continue;
            }
            const Entry entry{kind, i, idOf(i)};
            if (deviations[i] > 0.5f) {
                mismatch[mismatchCount++] = entry;
            } else {
                differs[differsCount++] = entry;
            }
        }
    };
    const CaElementSet& elements = result.reconstructed;
    sort(CaElementKind::Angle, elements.angleCount, result.angleDeviations, result.angleReconstructed,
         [&](uint32_t i) { return elements.angles[i].elementId; });
    sort(CaElementKind::GroundLine, elements.groundLineCount, result.groundLineDeviations,
         result.groundLineReconstructed, [&](uint32_t i) { return elements.groundLines[i].elementId; });
    sort(CaElementKind::VerticalLine, elements.verticalLineCount, result.verticalLineDeviations,
         result.verticalLineReconstructed, [&](uint32_t i) { return elements.verticalLines[i].elementId; });
    for (uint32_t i = 0; i < mismatchCount; ++i) {
        caAddReference(caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskReconstructionMismatch,
                                 std::nullopt, ui::TextId::ReconstructionCalibrationDoesNot),
                       mismatch[i].kind, mismatch[i].index, mismatch[i].elementId);
    }
    for (uint32_t i = 0; i < differsCount; ++i) {
        caAddReference(caAddTask(evaluation, CaTaskSeverity::Warning, kCaTaskReconstructionDiffers,
                                 std::nullopt, ui::TextId::ReconstructionCalibrationDiffers),
                       differs[i].kind, differs[i].index, differs[i].elementId);
    }
}

void CaKernel::reportUndetermined(CaEvaluation* evaluation) {
    caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskCameraUndetermined, ui::TextId::CameraNotDetermined,
              ui::TextId::DrawnElementsFitSeveralDifferent);
}

void CaKernel::reportOutOfRange(CaEvaluation* evaluation) {
    caAddTask(evaluation, CaTaskSeverity::Error, kCaTaskCameraOutOfRange, ui::TextId::CameraOutOfRange,
              ui::TextId::CameraFitsOutsideCalibrationRange);
}

void CaKernel::checkVerification(const CaKernelResult& result, CaEvaluation* evaluation) {
    if ((result.flags & kCaFlagsPerspectiveBasis) != kCaFlagsPerspectiveBasis) {
        return;
    }
    if (result.input.verification.positionCount < 3) {
        caAddTask(evaluation, CaTaskSeverity::Warning, kCaTaskVerifyCalibration,
                  ui::TextId::VerifyCalibration, ui::TextId::CheckNearFarRangeMovingPerson);
    }
}
