#pragma once

#include "Solver/LmSolverBase.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace MOSLV {

using Residuals = std::function<int(const double* x, double* f, uint8_t* valid)>;

// A solver over a residual function given as a callable; counts its evaluations.
class FunctionSolver final : public CLmSolverBase {
public:
    FunctionSolver(int m, int n, Residuals residuals) : residuals_(std::move(residuals)) {
        initialized_ = init(m, n);
    }
    int calculateError(const double* params, int, void*, int, double* residuals, uint8_t* valid) override {
        ++evaluations;
        return residuals_(params, residuals, valid);
    }
    void selfCheckStage1() override {}
    void selfCheckStage2() override {}
    void selfCheckStage3() override {}
    void selfCheckStage4() override {}
    void selfCheck() override {}
    bool continueFrom(const double* x, int n, double rms) override { return !onStep || onStep(x, n, rms); }

    int evaluations = 0;
    // Asked after every step; false stops the run.
    std::function<bool(const double* x, int n, double rms)> onStep;

private:
    Residuals residuals_;
};

// Marks the first m residuals valid and answers their count.
inline int allValid(uint8_t* valid, int m) {
    for (int i = 0; i < m; ++i) {
        valid[i] = 1;
    }
    return m;
}

} // namespace MOSLV
