#include "Solver/LmSolverBase.h"

#include "Solver/MessageText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace MOSLV {

namespace {

constexpr double kLmEpsilon = 2.220446049250313e-16;
constexpr double kLmDwarf = 2.2250738585072014e-308;
constexpr double kLmRdwarf = 1.4916681462400413e-154;
constexpr double kLmRgiant = 1.3407807929942596e154;
constexpr double kLmMinControl = 6.661338147750939e-15;

void lmWarn(int threshold, const char* text) {
    if (messageLevel() <= threshold) {
        CMessageText message;
        printMessage(2, message.append(text).text());
    }
}

// QR factorisation of the m x n column-major matrix a with column pivoting (Householder reflections).
void lmQrfac(int m, int n, double* a, int* ipvt, double* rdiag, double* acnorm, double* wa) {
    for (int j = 0; j < n; ++j) {
        acnorm[j] = lmEnorm(m, a + j * m);
        rdiag[j] = acnorm[j];
        wa[j] = rdiag[j];
        ipvt[j] = j;
    }
    const int minmn = std::min(m, n);
    for (int j = 0; j < minmn; ++j) {
        int kmax = j;
        for (int k = j; k < n; ++k) {
            if (rdiag[k] > rdiag[kmax]) {
                kmax = k;
            }
        }
        if (kmax != j) {
            for (int i = 0; i < m; ++i) {
                std::swap(a[i + j * m], a[i + kmax * m]);
            }
            rdiag[kmax] = rdiag[j];
            wa[kmax] = wa[j];
            std::swap(ipvt[j], ipvt[kmax]);
        }
        double ajnorm = lmEnorm(m - j, a + j + j * m);
        if (ajnorm != 0.0) {
            if (a[j + j * m] < 0.0) {
                ajnorm = -ajnorm;
            }
            for (int i = j; i < m; ++i) {
                a[i + j * m] /= ajnorm;
            }
            a[j + j * m] += 1.0;
            for (int k = j + 1; k < n; ++k) {
                double sum = 0.0;
                for (int i = j; i < m; ++i) {
                    sum += a[i + j * m] * a[i + k * m];
                }
                const double temp = sum / a[j + j * m];
                for (int i = j; i < m; ++i) {
                    a[i + k * m] -= temp * a[i + j * m];
                }
                if (rdiag[k] != 0.0) {
                    const double t = a[j + k * m] / rdiag[k];
                    rdiag[k] *= std::sqrt(std::max(0.0, 1.0 - t * t));
                    const double ratio = rdiag[k] / wa[k];
                    if (0.05 * ratio * ratio <= kLmEpsilon) {
                        rdiag[k] = lmEnorm(m - j - 1, a + j + 1 + k * m);
                        wa[k] = rdiag[k];
                    }
                }
            }
        }
        rdiag[j] = -ajnorm;
    }
}

// Solves R z = Q^T b with the diagonal D added by Givens rotations (r is n x n with leading dimension ldr).
void lmQrsolv(int n, double* r, int ldr, const int* ipvt, const double* diag, const double* qtb, double* x,
              double* sdiag, double* wa) {
    for (int j = 0; j < n; ++j) {
        for (int i = j; i < n; ++i) {
            r[i + j * ldr] = r[j + i * ldr];
        }
        x[j] = r[j + j * ldr];
        wa[j] = qtb[j];
    }
    for (int j = 0; j < n; ++j) {
        const int l = ipvt[j];
        if (diag[l] != 0.0) {
            for (int k = j; k < n; ++k) {
                sdiag[k] = 0.0;
            }
            sdiag[j] = diag[l];
            double qtbpj = 0.0;
            for (int k = j; k < n; ++k) {
                if (sdiag[k] == 0.0) {
                    continue;
                }
                double sin = 0.0;
                double cos = 0.0;
                const double rkk = r[k + k * ldr];
                if (std::fabs(rkk) < std::fabs(sdiag[k])) {
                    const double cotan = rkk / sdiag[k];
                    sin = 0.5 / std::sqrt(0.25 + 0.25 * cotan * cotan);
                    cos = sin * cotan;
                } else {
                    const double tan = sdiag[k] / rkk;
                    cos = 0.5 / std::sqrt(0.25 + 0.25 * tan * tan);
                    sin = cos * tan;
                }
                r[k + k * ldr] = cos * rkk + sin * sdiag[k];
                const double temp = cos * wa[k] + sin * qtbpj;
                qtbpj = -sin * wa[k] + cos * qtbpj;
                wa[k] = temp;
                for (int i = k + 1; i < n; ++i) {
                    const double t = cos * r[i + k * ldr] + sin * sdiag[i];
                    sdiag[i] = -sin * r[i + k * ldr] + cos * sdiag[i];
                    r[i + k * ldr] = t;
                }
            }
        }
        sdiag[j] = r[j + j * ldr];
        r[j + j * ldr] = x[j];
    }
    int nsing = n;
    for (int j = 0; j < n; ++j) {
        if (sdiag[j] == 0.0 && nsing == n) {
            nsing = j;
        }
        if (nsing < n) {
            wa[j] = 0.0;
        }
    }
    for (int j = nsing - 1; j >= 0; --j) {
        double sum = 0.0;
        for (int i = j + 1; i < nsing; ++i) {
            sum += r[i + j * ldr] * wa[i];
        }
        wa[j] = (wa[j] - sum) / sdiag[j];
    }
    for (int j = 0; j < n; ++j) {
        x[ipvt[j]] = wa[j];
    }
}

} // namespace

void lmLmpar(int n, double* r, int ldr, const int* ipvt, const double* diag, const double* qtb, double delta,
             double& par, double* x, double* sdiag, double* wa1, double* wa2, int passes) {
    int nsing = n;
    for (int j = 0; j < n; ++j) {
        wa1[j] = qtb[j];
        if (r[j + j * ldr] == 0.0 && nsing == n) {
            nsing = j;
        }
        if (nsing < n) {
            wa1[j] = 0.0;
        }
    }
    for (int j = nsing - 1; j >= 0; --j) {
        wa1[j] /= r[j + j * ldr];
        const double temp = wa1[j];
        for (int i = 0; i < j; ++i) {
            wa1[i] -= r[i + j * ldr] * temp;
        }
    }
    for (int j = 0; j < n; ++j) {
        x[ipvt[j]] = wa1[j];
    }
    for (int j = 0; j < n; ++j) {
        wa2[j] = diag[j] * x[j];
    }
    double dxnorm = lmEnorm(n, wa2);
    double fp = dxnorm - delta;
    if (fp <= 0.1 * delta) {
        par = 0.0;
        return;
    }
    double parl = 0.0;
    if (nsing >= n) {
        for (int j = 0; j < n; ++j) {
            const int l = ipvt[j];
            wa1[j] = diag[l] * (wa2[l] / dxnorm);
        }
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int i = 0; i < j; ++i) {
                sum += r[i + j * ldr] * wa1[i];
            }
            wa1[j] = (wa1[j] - sum) / r[j + j * ldr];
        }
        const double temp = lmEnorm(n, wa1);
        parl = fp / delta / temp / temp;
    }
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int i = 0; i <= j; ++i) {
            sum += r[i + j * ldr] * qtb[i];
        }
        wa1[j] = sum / diag[ipvt[j]];
    }
    const double gnorm = lmEnorm(n, wa1);
    double paru = gnorm / delta;
    if (paru == 0.0) {
        paru = kLmDwarf / std::min(delta, 0.1);
    }
    par = std::max(par, parl);
    par = std::min(par, paru);
    if (par == 0.0) {
        par = gnorm / dxnorm;
    }
    for (int iter = 0;; ++iter) {
        if (par == 0.0) {
            par = std::max(kLmDwarf, 0.001 * paru);
        }
        const double root = std::sqrt(par);
        for (int j = 0; j < n; ++j) {
            wa1[j] = root * diag[j];
        }
        lmQrsolv(n, r, ldr, ipvt, wa1, qtb, x, sdiag, wa2);
        for (int j = 0; j < n; ++j) {
            wa2[j] = diag[j] * x[j];
        }
        dxnorm = lmEnorm(n, wa2);
        const double previous = fp;
        fp = dxnorm - delta;
        if (std::fabs(fp) <= 0.1 * delta || (parl == 0.0 && fp <= previous && previous < 0.0) ||
            iter + 1 >= passes) {
            return;
        }
        for (int j = 0; j < n; ++j) {
            const int l = ipvt[j];
            wa1[j] = diag[l] * (wa2[l] / dxnorm);
        }
        for (int j = 0; j < n; ++j) {
            wa1[j] /= sdiag[j];
            const double temp = wa1[j];
            for (int i = j + 1; i < n; ++i) {
                wa1[i] -= r[i + j * ldr] * temp;
            }
        }
        const double temp = lmEnorm(n, wa1);
        const double parc = fp / delta / temp / temp;
        if (fp > 0.0) {
            parl = std::max(parl, par);
        }
        if (fp < 0.0) {
            paru = std::min(paru, par);
        }
        par = std::max(parl, par + parc);
    }
}

namespace {

thread_local SMessageSink lmThreadSink;

} // namespace

SMessageSink setThreadMessageSink(SMessageSink sink) {
    const SMessageSink previous = lmThreadSink;
    lmThreadSink = sink;
    return previous;
}

void printMessage(int kind, const char* text) {
    if (lmThreadSink.receive != nullptr) {
        lmThreadSink.receive(lmThreadSink.context, kind, text);
        return;
    }
    const char* prefix = kind == 1 ? "INFO: " : (kind == 3 ? "ERROR: " : "WARN: ");
    std::printf("%s%s\n", prefix, text);
}

double lmEnorm(int n, const double* x) {
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    double x1max = 0.0;
    double x3max = 0.0;
    const double agiant = kLmRgiant / static_cast<double>(n);
    for (int i = 0; i < n; ++i) {
        const double xabs = std::fabs(x[i]);
        if (xabs > kLmRdwarf && xabs < agiant) {
            s2 += xabs * xabs;
        } else if (xabs <= kLmRdwarf) {
            if (xabs > x3max) {
                const double r = x3max / xabs;
                s3 = 1.0 + s3 * r * r;
                x3max = xabs;
            } else if (xabs != 0.0) {
                const double r = xabs / x3max;
                s3 += r * r;
            }
        } else if (xabs > x1max) {
            const double r = x1max / xabs;
            s1 = 1.0 + s1 * r * r;
            x1max = xabs;
        } else {
            const double r = xabs / x1max;
            s1 += r * r;
        }
    }
    if (s1 != 0.0) {
        return x1max * std::sqrt(s1 + s2 / x1max / x1max);
    }
    if (s2 != 0.0) {
        return s2 >= x3max ? std::sqrt(s2 * (1.0 + x3max / s2 * (x3max * s3)))
                           : std::sqrt(x3max * (s2 / x3max + x3max * s3));
    }
    return x3max * std::sqrt(s3);
}

CLmSolverBase::~CLmSolverBase() {
    release();
}

void CLmSolverBase::release() {
    delete[] bestGrid_;
    delete[] currentGrid_;
    delete[] gridStep_;
    delete[] residuals_;
    delete[] geometricGrid_;
    bestGrid_ = currentGrid_ = gridStep_ = residuals_ = nullptr;
    geometricGrid_ = nullptr;
    control_ = nullptr;
    gridPoints_ = 0;
    allocatedM_ = allocatedN_ = 0;
}

void CLmSolverBase::close() {
    if (!initialized_) {
        return;
    }
    release();
    initialized_ = false;
}

bool CLmSolverBase::init(int m, int n) {
    if (initialized_) {
        close();
    }
    release();
    if (n <= 0 || m <= 0 || m < n) {
        return false;
    }
    bestGrid_ = new (std::nothrow) double[static_cast<size_t>(n)]();
    currentGrid_ = new (std::nothrow) double[static_cast<size_t>(n)]();
    gridStep_ = new (std::nothrow) double[static_cast<size_t>(n)]();
    residuals_ = new (std::nothrow) double[static_cast<size_t>(m)]();
    geometricGrid_ = new (std::nothrow) uint8_t[static_cast<size_t>(n)]();
    if (bestGrid_ == nullptr || currentGrid_ == nullptr || gridStep_ == nullptr || residuals_ == nullptr ||
        geometricGrid_ == nullptr) {
        lmWarn(5, "CLmSolverBase::init(): mem alloc failed");
        release();
        return false;
    }
    allocatedM_ = m;
    allocatedN_ = n;
    return true;
}

const SLmControlParameters* CLmSolverBase::setControlParameters(const SLmControlParameters* parameters) {
    control_ = nullptr;
    if (!initialized_) {
        lmWarn(5, "CLmSolverBase::setControlParameters: object not initialized");
        return nullptr;
    }
    const SLmControlParameters& p = *parameters;
    const bool inBounds = p.factor >= 0.1 && p.factor <= 100.0 && p.evaluationsPerParameter >= 100 &&
                          p.evaluationsPerParameter <= 2000 && p.ftol >= kLmMinControl &&
                          p.xtol >= kLmMinControl && p.gtol >= kLmMinControl && p.epsfcn >= kLmMinControl &&
                          p.acceptableRms >= kLmMinControl;
    if (!inBounds) {
        lmWarn(5, "CLmSolverBase::setControlParameters: Control parameter out of bounds");
        return nullptr;
    }
    control_ = parameters;
    return control_;
}

void CLmSolverBase::checkInitialized() const {
    if (!initialized_) {
        lmWarn(5, "CLmSolverBase not initialized");
    }
}

void CLmSolverBase::gridSearch(int depth, int m, int n, const double* lower, const double* upper,
                               void* userData, uint8_t* valid) {
    if (depth == n) {
        const int count = calculateError(currentGrid_, n, userData, m, residuals_, valid);
        if (count < n || 10 * count < 8 * m) {
            return;
        }
        const double norm = lmEnorm(m, residuals_);
        if (norm < bestGridNorm_) {
            bestGridNorm_ = norm;
            bestGridValid_ = count;
            std::memcpy(bestGrid_, currentGrid_, sizeof(double) * static_cast<size_t>(n));
        }
        return;
    }
    double value = geometricGrid_[depth] != 0 ? lower[depth] / gridStep_[depth] : 0.0;
    for (int j = 0; j < gridPoints_; ++j) {
        value = geometricGrid_[depth] != 0 ? value * gridStep_[depth] : lower[depth] + j * gridStep_[depth];
        currentGrid_[depth] = value < lower[depth] ? lower[depth] : std::min(value, upper[depth]);
        gridSearch(depth + 1, m, n, lower, upper, userData, valid);
    }
}

bool CLmSolverBase::findInitialParameters(int m, int n, double* x, const double* lower, const double* upper,
                                          void* userData) {
    if (!initialized_) {
        lmWarn(5, "CLmSolverBase::findInitialParameters(): not initialized");
        return false;
    }
    if (n == 0) {
        lmWarn(5, "no parameter to estimate");
        return false;
    }
    if (m == 0) {
        lmWarn(5, "no (measurement) data available");
        return false;
    }
    // Checked here as well: the work arrays hold what init was given, and a search needs bounds and a
    // control record.
    if (n < 0 || m < 0 || n > allocatedN_ || m > allocatedM_ || lower == nullptr || upper == nullptr ||
        control_ == nullptr) {
        return false;
    }
    uint8_t valid[kLmMaxResiduals];
    if (m > kLmMaxResiduals) {
        return false;
    }
    const double acceptable = std::sqrt(static_cast<double>(m)) * control_->acceptableRms;
    const int count = calculateError(x, n, userData, m, residuals_, valid);
    const double start = count < n ? 100.0 * acceptable : lmEnorm(m, residuals_);
    bestGridNorm_ = start;
    if (start < acceptable) {
        return true;
    }
    gridPoints_ = static_cast<int>(50.0 / n + 0.5);
    for (int i = 0; i < n; ++i) {
        geometricGrid_[i] = std::fabs(upper[i] / lower[i]) > 99.0 && lower[i] > 0.0 ? 1 : 0;
        gridStep_[i] = geometricGrid_[i] != 0 ? std::pow(upper[i] / lower[i], 1.0 / (gridPoints_ - 1))
                                              : (upper[i] - lower[i]) / (gridPoints_ - 1);
    }
    bestGridNorm_ = 1.7976931348623157e308;
    bestGridValid_ = 0;
    gridSearch(0, m, n, lower, upper, userData, valid);
    if (bestGridNorm_ < 50.0 * acceptable) {
        std::memcpy(x, bestGrid_, sizeof(double) * static_cast<size_t>(n));
        return true;
    }
    return false;
}

bool CLmSolverBase::continueFrom(const double* /*x*/, int /*n*/, double /*rms*/) {
    return true;
}

int CLmSolverBase::solve(int m, int n, double* x, const double* lower, const double* upper, double* rmsOut,
                         void* userData) {
    const SLmControlParameters* c = control_;
    if (c == nullptr || n <= 0 || m < n || n > kLmMaxParameters || m > kLmMaxResiduals || c->ftol < 0.0 ||
        c->xtol < 0.0 || c->gtol < 0.0 || c->factor <= 0.0 || c->evaluationsPerParameter <= 0) {
        return 11;
    }
    const int maxfev = (n + 1) * c->evaluationsPerParameter;
    double fjac[kLmMaxResiduals * kLmMaxParameters];
    double fvec[kLmMaxResiduals];
    double wa4[kLmMaxResiduals];
    uint8_t valid[kLmMaxResiduals];
    double diag[kLmMaxParameters] = {};
    double qtf[kLmMaxParameters];
    double wa1[kLmMaxParameters];
    double wa2[kLmMaxParameters];
    double wa3[kLmMaxParameters];
    int ipvt[kLmMaxParameters];
    auto report = [&](int code) {
        if (rmsOut != nullptr) {
            *rmsOut = lmEnorm(m, fvec) / std::sqrt(static_cast<double>(m));
        }
        return code;
    };

    for (int j = 0; j < n; ++j) {
        if (upper != nullptr) {
            x[j] = std::min(x[j], upper[j]);
        }
        if (lower != nullptr) {
            x[j] = std::max(x[j], lower[j]);
        }
    }
    calculateError(x, n, userData, m, fvec, valid);
    int nfev = 1;
    double fnorm = lmEnorm(m, fvec);
    if (fnorm < std::sqrt(static_cast<double>(m)) * kLmEpsilon) {
        return report(0);
    }
    double par = 0.0;
    double delta = 0.0;
    double xnorm = 0.0;
    const double eps = std::sqrt(std::max(c->epsfcn, kLmEpsilon));
    for (int iter = 1;; ++iter) {
        // Forward-difference Jacobian, stepping backwards or to the middle of the bounds at an upper bound.
        for (int j = 0; j < n; ++j) {
            const double saved = x[j];
            double h = std::max(eps * std::fabs(saved), eps * eps);
            if (h == 0.0) {
                h = eps;
            }
            double trial = saved + h;
            if (upper != nullptr && trial > upper[j]) {
                trial = saved - h;
                h = -h;
                if (lower != nullptr && trial < lower[j]) {
                    trial = 0.5 * (lower[j] + upper[j]);
                    h = trial - saved;
                }
            }
            x[j] = trial;
            calculateError(x, n, userData, m, wa4, valid);
            x[j] = saved;
            for (int i = 0; i < m; ++i) {
                fjac[i + j * m] = (wa4[i] - fvec[i]) / h;
            }
        }
        nfev += n;
        lmQrfac(m, n, fjac, ipvt, wa1, wa2, wa3);
        if (iter == 1) {
            for (int j = 0; j < n; ++j) {
                diag[j] = wa2[j] == 0.0 ? 1.0 : wa2[j];
                wa3[j] = diag[j] * x[j];
            }
            xnorm = lmEnorm(n, wa3);
            delta = c->factor * xnorm;
            if (delta == 0.0) {
                delta = c->factor;
            }
        }
        std::memcpy(wa4, fvec, sizeof(double) * static_cast<size_t>(m));
        for (int j = 0; j < n; ++j) {
            if (fjac[j + j * m] != 0.0) {
                double sum = 0.0;
                for (int i = j; i < m; ++i) {
                    sum += fjac[i + j * m] * wa4[i];
                }
                const double temp = -sum / fjac[j + j * m];
                for (int i = j; i < m; ++i) {
                    wa4[i] += fjac[i + j * m] * temp;
                }
            }
            fjac[j + j * m] = wa1[j];
            qtf[j] = wa4[j];
        }
        double gnorm = 0.0;
        if (fnorm != 0.0) {
            for (int j = 0; j < n; ++j) {
                const int l = ipvt[j];
                if (wa2[l] != 0.0) {
                    double sum = 0.0;
                    for (int i = 0; i <= j; ++i) {
                        sum += fjac[i + j * m] * (qtf[i] / fnorm);
                    }
                    gnorm = std::max(gnorm, std::fabs(sum / wa2[l]));
                }
            }
        }
        if (gnorm <= c->gtol) {
            return report(4);
        }
        for (int j = 0; j < n; ++j) {
            diag[j] = std::max(diag[j], wa2[j]);
        }
        double actred = 0.0;
        double ratio = 0.0;
        do {
            lmLmpar(n, fjac, m, ipvt, diag, qtf, delta, par, wa1, wa2, wa3, wa4);
            for (int j = 0; j < n; ++j) {
                wa1[j] = -wa1[j];
                wa2[j] = x[j] + wa1[j];
                if (upper != nullptr && wa2[j] > upper[j]) {
                    wa2[j] = upper[j];
                    wa1[j] = upper[j] - x[j];
                }
                if (lower != nullptr && wa2[j] < lower[j]) {
                    wa2[j] = lower[j];
                    wa1[j] = lower[j] - x[j];
                }
                wa3[j] = diag[j] * wa1[j];
            }
            const double pnorm = lmEnorm(n, wa3);
            if (nfev == n + 1) {
                delta = std::min(delta, pnorm);
            }
            calculateError(wa2, n, userData, m, wa4, valid);
            ++nfev;
            const double fnorm1 = lmEnorm(m, wa4);
            actred = 0.1 * fnorm1 < fnorm ? 1.0 - (fnorm1 / fnorm) * (fnorm1 / fnorm) : -1.0;
            for (int j = 0; j < n; ++j) {
                wa3[j] = 0.0;
                const double temp = wa1[ipvt[j]];
                for (int i = 0; i <= j; ++i) {
                    wa3[i] += fjac[i + j * m] * temp;
                }
            }
            const double temp1 = lmEnorm(n, wa3) / fnorm;
            const double temp2 = std::sqrt(par) * pnorm / fnorm;
            const double prered = temp1 * temp1 + 2.0 * temp2 * temp2;
            const double dirder = -(temp1 * temp1 + temp2 * temp2);
            ratio = prered != 0.0 ? actred / prered : 0.0;
            if (ratio <= 0.25) {
                double temp = actred >= 0.0 ? 0.5 : 0.5 * dirder / (dirder + 0.5 * actred);
                if (0.1 * fnorm1 >= fnorm || temp < 0.1) {
                    temp = 0.1;
                }
                delta = temp * std::min(delta, pnorm / 0.1);
                par /= temp;
            } else if (par == 0.0 || ratio >= 0.75) {
                delta = 2.0 * pnorm;
                par *= 0.5;
            }
            if (actred >= 0.0001 || ratio >= 0.0001) {
                for (int j = 0; j < n; ++j) {
                    x[j] = wa2[j];
                    wa2[j] = diag[j] * x[j];
                }
                std::memcpy(fvec, wa4, sizeof(double) * static_cast<size_t>(m));
                xnorm = lmEnorm(n, wa2);
                fnorm = fnorm1;
                if (!continueFrom(x, n, fnorm / std::sqrt(static_cast<double>(m)))) {
                    return report(kLmStoppedByCaller);
                }
            }
            if (fnorm <= kLmDwarf) {
                return report(0);
            }
            int info = 0;
            if (std::fabs(actred) <= c->ftol && prered <= c->ftol && 0.5 * ratio <= 2.0) {
                info = 1;
            }
            if (delta <= c->xtol * xnorm) {
                info += 2;
            }
            if (info != 0) {
                return report(info);
            }
            if (nfev >= maxfev) {
                info = 5;
            }
            if (std::fabs(actred) <= kLmEpsilon && prered <= kLmEpsilon && 0.5 * ratio <= 1.0) {
                info = 6;
            }
            if (delta <= kLmEpsilon * xnorm) {
                info = 7;
            }
            if (gnorm <= kLmEpsilon) {
                return report(8);
            }
            if (info != 0) {
                return report(info);
            }
        } while (actred < 0.0001 && ratio < 0.0001);
    }
}

namespace {

// Eigenvalues of the symmetric n x n matrix a (column-major, overwritten) by cyclic Jacobi rotations.
void lmSymmetricEigenvalues(int n, double* a, double* values) {
    constexpr int kSweeps = 60;
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
        double off = 0.0;
        for (int q = 0; q < n; ++q) {
            for (int p = 0; p < q; ++p) {
                off += a[p + q * n] * a[p + q * n];
            }
        }
        if (off == 0.0) {
            break;
        }
        for (int q = 1; q < n; ++q) {
            for (int p = 0; p < q; ++p) {
                const double apq = a[p + q * n];
                if (apq == 0.0) {
                    continue;
                }
                const double theta = (a[q + q * n] - a[p + p * n]) / (2.0 * apq);
                const double t =
                    (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (int k = 0; k < n; ++k) {
                    const double akp = a[k + p * n];
                    const double akq = a[k + q * n];
                    a[k + p * n] = c * akp - s * akq;
                    a[k + q * n] = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    const double apk = a[p + k * n];
                    const double aqk = a[q + k * n];
                    a[p + k * n] = c * apk - s * aqk;
                    a[q + k * n] = s * apk + c * aqk;
                }
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        values[i] = a[i + i * n];
    }
}

} // namespace

double CLmSolverBase::jacobianReciprocalCondition(int m, int n, const double* x, const double* lower,
                                                  const double* upper, void* userData) {
    if (n <= 0 || n > kLmMaxParameters || m < n || m > kLmMaxResiduals) {
        return 0.0;
    }
    constexpr double kStep = 1e-6;
    double point[kLmMaxParameters];
    std::memcpy(point, x, sizeof(double) * static_cast<size_t>(n));
    double fjac[kLmMaxResiduals * kLmMaxParameters];
    double plus[kLmMaxResiduals];
    double minus[kLmMaxResiduals];
    uint8_t valid[kLmMaxResiduals];
    uint8_t validPlus[kLmMaxResiduals];
    uint8_t validMinus[kLmMaxResiduals];
    calculateError(point, n, userData, m, plus, valid);
    for (int j = 0; j < n; ++j) {
        const double saved = point[j];
        const double h = kStep * std::max(std::fabs(saved), 1e-3);
        const double high = upper != nullptr ? std::min(saved + h, upper[j]) : saved + h;
        const double low = lower != nullptr ? std::max(saved - h, lower[j]) : saved - h;
        if (!(high > low)) {
            return 0.0;
        }
        point[j] = high;
        calculateError(point, n, userData, m, plus, validPlus);
        point[j] = low;
        calculateError(point, n, userData, m, minus, validMinus);
        point[j] = saved;
        for (int i = 0; i < m; ++i) {
            valid[i] = valid[i] != 0 && validPlus[i] != 0 && validMinus[i] != 0 ? 1 : 0;
            fjac[i + j * m] = (plus[i] - minus[i]) / (high - low);
        }
    }
    int rows = 0;
    for (int i = 0; i < m; ++i) {
        rows += valid[i];
    }
    if (rows < n) {
        return 0.0;
    }
    // The normal matrix of the column-scaled Jacobian over the valid rows; its eigenvalues are the squared
    // singular values.
    double norms[kLmMaxParameters];
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int i = 0; i < m; ++i) {
            sum += valid[i] != 0 ? fjac[i + j * m] * fjac[i + j * m] : 0.0;
        }
        norms[j] = std::sqrt(sum);
        if (!(norms[j] > 0.0) || !std::isfinite(norms[j])) {
            return 0.0; // a parameter the residuals do not see at all
        }
    }
    double normal[kLmMaxParameters * kLmMaxParameters];
    for (int p = 0; p < n; ++p) {
        for (int q = 0; q < n; ++q) {
            double sum = 0.0;
            for (int i = 0; i < m; ++i) {
                sum += valid[i] != 0 ? fjac[i + p * m] * fjac[i + q * m] : 0.0;
            }
            normal[p + q * n] = sum / (norms[p] * norms[q]);
        }
    }
    double values[kLmMaxParameters];
    lmSymmetricEigenvalues(n, normal, values);
    double smallest = values[0];
    double largest = values[0];
    for (int i = 1; i < n; ++i) {
        smallest = std::min(smallest, values[i]);
        largest = std::max(largest, values[i]);
    }
    return largest > 0.0 && smallest > 0.0 ? std::sqrt(smallest / largest) : 0.0;
}

} // namespace MOSLV
