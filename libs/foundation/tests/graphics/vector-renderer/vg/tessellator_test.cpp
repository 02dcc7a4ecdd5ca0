#include "vg/tessellator.h"

#include <gtest/gtest.h>

#include <GL/glu.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

using Contour = std::vector<float>; // x, y pairs

struct Tri {
    double ax, ay, bx, by, cx, cy;
};

// Winding number of (px, py) against the contours, y up, counter-clockwise positive.
int windingNumber(const std::vector<Contour>& contours, double px, double py) {
    int w = 0;
    for (const Contour& c : contours) {
        const std::size_t n = c.size() / 2;
        for (std::size_t i = 0; i < n; ++i) {
            const double ax = c[i * 2], ay = c[i * 2 + 1];
            const double bx = c[(i + 1) % n * 2], by = c[(i + 1) % n * 2 + 1];
            const double cross = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
            if (ay <= py && by > py && cross > 0) {
                ++w;
            } else if (by <= py && ay > py && cross < 0) {
                --w;
            }
        }
    }
    return w;
}

double signedArea(const std::vector<Contour>& contours) {
    double a = 0;
    for (const Contour& c : contours) {
        const std::size_t n = c.size() / 2;
        for (std::size_t i = 0; i < n; ++i) {
            a += static_cast<double>(c[i * 2]) * c[(i + 1) % n * 2 + 1] -
                 static_cast<double>(c[(i + 1) % n * 2]) * c[i * 2 + 1];
        }
    }
    return a * 0.5;
}

bool ruleSelects(vg::WindingRule rule, int w) {
    switch (rule) {
    case vg::WindingRule::Odd:
        return (w & 1) != 0;
    case vg::WindingRule::NonZero:
        return w != 0;
    case vg::WindingRule::Positive:
        return w > 0;
    case vg::WindingRule::Negative:
        return w < 0;
    case vg::WindingRule::AbsGeqTwo:
        return std::abs(w) >= 2;
    }
    return false;
}

double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// 1 inside, 0 outside, -1 within eps of the triangle's outline (not decided).
int inTriangle(const Tri& t, double px, double py, double eps) {
    const double area = (t.bx - t.ax) * (t.cy - t.ay) - (t.cx - t.ax) * (t.by - t.ay);
    if (std::fabs(area) < 1e-12) {
        return 0;
    }
    const double s = area > 0 ? 1 : -1;
    const double e[3] = {s * ((t.bx - t.ax) * (py - t.ay) - (px - t.ax) * (t.by - t.ay)) /
                             std::hypot(t.bx - t.ax, t.by - t.ay),
                         s * ((t.cx - t.bx) * (py - t.by) - (px - t.bx) * (t.cy - t.by)) /
                             std::hypot(t.cx - t.bx, t.cy - t.by),
                         s * ((t.ax - t.cx) * (py - t.cy) - (px - t.cx) * (t.ay - t.cy)) /
                             std::hypot(t.ax - t.cx, t.ay - t.cy)};
    const double m = std::min({e[0], e[1], e[2]});
    if (m > eps) {
        return 1;
    }
    return m < -eps ? 0 : -1;
}

std::vector<Tri> tessellate(const std::vector<Contour>& contours, vg::WindingRule rule, bool* ok = nullptr) {
    vg::Tessellator* tess = vg::Tessellator::create(nullptr);
    for (const Contour& c : contours) {
        tess->addContour(2, c.data(), 8, static_cast<int>(c.size() / 2));
    }
    std::vector<Tri> tris;
    const bool done = tess->tessellate(rule, vg::ElementType::Polygons, 3, 2, nullptr);
    if (ok != nullptr) {
        *ok = done;
    }
    if (done) {
        const float* v = tess->getVertices();
        const std::uint16_t* e = tess->getElements();
        for (int i = 0; i < tess->getElementCount(); ++i) {
            const std::uint16_t a = e[i * 3], b = e[i * 3 + 1], c = e[i * 3 + 2];
            EXPECT_LT(std::max({a, b, c}), tess->getVertexCount());
            tris.push_back({v[a * 2], v[a * 2 + 1], v[b * 2], v[b * 2 + 1], v[c * 2], v[c * 2 + 1]});
        }
    }
    vg::Tessellator::destroy(tess);
    return tris;
}

// GLU's tessellator on the same input, as an independent reference.
struct GluResult {
    std::vector<double> pts;
    std::vector<Tri> tris;
    std::vector<std::vector<GLdouble>> owned;
};

void gluVertex(void* data, void* user) {
    auto* r = static_cast<GluResult*>(user);
    const auto* p = static_cast<const GLdouble*>(data);
    r->pts.push_back(p[0]);
    r->pts.push_back(p[1]);
    if (r->pts.size() == 6) {
        r->tris.push_back({r->pts[0], r->pts[1], r->pts[2], r->pts[3], r->pts[4], r->pts[5]});
        r->pts.clear();
    }
}
void gluEdgeFlag(GLboolean, void*) {}
void gluCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* user) {
    auto* r = static_cast<GluResult*>(user);
    r->owned.push_back({coords[0], coords[1], coords[2]});
    *out = r->owned.back().data();
}

// GLU takes every callback as a function without parameters.
template<class F>
_GLUfuncptr asGluCallback(F f) {
    return reinterpret_cast<_GLUfuncptr>(reinterpret_cast<void*>(f));
}

std::vector<Tri> gluTessellate(const std::vector<Contour>& contours, vg::WindingRule rule) {
    static const GLenum rules[] = {GLU_TESS_WINDING_ODD, GLU_TESS_WINDING_NONZERO, GLU_TESS_WINDING_POSITIVE,
                                   GLU_TESS_WINDING_NEGATIVE, GLU_TESS_WINDING_ABS_GEQ_TWO};
    GluResult r;
    r.owned.reserve(1 << 20);
    std::vector<std::vector<GLdouble>> input;
    GLUtesselator* t = gluNewTess();
    gluTessCallback(t, GLU_TESS_VERTEX_DATA, asGluCallback(gluVertex));
    gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, asGluCallback(gluEdgeFlag));
    gluTessCallback(t, GLU_TESS_COMBINE_DATA, asGluCallback(gluCombine));
    gluTessProperty(t, GLU_TESS_WINDING_RULE, rules[static_cast<int>(rule)]);
    gluTessNormal(t, 0, 0, 0);
    for (const Contour& c : contours) {
        for (std::size_t i = 0; i < c.size() / 2; ++i) {
            input.push_back({c[i * 2], c[i * 2 + 1], 0});
        }
    }
    gluTessBeginPolygon(t, &r);
    std::size_t k = 0;
    for (const Contour& c : contours) {
        gluTessBeginContour(t);
        for (std::size_t i = 0; i < c.size() / 2; ++i, ++k) {
            gluTessVertex(t, input[k].data(), input[k].data());
        }
        gluTessEndContour(t);
    }
    gluTessEndPolygon(t);
    gluDeleteTess(t);
    return r.tris;
}

struct Coverage {
    int checked = 0;
    int wrong = 0;
    int gluDisagrees = 0;
};

// Samples the contours' bounding box: each decided point must lie in exactly one triangle when the rule
// selects it and in none otherwise. Points near any outline are skipped, where rounding may go either way.
Coverage sample(const std::vector<Contour>& contours, vg::WindingRule rule, const std::vector<Tri>& tris,
                const std::vector<Tri>* reference, std::mt19937& rng, int samples) {
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const Contour& c : contours) {
        for (std::size_t i = 0; i < c.size(); i += 2) {
            minX = std::min(minX, c[i]);
            maxX = std::max(maxX, c[i]);
            minY = std::min(minY, c[i + 1]);
            maxY = std::max(maxY, c[i + 1]);
        }
    }
    const double eps = 1e-4 * std::max({1.0, double(maxX - minX), double(maxY - minY)});
    const bool flip = signedArea(contours) < 0;
    std::uniform_real_distribution<double> ux(minX, maxX), uy(minY, maxY);
    Coverage cov;
    for (int i = 0; i < samples; ++i) {
        const double px = ux(rng), py = uy(rng);
        bool nearEdge = false;
        for (const Contour& c : contours) {
            const std::size_t n = c.size() / 2;
            for (std::size_t k = 0; k < n && !nearEdge; ++k) {
                nearEdge = distanceToSegment(px, py, c[k * 2], c[k * 2 + 1], c[(k + 1) % n * 2],
                                             c[(k + 1) % n * 2 + 1]) < eps;
            }
        }
        auto count = [&](const std::vector<Tri>& ts, bool& undecided) {
            int hits = 0;
            for (const Tri& t : ts) {
                const int in = inTriangle(t, px, py, eps * 0.01);
                undecided |= in < 0;
                hits += in > 0;
            }
            return hits;
        };
        bool undecided = nearEdge;
        const int hits = count(tris, undecided);
        if (undecided) {
            continue;
        }
        const int w = windingNumber(contours, px, py) * (flip ? -1 : 1);
        const int expected = ruleSelects(rule, w) ? 1 : 0;
        ++cov.checked;
        cov.wrong += hits != expected;
        if (reference != nullptr) {
            bool refUndecided = false;
            const int refHits = count(*reference, refUndecided);
            cov.gluDisagrees += !refUndecided && (refHits > 0) != (hits > 0);
        }
    }
    return cov;
}

Contour randomPolygon(std::mt19937& rng, int n, float scale) {
    std::uniform_real_distribution<float> u(-scale, scale);
    Contour c;
    for (int i = 0; i < n; ++i) {
        c.push_back(u(rng));
        c.push_back(u(rng));
    }
    return c;
}

TEST(VgTessellator, SquareInEitherDirection) {
    const Contour ccw = {0, 0, 10, 0, 10, 10, 0, 10};
    const Contour cw = {0, 0, 0, 10, 10, 10, 10, 0};
    for (const Contour& c : {ccw, cw}) {
        vg::Tessellator* tess = vg::Tessellator::create(nullptr);
        tess->addContour(2, c.data(), 8, 4);
        ASSERT_TRUE(tess->tessellate(vg::WindingRule::Positive, vg::ElementType::Polygons, 3, 2, nullptr));
        EXPECT_EQ(tess->getVertexCount(), 4);
        EXPECT_EQ(tess->getElementCount(), 2);
        for (int i = 0; i < 4; ++i) {
            const int o = tess->getVertexMap()[i];
            ASSERT_GE(o, 0);
            EXPECT_EQ(tess->getVertices()[o * 2], c[i * 2]);
            EXPECT_EQ(tess->getVertices()[o * 2 + 1], c[i * 2 + 1]);
            EXPECT_EQ(tess->getVertexIndices()[o], i);
        }
        vg::Tessellator::destroy(tess);
    }
}

TEST(VgTessellator, EmptyInputFailsAndCollinearInputSucceedsEmpty) {
    vg::Tessellator* tess = vg::Tessellator::create(nullptr);
    EXPECT_FALSE(tess->tessellate(vg::WindingRule::Odd, vg::ElementType::Polygons, 3, 2, nullptr));
    const float line[] = {0, 0, 1, 1, 2, 2, 3, 3};
    tess->addContour(2, line, 8, 4);
    ASSERT_TRUE(tess->tessellate(vg::WindingRule::Odd, vg::ElementType::Polygons, 3, 2, nullptr));
    EXPECT_EQ(tess->getElementCount(), 0);
    vg::Tessellator::destroy(tess);
}

TEST(VgTessellator, FigureEightFillsOnlyThePositiveLobe) {
    // The edges cross at (10, 10): a large lobe on the left wound counter-clockwise, a small one on the
    // right wound clockwise.
    const std::vector<Contour> eight = {{0, 0, 12, 12, 12, 8, 0, 20}};
    std::mt19937 rng(7);
    const auto tris = tessellate(eight, vg::WindingRule::Positive);
    const Coverage cov = sample(eight, vg::WindingRule::Positive, tris, nullptr, rng, 3000);
    EXPECT_EQ(cov.wrong, 0);
    for (const Tri& t : tris) {
        EXPECT_LE(std::max({t.ax, t.bx, t.cx}), 10.0 + 1e-4);
    }
}

// The property that matters: for every winding rule the triangles cover exactly the points the rule
// selects, each once. Random polygons intersect themselves many times.
TEST(VgTessellator, CoversExactlyWhatTheWindingRuleSelects) {
    std::mt19937 rng(1234);
    const vg::WindingRule rules[] = {vg::WindingRule::Odd, vg::WindingRule::NonZero,
                                     vg::WindingRule::Positive, vg::WindingRule::Negative,
                                     vg::WindingRule::AbsGeqTwo};
    for (int round = 0; round < 12; ++round) {
        std::vector<Contour> contours = {randomPolygon(rng, 5 + round * 2, 100.0f)};
        if (round % 3 == 0) {
            contours.push_back(randomPolygon(rng, 6, 60.0f));
        }
        if (round % 4 == 1) { // duplicate and collinear points
            Contour& c = contours[0];
            c.insert(c.begin() + 2, c.begin(), c.begin() + 2);
            c.push_back((c[0] + c[2]) * 0.5f);
            c.push_back((c[1] + c[3]) * 0.5f);
        }
        for (vg::WindingRule rule : rules) {
            const auto tris = tessellate(contours, rule);
            const auto ref = gluTessellate(contours, rule);
            const Coverage cov = sample(contours, rule, tris, &ref, rng, 400);
            EXPECT_EQ(cov.wrong, 0) << "round " << round << " rule " << static_cast<int>(rule);
            EXPECT_EQ(cov.gluDisagrees, 0) << "round " << round << " rule " << static_cast<int>(rule);
            EXPECT_GT(cov.checked, 300);
        }
    }
}

TEST(VgTessellator, HugeAndTinyCoordinates) {
    std::mt19937 rng(99);
    for (float scale : {1e-3f, 1e6f}) {
        const std::vector<Contour> contours = {randomPolygon(rng, 9, scale)};
        const auto tris = tessellate(contours, vg::WindingRule::NonZero);
        const Coverage cov = sample(contours, vg::WindingRule::NonZero, tris, nullptr, rng, 500);
        EXPECT_EQ(cov.wrong, 0) << scale;
    }
}

TEST(VgTessellator, NotANumberFails) {
    bool ok = true;
    tessellate({{0, 0, NAN, 1, 1, 1}}, vg::WindingRule::Odd, &ok);
    EXPECT_FALSE(ok);
}

const vg::WindingRule kAllRules[] = {vg::WindingRule::Odd, vg::WindingRule::NonZero,
                                     vg::WindingRule::Positive, vg::WindingRule::Negative,
                                     vg::WindingRule::AbsGeqTwo};

// Shapes with crossings, holes, touching and collinear points: the table the extreme values go through.
const std::vector<std::vector<Contour>>& shapeTable() {
    static const std::vector<std::vector<Contour>> shapes = {
        {{0, 0, 10, 0, 5, 8}},
        {{0, 0, 10, 0, 10, 10, 0, 10}},
        {{0, 0, 12, 12, 12, 8, 0, 20}},
        {{5, 0, 6, 4, 10, 4, 7, 6, 8, 10, 5, 7, 2, 10, 3, 6, 0, 4, 4, 4}},
        {{0, 0, 10, 0, 10, 10, 0, 10}, {3, 3, 3, 7, 7, 7, 7, 3}},
        {{0, 0, 10, 0, 10, 10, 5, 0, 0, 10}},
        {{0, 0, 4, 0, 8, 0, 8, 8, 4, 0, 0, 8}},
    };
    return shapes;
}

std::vector<Contour> scaled(const std::vector<Contour>& contours, float factor) {
    std::vector<Contour> out = contours;
    for (Contour& c : out) {
        for (float& v : c) {
            v *= factor;
        }
    }
    return out;
}

// Every element of a successful tessellation names an output vertex.
void expectIndicesInRange(const std::vector<Contour>& contours, vg::WindingRule rule, vg::ElementType type,
                          bool* ok) {
    vg::Tessellator* tess = vg::Tessellator::create(nullptr);
    for (const Contour& c : contours) {
        tess->addContour(2, c.data(), 8, static_cast<int>(c.size() / 2));
    }
    *ok = tess->tessellate(rule, type, 3, 2, nullptr);
    if (*ok && type != vg::ElementType::BoundaryContours) {
        const int stride = type == vg::ElementType::ConnectedPolygons ? 6 : 3;
        for (int i = 0; i < tess->getElementCount(); ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_LT(tess->getElements()[i * stride + k], tess->getVertexCount());
            }
        }
    }
    vg::Tessellator::destroy(tess);
}

// A value that is not finite at any coordinate of any shape fails the tessellation under every rule; a
// subnormal, a signed zero or a tiny value there is taken and gives valid elements. Either way nothing
// crashes.
TEST(VgTessellator, ExtremeValueAtEveryCoordinateOfEveryShape) {
    struct Case {
        const char* name;
        float value;
        bool refused;
    };
    const Case cases[] = {
        {"nan", std::numeric_limits<float>::quiet_NaN(), true},
        {"+inf", std::numeric_limits<float>::infinity(), true},
        {"-inf", -std::numeric_limits<float>::infinity(), true},
        {"max", std::numeric_limits<float>::max(), true},
        {"smallest subnormal", std::numeric_limits<float>::denorm_min(), false},
        {"negative subnormal", -1e-40f, false},
        {"smallest normal", std::numeric_limits<float>::min(), false},
        {"-0", -0.0f, false},
        {"1e-23", 1e-23f, false},
    };
    const auto& shapes = shapeTable();
    for (std::size_t shape = 0; shape < shapes.size(); ++shape) {
        // At unit scale and shrunk to around 1e-23, where products of coordinate differences are subnormal.
        for (const float factor : {1.0f, 1e-23f}) {
            const std::vector<Contour> base = scaled(shapes[shape], factor);
            for (std::size_t contour = 0; contour < base.size(); ++contour) {
                for (std::size_t pos = 0; pos < base[contour].size(); ++pos) {
                    for (const Case& c : cases) {
                        std::vector<Contour> input = base;
                        input[contour][pos] = c.value;
                        for (vg::WindingRule rule : kAllRules) {
                            bool ok = false;
                            expectIndicesInRange(input, rule, vg::ElementType::Polygons, &ok);
                            EXPECT_EQ(ok, !c.refused) << "shape " << shape << " x" << factor << " contour "
                                                      << contour << " coordinate " << pos << " " << c.name;
                        }
                    }
                }
            }
        }
    }
}

// Shrinking a drawing changes nothing but its size: each shape and random self-crossing polygons, scaled by
// powers of two down to the subnormal range, give the triangles of the unscaled input (compared at unit
// scale by coverage) under every rule.
TEST(VgTessellator, TinyScalesFillLikeUnitScale) {
    std::mt19937 rng(77);
    std::vector<std::vector<Contour>> inputs = shapeTable();
    for (int round = 0; round < 6; ++round) {
        inputs.push_back({randomPolygon(rng, 7 + round * 3, 100.0f)});
    }

    for (const int exponent : {-76, -100, -128, -135}) {
        const float factor = std::ldexp(1.0f, exponent);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            // Shrunk, then grown back exactly: the reference keeps only what the tiny floats can hold.
            const std::vector<Contour> tiny = scaled(inputs[i], factor);
            const std::vector<Contour> back = scaled(tiny, 1.0f / factor);
            for (vg::WindingRule rule : kAllRules) {
                bool ok = false;
                std::vector<Tri> tris = tessellate(tiny, rule, &ok);
                ASSERT_TRUE(ok) << "input " << i << " 2^" << exponent;
                const double grow = 1.0 / static_cast<double>(factor);
                for (Tri& t : tris) {
                    for (double* v : {&t.ax, &t.ay, &t.bx, &t.by, &t.cx, &t.cy}) {
                        *v *= grow;
                    }
                }
                const Coverage cov = sample(back, rule, tris, nullptr, rng, 200);
                EXPECT_EQ(cov.wrong, 0)
                    << "input " << i << " 2^" << exponent << " rule " << static_cast<int>(rule);
            }
        }
    }
}

// Self-crossing polygons drawn around 1e-23 (a drawing under a near-zero scale): the products of their
// coordinate differences are subnormal floats, which once broke the sweep's dictionary and crashed it. They
// fill like the same polygons at unit scale under every rule.
TEST(VgTessellator, FillsAround1e23UnderEveryRule) {
    constexpr float kTiny = 1e-23f;
    constexpr double kGrow = 1e23;
    for (unsigned seed = 0; seed < 40; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        Contour tiny;
        Contour back;
        for (unsigned i = 0; i < 2 * (3 + seed % 20); ++i) {
            tiny.push_back(unit(rng) * kTiny);
            back.push_back(static_cast<float>(tiny.back() * kGrow));
        }
        for (vg::WindingRule rule : kAllRules) {
            bool ok = false;
            std::vector<Tri> tris = tessellate({tiny}, rule, &ok);
            ASSERT_TRUE(ok) << "seed " << seed;
            for (Tri& t : tris) {
                for (double* v : {&t.ax, &t.ay, &t.bx, &t.by, &t.cx, &t.cy}) {
                    *v *= kGrow;
                }
            }
            EXPECT_EQ(sample({back}, rule, tris, nullptr, rng, 200).wrong, 0)
                << "seed " << seed << " rule " << static_cast<int>(rule);
        }
    }
}

// Random polygons with coordinates from every range at once (subnormal, tiny, unit, huge within the limit)
// and every output kind: nothing crashes and the elements stay in range.
TEST(VgTessellator, MixedMagnitudesNeverBreakTheSweep) {
    std::mt19937 rng(2024);
    const float magnitudes[] = {1e-44f, 1e-40f, 1e-30f, 1e-23f, 1e-7f, 1.0f, 1e7f, 1e14f};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(magnitudes)) - 1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 300; ++round) {
        Contour c;
        const int n = 3 + round % 9;
        for (int i = 0; i < 2 * n; ++i) {
            c.push_back(unit(rng) * magnitudes[pick(rng)]);
        }
        for (vg::WindingRule rule : kAllRules) {
            for (const auto type : {vg::ElementType::Polygons, vg::ElementType::ConnectedPolygons,
                                    vg::ElementType::BoundaryContours}) {
                bool ok = false;
                expectIndicesInRange({c}, rule, type, &ok);
                EXPECT_TRUE(ok) << "round " << round;
            }
        }
    }
}

TEST(VgTessellator, FigureEightCreatesOneVertexAtTheCrossing) {
    const Contour eight = {0, 0, 12, 12, 12, 8, 0, 20};
    vg::Tessellator* tess = vg::Tessellator::create(nullptr);
    tess->addContour(2, eight.data(), 8, 4);
    ASSERT_TRUE(tess->tessellate(vg::WindingRule::Positive, vg::ElementType::Polygons, 3, 2, nullptr));
    int created = 0;
    for (int i = 0; i < tess->getVertexCount(); ++i) {
        if (tess->getVertexIndices()[i] == vg::kTessUndef) {
            ++created;
            EXPECT_NEAR(tess->getVertices()[i * 2], 10.0f, 1e-4f);
            EXPECT_NEAR(tess->getVertices()[i * 2 + 1], 10.0f, 1e-4f);
        }
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(tess->getElementCount(), 1); // the left lobe is one triangle
    vg::Tessellator::destroy(tess);
}

// A point repeated at the same place is merged: only one of the two keeps an output vertex.
TEST(VgTessellator, DuplicatePointsMapToOneOutputVertex) {
    const Contour c = {0, 0, 10, 0, 10, 0, 10, 10, 0, 10};
    vg::Tessellator* tess = vg::Tessellator::create(nullptr);
    tess->addContour(2, c.data(), 8, 5);
    ASSERT_TRUE(tess->tessellate(vg::WindingRule::NonZero, vg::ElementType::Polygons, 3, 2, nullptr));
    EXPECT_EQ(tess->getVertexCount(), 4);
    EXPECT_EQ(tess->getElementCount(), 2);
    const std::int32_t* map = tess->getVertexMap();
    EXPECT_TRUE((map[1] < 0) != (map[2] < 0)) << map[1] << " " << map[2];
    for (int i : {0, 3, 4}) {
        EXPECT_GE(map[i], 0);
    }
    vg::Tessellator::destroy(tess);
}

TEST(VgTessellator, MoreThanSixteenBitInputFails) {
    std::vector<float> ring;
    const int n = 70000;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        ring.push_back(float(std::cos(a) * 1000));
        ring.push_back(float(std::sin(a) * 1000));
    }
    vg::Tessellator* tess = vg::Tessellator::create(nullptr);
    tess->addContour(2, ring.data(), 8, n);
    EXPECT_FALSE(tess->tessellate(vg::WindingRule::NonZero, vg::ElementType::Polygons, 3, 2, nullptr));
    vg::Tessellator::destroy(tess);
}

// A plane that is not z = 0: the normal is found from the points and z comes out with the vertices.
TEST(VgTessellator, TiltedPlaneKeepsThirdCoordinate) {
    const float square[] = {0, 0, 0, 10, 0, 10, 10, 10, 10, 0, 10, 0}; // z = x
    vg::Tessellator* tess = vg::Tessellator::create(nullptr);
    tess->addContour(3, square, 12, 4);
    ASSERT_TRUE(tess->tessellate(vg::WindingRule::Positive, vg::ElementType::Polygons, 3, 3, nullptr));
    EXPECT_EQ(tess->getElementCount(), 2);
    for (int i = 0; i < tess->getVertexCount(); ++i) {
        EXPECT_EQ(tess->getVertices()[i * 3 + 2], tess->getVertices()[i * 3]);
    }
    vg::Tessellator::destroy(tess);
}

// A square with a square hole and a notch, under each output kind.
const std::vector<Contour>& ringWithNotch() {
    static const std::vector<Contour> c = {{0, 0, 20, 0, 20, 20, 12, 20, 10, 14, 8, 20, 0, 20},
                                           {5, 5, 5, 10, 15, 10, 15, 5}};
    return c;
}
constexpr double kRingWithNotchArea = 400 - 12 - 50;

double polygonArea(const float* v, const std::uint16_t* idx, int n) {
    double a = 0;
    for (int i = 0; i < n; ++i) {
        const float* p = v + idx[i] * 2;
        const float* q = v + idx[(i + 1) % n] * 2;
        a += double(p[0]) * q[1] - double(q[0]) * p[1];
    }
    return a * 0.5;
}

int usedSlots(const std::uint16_t* poly, int polySize) {
    int n = 0;
    while (n < polySize && poly[n] != vg::kTessUndef) {
        ++n;
    }
    return n;
}

TEST(VgTessellator, ConvexPolygonsOfUpToNVertices) {
    for (int polySize : {3, 4, 6, 12}) {
        vg::Tessellator* tess = vg::Tessellator::create(nullptr);
        for (const Contour& c : ringWithNotch()) {
            tess->addContour(2, c.data(), 8, int(c.size() / 2));
        }
        ASSERT_TRUE(tess->tessellate(vg::WindingRule::Odd, vg::ElementType::Polygons, polySize, 2, nullptr));
        double area = 0;
        std::vector<Tri> fan;
        for (int e = 0; e < tess->getElementCount(); ++e) {
            const std::uint16_t* poly = tess->getElements() + e * polySize;
            const int n = usedSlots(poly, polySize);
            ASSERT_GE(n, 3);
            const double a = polygonArea(tess->getVertices(), poly, n);
            EXPECT_GT(a, 0) << "counter-clockwise";
            area += a;
            const float* v = tess->getVertices();
            for (int k = 1; k + 1 < n; ++k) {
                // Convex: every turn is to the left.
                const std::uint16_t tri[3] = {poly[k - 1], poly[k], poly[k + 1]};
                EXPECT_GE(polygonArea(v, tri, 3), -1e-4);
                fan.push_back({v[poly[0] * 2], v[poly[0] * 2 + 1], v[poly[k] * 2], v[poly[k] * 2 + 1],
                               v[poly[k + 1] * 2], v[poly[k + 1] * 2 + 1]});
            }
        }
        EXPECT_NEAR(area, kRingWithNotchArea, 1e-3) << polySize;
        std::mt19937 rng(polySize);
        EXPECT_EQ(sample(ringWithNotch(), vg::WindingRule::Odd, fan, nullptr, rng, 500).wrong, 0) << polySize;
        vg::Tessellator::destroy(tess);
    }
}

TEST(VgTessellator, ConnectedPolygonsNameEachOtherAcrossSharedEdges) {
    vg::Tessellator* tess = vg::Tessellator::create(nullptr);
    for (const Contour& c : ringWithNotch()) {
        tess->addContour(2, c.data(), 8, int(c.size() / 2));
    }
    ASSERT_TRUE(tess->tessellate(vg::WindingRule::Odd, vg::ElementType::ConnectedPolygons, 3, 2, nullptr));
    const int count = tess->getElementCount();
    const std::uint16_t* el = tess->getElements();
    int shared = 0;
    for (int f = 0; f < count; ++f) {
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t g = el[f * 6 + 3 + k];
            if (g == vg::kTessUndef) {
                continue;
            }
            ASSERT_LT(g, count);
            ++shared;
            // The edge from vertex k to k + 1 of f runs the other way in g, which names f back.
            const std::uint16_t a = el[f * 6 + k], b = el[f * 6 + (k + 1) % 3];
            bool back = false;
            for (int j = 0; j < 3; ++j) {
                back |= el[g * 6 + j] == b && el[g * 6 + (j + 1) % 3] == a && el[g * 6 + 3 + j] == f;
            }
            EXPECT_TRUE(back) << f << " " << g;
        }
    }
    // A triangulated region with one hole: every interior edge is counted from both sides.
    EXPECT_EQ(shared % 2, 0);
    EXPECT_GT(shared, 0);
    vg::Tessellator::destroy(tess);
}

TEST(VgTessellator, BoundaryContoursOutlineTheInsideRegion) {
    struct Case {
        vg::WindingRule rule;
        std::vector<Contour> contours;
        int expectedContours;
        double expectedArea;
    };
    const Case cases[] = {
        {vg::WindingRule::Odd, ringWithNotch(), 2, kRingWithNotchArea},
        // Two overlapping squares under NonZero: one outline around both.
        {vg::WindingRule::NonZero, {{0, 0, 10, 0, 10, 10, 0, 10}, {5, 5, 15, 5, 15, 15, 5, 15}}, 1, 175},
        // The same under AbsGeqTwo: only the overlap.
        {vg::WindingRule::AbsGeqTwo, {{0, 0, 10, 0, 10, 10, 0, 10}, {5, 5, 15, 5, 15, 15, 5, 15}}, 1, 25},
    };
    for (const Case& c : cases) {
        vg::Tessellator* tess = vg::Tessellator::create(nullptr);
        for (const Contour& k : c.contours) {
            tess->addContour(2, k.data(), 8, int(k.size() / 2));
        }
        ASSERT_TRUE(tess->tessellate(c.rule, vg::ElementType::BoundaryContours, 3, 2, nullptr));
        EXPECT_EQ(tess->getElementCount(), c.expectedContours);
        double area = 0;
        int total = 0;
        for (int e = 0; e < tess->getElementCount(); ++e) {
            const std::uint16_t first = tess->getElements()[e * 2];
            const std::uint16_t n = tess->getElements()[e * 2 + 1];
            EXPECT_EQ(first, total);
            total += n;
            std::vector<std::uint16_t> idx(n);
            for (int k = 0; k < n; ++k) {
                idx[k] = std::uint16_t(first + k);
            }
            area += polygonArea(tess->getVertices(), idx.data(), n);
        }
        EXPECT_EQ(total, tess->getVertexCount());
        EXPECT_NEAR(area, c.expectedArea, 1e-3) << static_cast<int>(c.rule);
        vg::Tessellator::destroy(tess);
    }
}

// A fixed arena without room fails cleanly instead of overrunning it.
TEST(VgTessellator, ExhaustedArenaFails) {
    struct Arena {
        unsigned char bytes[4096];
        unsigned used = 0;
    } arena;
    vg::TessAlloc table;
    table.memalloc = [](void* user, unsigned size) -> void* {
        auto* a = static_cast<Arena*>(user);
        const unsigned offset = (a->used + 15u) & ~15u;
        if (offset + size > sizeof a->bytes) {
            return nullptr;
        }
        a->used = offset + size;
        return a->bytes + offset;
    };
    table.memfree = [](void*, void*) {};
    table.userData = &arena;
    vg::Tessellator* tess = vg::Tessellator::create(&table);
    ASSERT_NE(tess, nullptr);
    std::mt19937 rng(5);
    const Contour big = randomPolygon(rng, 200, 10.0f);
    tess->addContour(2, big.data(), 8, 200);
    EXPECT_FALSE(tess->tessellate(vg::WindingRule::Odd, vg::ElementType::Polygons, 3, 2, nullptr));
}

} // namespace

// Beyond about 1e19 the sweep's products of coordinate differences overflow: such input is refused, at any
// winding rule, instead of breaking the sweep. Just below the bound the fill is still exact.
TEST(VgTessellator, CoordinatesBeyondTheSweepsRangeFail) {
    std::mt19937 rng(5);
    for (float scale : {1e20f, 1e34f, 3e38f}) {
        for (int round = 0; round < 40; ++round) {
            const std::vector<Contour> contours = {randomPolygon(rng, 5 + round % 12, scale)};
            for (int rule = 0; rule < 5; ++rule) {
                bool ok = true;
                tessellate(contours, vg::WindingRule(rule), &ok);
                EXPECT_FALSE(ok) << scale << " round " << round;
            }
        }
    }
    const std::vector<Contour> edge = {randomPolygon(rng, 11, vg::kTessMaxCoordinate)};
    const auto tris = tessellate(edge, vg::WindingRule::NonZero);
    EXPECT_EQ(sample(edge, vg::WindingRule::NonZero, tris, nullptr, rng, 500).wrong, 0);
}
