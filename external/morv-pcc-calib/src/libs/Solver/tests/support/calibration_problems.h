#pragma once
// Calibration-shaped least-squares problems shared by the solver tests and the benchmarks: a lens-distortion
// fit to four polylines, and the ground-plane fit's residuals computed from the library's public parts.

#include "Solver/CalibEstimator.h"
#include "support/scene.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace MOGCC {

struct LsProblem {
    const char* name;
    int m;
    int n;
    std::function<void(const double*, double*)> residuals;
    std::vector<double> start;
};

inline constexpr double kPolylineK1 = -0.18;
inline constexpr double kPolylineK2 = 0.04;
inline constexpr int kPolylinePoints = 10;

// The two-term radial model about the image centre, from distorted to ideal coordinates.
inline SPoint2d polylineUndistort(const SPoint2d& p, double k1, double k2) {
    const double dx = p.x - 0.5;
    const double dy = p.y - 0.5;
    const double r2 = dx * dx + dy * dy;
    const double s = 1.0 + k1 * r2 + k2 * r2 * r2;
    return SPoint2d{0.5 + dx * s, 0.5 + dy * s};
}

// Four straight lines seen through the distortion (k1, k2) = (-0.18, 0.04).
inline std::vector<std::vector<SPoint2d>> distortedPolylines() {
    const SPoint2d ends[4][2] = {{{0.05, 0.1}, {0.95, 0.2}},
                                 {{0.1, 0.9}, {0.9, 0.75}},
                                 {{0.08, 0.05}, {0.2, 0.95}},
                                 {{0.85, 0.1}, {0.93, 0.9}}};
    std::vector<std::vector<SPoint2d>> lines;
    for (const auto& end : ends) {
        std::vector<SPoint2d> line;
        for (int i = 0; i < kPolylinePoints; ++i) {
            const double t = static_cast<double>(i) / (kPolylinePoints - 1);
            const SPoint2d ideal{end[0].x + t * (end[1].x - end[0].x), end[0].y + t * (end[1].y - end[0].y)};
            // The distorted point whose undistortion is the ideal one, by fixed-point iteration.
            SPoint2d d = ideal;
            for (int k = 0; k < 100; ++k) {
                const SPoint2d u = polylineUndistort(d, kPolylineK1, kPolylineK2);
                d.x += ideal.x - u.x;
                d.y += ideal.y - u.y;
            }
            line.push_back(d);
        }
        lines.push_back(line);
    }
    return lines;
}

// One residual per point: its distance, once undistorted, from the chord through its line's undistorted ends.
inline LsProblem polylineProblem() {
    auto lines = std::make_shared<std::vector<std::vector<SPoint2d>>>(distortedPolylines());
    auto residuals = [lines](const double* x, double* f) {
        int i = 0;
        for (const auto& line : *lines) {
            const SPoint2d a = polylineUndistort(line.front(), x[0], x[1]);
            const SPoint2d b = polylineUndistort(line.back(), x[0], x[1]);
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            for (const SPoint2d& p : line) {
                const SPoint2d u = polylineUndistort(p, x[0], x[1]);
                f[i++] = ((b.x - a.x) * (u.y - a.y) - (b.y - a.y) * (u.x - a.x)) / length;
            }
        }
    };
    return LsProblem{"4 polylines", 4 * kPolylinePoints, 2, residuals, {0.0, 0.0}};
}

// A 24-element scene with height, tilt, roll and focal length free, and its residuals as the estimator forms
// them: the mapper set to the values, one residual per element, a penalty for those that cannot be measured.
struct GroundFit {
    SCamOri truth = makeCamera(6.0, degrees(38.0), degrees(7.0), 0.9, 1.0, {kPolylineK1, kPolylineK2});
    SyntheticScene scene{truth, 3e-4};
    SCamOriApriori apriori;
    double lower[4] = {};
    double upper[4] = {};
    double initial[4] = {};

    GroundFit() {
        apriori.setDefaults(1.0);
        apriori.known = truth;
        apriori.knownSet.setAll(2);
        apriori.knownSet.height = apriori.knownSet.tilt = apriori.knownSet.roll = apriori.knownSet.focal =
            false;
        packParameters(apriori.minimum, apriori.knownSet, lower, 4);
        packParameters(apriori.maximum, apriori.knownSet, upper, 4);
        packParameters(apriori.initial, apriori.knownSet, initial, 4);
    }

    int residuals(const double* x, double* f, uint8_t* valid) const {
        SCamOri o = apriori.known;
        unpackParameters(x, 4, apriori.knownSet, o);
        CMapper mapper;
        mapper.init(0);
        const bool set = mapper.setParameters(o.intr, o.ext, SOtherParams{1.0, 0.001});
        int count = 0;
        for (int i = 0; i < scene.elements.size(); ++i) {
            valid[i] = set && scene.elements[i]->computeResidual(mapper, f[i]) ? 1 : 0;
            f[i] = valid[i] != 0 ? f[i] : 1.3407807929942595e152;
            count += valid[i];
        }
        return count;
    }

    LsProblem problemFrom(const std::vector<double>& start) const {
        return LsProblem{"24 elements", 24, 4,
                         [this](const double* p, double* f) {
                             uint8_t valid[24];
                             residuals(p, f, valid);
                         },
                         start};
    }
};

} // namespace MOGCC
