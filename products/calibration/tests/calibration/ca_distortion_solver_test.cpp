#include "calibration/ca_distortion_solver.h"
#include "calibration/ca_kernel.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr float kWidth = 1280.0f;
constexpr float kHeight = 960.0f;

struct Lens {
    float k1 = 0;
    float k2 = 0;
    float centreX = 0.5f; // image units
    float centreY = 0.5f;
};

// The image point that the rectification of `lens` maps onto the ideal point (x, y): the radius r with
// r (1 + k1 r^2 + k2 r^4) = the ideal radius, found by bisection.
CaPoint distort(const Lens& lens, float x, float y) {
    const double aspect = kWidth / kHeight;
    const double cx = 2.0 * lens.centreX - 1.0;
    const double cy = (2.0 * lens.centreY - 1.0) / aspect;
    const double u = 2.0 * x - 1.0 - cx;
    const double v = (2.0 * y - 1.0) / aspect - cy;
    const double ideal = std::sqrt(u * u + v * v);
    if (ideal == 0.0) {
        return {x, y};
    }
    double low = 0;
    double high = 2.0 * ideal; // room for lenses that push points outwards
    for (int i = 0; i < 80; ++i) {
        const double r = 0.5 * (low + high);
        const double r2 = r * r;
        (r * (1.0 + lens.k1 * r2 + lens.k2 * r2 * r2) < ideal ? low : high) = r;
    }
    const double scale = 0.5 * (low + high) / ideal;
    return {static_cast<float>((scale * u + cx + 1.0) * 0.5),
            static_cast<float>(((scale * v + cy) * aspect + 1.0) * 0.5)};
}

// A straight structure from (x0, y0) to (x1, y1) as the lens shows it, sampled at `count` points.
CaPolyline imagedLine(const Lens& lens, CaPoint from, CaPoint to, uint32_t count, uint64_t id) {
    CaPolyline line;
    line.elementId = id;
    for (uint32_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(count - 1);
        line.points[line.pointCount++] =
            distort(lens, from.x + t * (to.x - from.x), from.y + t * (to.y - from.y));
    }
    return line;
}

// The ideal point of the image point (x, y): the rectification of `lens`.
CaPoint rectify(const Lens& lens, CaPoint p) {
    const double aspect = kWidth / kHeight;
    const double cx = 2.0 * lens.centreX - 1.0;
    const double cy = (2.0 * lens.centreY - 1.0) / aspect;
    const double u = 2.0 * p.x - 1.0 - cx;
    const double v = (2.0 * p.y - 1.0) / aspect - cy;
    const double r2 = u * u + v * v;
    const double s = 1.0 + lens.k1 * r2 + lens.k2 * r2 * r2;
    return {static_cast<float>((s * u + cx + 1.0) * 0.5),
            static_cast<float>(((s * v + cy) * aspect + 1.0) * 0.5)};
}

CaKernelInput distortionInput(const Lens& lens, uint32_t lineCount) {
    CaKernelInput input;
    input.polylines.referenceWidth = static_cast<uint32_t>(kWidth);
    input.polylines.referenceHeight = static_cast<uint32_t>(kHeight);
    const CaPoint ends[4][2] = {{{0.05f, 0.08f}, {0.95f, 0.1f}},
                                {{0.04f, 0.9f}, {0.96f, 0.93f}},
                                {{0.06f, 0.05f}, {0.08f, 0.95f}},
                                {{0.93f, 0.06f}, {0.95f, 0.94f}}};
    for (uint32_t i = 0; i < lineCount; ++i) {
        input.polylines.lines[i] = imagedLine(lens, ends[i][0], ends[i][1], 12, 10 + i);
    }
    input.polylines.lineCount = lineCount;
    return input;
}

CaKernelResult solved(const CaKernelInput& input) {
    CaKernelResult result;
    result.input = input;
    result.known = CaKernel::deriveKnownParameters(input, CaFrameSensorData{});
    CaKernel::solveDistortion(input, result);
    return result;
}

TEST(CaDistortionSolver, RecoversTheLensFromThreeLines) {
    const Lens lens{0.12f, 0.03f};
    const CaKernelResult result = solved(distortionInput(lens, 3));
    EXPECT_EQ(result.flags, kCaFlagDistortion); // no distortion centre from three lines
    EXPECT_NEAR(result.k1, lens.k1, 0.01f);
    EXPECT_NEAR(result.k2, lens.k2, 0.02f);
    EXPECT_EQ(result.principalPointX, 0.5f);
    EXPECT_EQ(result.principalPointY, 0.5f);
    EXPECT_EQ(result.distortionLineCount, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_LT(result.distortionLineAngles[i], 0.002f) << i;
    }
    EXPECT_GT(result.distortionQuality, 0.9f);
}

TEST(CaDistortionSolver, FourLinesAlsoFindTheCentre) {
    const Lens lens{0.15f, 0.02f, 0.53f, 0.48f};
    const CaKernelResult result = solved(distortionInput(lens, 4));
    EXPECT_EQ(result.flags, kCaFlagDistortion | kCaFlagPrincipalPoint);
    EXPECT_NEAR(result.k1, lens.k1, 0.02f);
    EXPECT_NEAR(result.principalPointX, lens.centreX, 0.01f);
    EXPECT_NEAR(result.principalPointY, lens.centreY, 0.01f);
    EXPECT_EQ(result.distortionLineCount, 4u);
    EXPECT_GT(result.distortionQuality, 0.9f);
}

// Four lines find the distortion centre wherever it lies within the bounds and whatever the lens, also
// lenses with one coefficient at (or near) 0, where a start on the bound would end at once.
TEST(CaDistortionSolver, FourLinesFindTheCentreOfEveryLens) {
    const Lens lenses[] = {
        {0.05f, 0.0f, 0.56f, 0.45f}, {0.08f, 0.0f, 0.44f, 0.53f}, {0.2f, 0.0f, 0.47f, 0.56f},
        {0.0f, 0.06f, 0.54f, 0.46f}, {0.3f, 0.1f, 0.42f, 0.47f},  {0.12f, 0.02f, 0.58f, 0.55f},
    };
    for (const Lens& lens : lenses) {
        SCOPED_TRACE(testing::Message() << "k1 " << lens.k1 << " k2 " << lens.k2 << " centre " << lens.centreX
                                        << ", " << lens.centreY);
        const CaKernelResult result = solved(distortionInput(lens, 4));
        ASSERT_EQ(result.flags, kCaFlagDistortion | kCaFlagPrincipalPoint);
        EXPECT_NEAR(result.principalPointX, lens.centreX, 0.01f);
        EXPECT_NEAR(result.principalPointY, lens.centreY, 0.01f);
        EXPECT_NEAR(result.k1, lens.k1, 0.02f);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_LT(result.distortionLineAngles[i], 0.002f) << i;
        }
    }
}

TEST(CaDistortionSolver, RecoversTheLensFromNoisyLines) {
    const Lens lens{0.2f, 0.05f};
    CaKernelInput input = distortionInput(lens, 4);
    std::mt19937 random(59);
    std::normal_distribution<float> pixel(0.0f, 0.5f); // half a pixel of drawing error
    for (uint32_t i = 0; i < 4; ++i) {
        CaPolyline& line = input.polylines.lines[i];
        for (uint32_t j = 0; j < line.pointCount; ++j) {
            line.points[j].x += pixel(random) / kWidth;
            line.points[j].y += pixel(random) / kHeight;
        }
    }
    const CaKernelResult result = solved(input);
    EXPECT_EQ(result.flags, kCaFlagDistortion | kCaFlagPrincipalPoint);
    EXPECT_NEAR(result.k1, lens.k1, 0.05f);
    EXPECT_NEAR(result.principalPointX, 0.5f, 0.03f);
    EXPECT_NEAR(result.principalPointY, 0.5f, 0.03f);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_LT(result.distortionLineAngles[i], 0.02f) << i;
    }
}

TEST(CaDistortionSolver, StraightLinesNeedNoCorrection) {
    const CaKernelResult result = solved(distortionInput(Lens{}, 3));
    EXPECT_EQ(result.flags, kCaFlagDistortion);
    // The fit starts inside the bounds and walks back to the lower one, to within the arithmetic.
    EXPECT_NEAR(result.k1, 0.0f, 1e-6f);
    EXPECT_NEAR(result.k2, 0.0f, 1e-6f);
    EXPECT_EQ(result.distortionQuality, 1.0f);

    // Points and a square picture whose arithmetic is exact.
    const CaDistortionModel identity{1024, 1024, 0.5f, 0.5f, 0, 0};
    const float straight[] = {0.125f, 0.25f, 0.25f, 0.375f, 0.375f, 0.5f, 0.5f, 0.625f};
    float deviation = -1;
    float angle = -1;
    ASSERT_TRUE(measureLineStraightness(identity, straight, 4, &deviation, &angle));
    EXPECT_EQ(deviation, 0.0f);
    EXPECT_EQ(angle, 0.0f);
}

// Lines bent towards the centre show a pincushion lens (k1 < 0). It is fitted down to just before the
// picture's corners fold back (k1 = -0.21 with k2 = 0 on a 4:3 picture); a stronger one is refused with a
// task that names it, and never passed off as no lens.
TEST(CaDistortionSolver, PincushionLensesAreFittedOrNamed) {
    struct Case {
        Lens lens;
        uint32_t lines;
        bool fitted;
    };
    const Case cases[] = {
        {{-0.05f, 0.0f}, 3, true},  {{-0.15f, 0.0f}, 3, true},
        {{-0.18f, 0.03f}, 3, true}, {{-0.12f, 0.0f, 0.52f, 0.48f}, 4, true},
        {{-0.3f, 0.0f}, 3, false},  {{-0.28f, 0.0f}, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "k1 " << c.lens.k1 << " k2 " << c.lens.k2 << ", " << c.lines << " lines");
        // Structures that end where the image shows them near its edges: a pincushion lens's ideal picture
        // is smaller than the image.
        CaKernelInput input = distortionInput(Lens{}, c.lines);
        for (uint32_t i = 0; i < c.lines; ++i) {
            CaPolyline& line = input.polylines.lines[i];
            line = imagedLine(c.lens, rectify(c.lens, line.points[0]),
                              rectify(c.lens, line.points[line.pointCount - 1]), line.pointCount,
                              line.elementId);
        }
        const CaKernelResult result = solved(input);
        CaEvaluation* evaluation = CaEvaluation::create(utils::defaultHeap());
        CaKernel::checkDistortion(result, evaluation);
        if (c.fitted) {
            EXPECT_NE(result.flags & kCaFlagDistortion, 0u);
            EXPECT_NEAR(result.k1, c.lens.k1, 0.02f);
            for (uint32_t i = 0; i < c.lines; ++i) {
                EXPECT_LT(result.distortionLineAngles[i], 0.01f) << i;
            }
            EXPECT_GT(result.distortionQuality, 0.5f);
            EXPECT_EQ(CaEvaluation::getTaskCount(evaluation), 0);
        } else {
            EXPECT_EQ(result.flags & kCaFlagDistortion, 0u);
            EXPECT_EQ(CaEvaluation::getTaskCount(evaluation), 1);
            const CaTask* task = CaEvaluation::getTask(evaluation, 0);
            EXPECT_TRUE(task != nullptr && task->code == kCaTaskPincushionLens && CaTask::isBlocking(*task));
        }
        CaEvaluation::destroy(evaluation);
    }
}

TEST(CaDistortionSolver, EnteredDistortionIsTakenAsItStands) {
    CaKernelInput input = distortionInput(Lens{0.2f, 0.0f}, 4);
    input.distortion = {static_cast<uint32_t>(CaParameterMode::Entered), 0.1f, 0.02f};
    const CaKernelResult result = solved(input);
    EXPECT_EQ(result.flags, kCaFlagDistortion);
    EXPECT_EQ(result.k1, 0.1f);
    EXPECT_EQ(result.k2, 0.02f);
    EXPECT_EQ(result.distortionLineCount, 0u);
    EXPECT_EQ(result.distortionQuality, 0.0f);
}

TEST(CaDistortionSolver, NothingToFitLeavesTheFlagClear) {
    CaKernelInput input = distortionInput(Lens{0.2f, 0.0f}, 3);
    input.polylines.referenceHeight = 0;
    CaKernelResult result = solved(input);
    EXPECT_EQ(result.flags, 0u);
    EXPECT_EQ(result.distortionLineCount, 0u);
}

TEST(CaDistortionSolver, FailedFitIsNotReportedAsALens) {
    // One polyline of one point: fewer residuals than parameters, the fit cannot run.
    CaKernelInput input;
    input.polylines.referenceWidth = 640;
    input.polylines.referenceHeight = 480;
    input.polylines.lineCount = 1;
    input.polylines.lines[0].pointCount = 1;
    input.polylines.lines[0].points[0] = {0.2f, 0.2f};
    CaKernelResult result = solved(input);
    EXPECT_EQ(result.flags & (kCaFlagDistortion | kCaFlagPrincipalPoint), 0u);
    EXPECT_EQ(result.distortionLineCount, 1u);
    CaEvaluation* evaluation = CaEvaluation::create(utils::defaultHeap());
    CaKernel::checkDistortion(result, evaluation);
    ASSERT_EQ(CaEvaluation::getTaskCount(evaluation), 1);
    EXPECT_EQ(CaEvaluation::getTask(evaluation, 0)->code, kCaTaskDistortionFitFailed);
    CaEvaluation::destroy(evaluation);

    CaDistortionModel model{640, 480, 0.3f, 0.3f, 0.4f, 0.4f};
    const float point[] = {0.2f, 0.2f};
    const uint32_t one = 1;
    EXPECT_FALSE(fitLensDistortion(model, point, &one, 1, nullptr));
    EXPECT_EQ(model.k1, 0.0f);
    EXPECT_EQ(model.k2, 0.0f);
    EXPECT_EQ(model.centreX, 0.5f);
    EXPECT_EQ(model.centreY, 0.5f);

    // More points than the solver takes.
    std::vector<float> many(2 * 200);
    for (size_t i = 0; i < 200; ++i) {
        many[2 * i] = static_cast<float>(i) / 200.0f;
        many[2 * i + 1] = 0.3f;
    }
    const uint32_t count = 200;
    EXPECT_FALSE(fitLensDistortion(model, many.data(), &count, 1, nullptr));
}

TEST(CaDistortionSolver, SteepAndVerticalLinesGiveFiniteResiduals) {
    const double vertical[] = {0.3, 0.1, 0.3, 0.4, 0.3, 0.7, 0.3, 0.9};
    const double steep[] = {0.3, 0.1, 0.301, 0.4, 0.3, 0.7, 0.302, 0.9};
    const uint32_t counts[] = {4, 4};
    std::vector<double> points(vertical, vertical + 8);
    points.insert(points.end(), steep, steep + 8);
    LMDistortionSolver solver(kWidth, kHeight, points.data(), counts, 2);
    ASSERT_TRUE(solver.start(8, 2));
    const double p[] = {0.0, 0.0};
    double residuals[8];
    uint8_t valid[8];
    EXPECT_EQ(solver.calculateError(p, 2, nullptr, 8, residuals, valid), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(std::isfinite(residuals[i])) << i;
        EXPECT_EQ(valid[i], 1) << i;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(residuals[i], 0.0) << i;
        EXPECT_LT(residuals[4 + i], 1e-5) << i; // within the lines' width, measured across them
    }
    solver.close();
}

TEST(CaDistortionSolver, StraightnessOfShortAndLongLines) {
    const CaDistortionModel model{kWidth, kHeight, 0.5f, 0.5f, 0.1f, 0.0f};
    float deviation = 7;
    float angle = 7;
    const float one[] = {0.2f, 0.2f};
    EXPECT_FALSE(measureLineStraightness(model, one, 1, &deviation, &angle));
    const float same[] = {0.2f, 0.2f, 0.3f, 0.3f, 0.2f, 0.2f};
    EXPECT_FALSE(measureLineStraightness(model, same, 3, &deviation, &angle));
    std::vector<float> long_(2 * 129, 0.5f);
    EXPECT_FALSE(measureLineStraightness(model, long_.data(), 129, &deviation, &angle));
    EXPECT_EQ(deviation, 7.0f);
    EXPECT_EQ(angle, 7.0f);

    // A bent line: the angle to the point farthest off the chord, in image units.
    const float bent[] = {0.1f, 0.5f, 0.5f, 0.45f, 0.9f, 0.5f};
    const CaDistortionModel identity{kWidth, kHeight, 0.5f, 0.5f, 0, 0};
    ASSERT_TRUE(measureLineStraightness(identity, bent, 3, &deviation, &angle));
    EXPECT_NEAR(angle, std::atan2(0.05f, 0.4f), 1e-5f);
    EXPECT_NEAR(deviation, 1.0f - std::cos(angle), 1e-5f);
}

} // namespace
