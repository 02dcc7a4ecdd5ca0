#include "Solver/Mapper.h"

#include "Solver/MessageText.h"

#include <algorithm>
#include <cmath>

namespace MOGCC {

namespace {

using MOSLV::CMessageText;
using MOSLV::reportMessage;

constexpr double kMapperPi = 3.14159265358979323846;
constexpr double kMapperMinHeight = 0.098;
constexpr double kMapperMaxHeight = 1020.0;
constexpr double kMapperMinTilt = -0.1780235837034216;
constexpr double kMapperMaxTilt = 2.1362830044410592;
constexpr double kMapperMaxRoll = 0.8011061266653973;
constexpr double kMapperMinPosition = -0.02;
constexpr double kMapperMaxPosition = 1.02;
constexpr double kMapperMinFocal = 0.00098;
constexpr double kMapperMaxFocal = 102000.0;
constexpr double kMapperMinAspect = 0.294;
constexpr double kMapperMaxAspect = 3.06;
constexpr double kMapperMaxCoefficient = 1.02;
constexpr double kMapperMinScale = 1.0;
constexpr double kMapperMaxScale = 32768.0;
constexpr double kMapperMinMargin = 0.0001;
constexpr double kMapperMaxMargin = 0.1;
constexpr double kMapperMinDepth = 0.08;     // nearest distance in front of the camera that still maps
constexpr double kMapperMinClearance = 0.08; // nearest height of the camera above a plane that still maps
constexpr double kMapperQuotientLimit = 1.7976931348623154e302;
constexpr double kMapperFootAngle = 1.2217304763960306; // 70 degrees

double mapperSign(double x) {
    return x >= 0.0 ? 1.0 : -1.0;
}

bool mapperWithin(double value, double minimum, double maximum) {
    return value >= minimum && value <= maximum;
}

// numerator / denominator, limited so that a ray nearly parallel to the plane gives a huge finite value.
double mapperQuotient(double numerator, double denominator) {
    if (std::fabs(numerator) > std::fabs(denominator) * kMapperQuotientLimit) {
        return mapperSign(denominator) * mapperSign(numerator) * kMapperQuotientLimit;
    }
    return numerator / denominator;
}

void mapperUnsupportedType(const char* prefix, int type) {
    if (MOSLV::isMessageWanted(5)) {
        CMessageText text;
        text.append(prefix).append("projection type '").append(type).append("' NOT supported");
        MOSLV::printMessage(2, text.text());
    }
}

} // namespace

CMapper::~CMapper() {
    if (initialized_) {
        close();
    }
}

bool CMapper::init(int mode) {
    if (initialized_) {
        reportMessage(2, 5, "CMapper::init(): ", "instance IS already initiaized");
        close();
    }
    if (mode < 0) {
        return false;
    }
    initialized_ = true;
    unsetAll();
    return true;
}

void CMapper::unsetAll() {
    ext_ = SExtOri{};
    int_ = SIntOri{};
    other_ = SOtherParams{};
    intValid_ = extValid_ = otherValid_ = allValid_ = false;
}

void CMapper::clear() {
    if (!initialized_) {
        reportMessage(2, 5, "CMapper::clear(): ", "instance NOT initiaized");
        init(0);
        return;
    }
    unsetAll();
}

void CMapper::close() {
    if (!initialized_) {
        reportMessage(2, 5, "CMapper::close(): ", "instance NOT initiaized");
        return;
    }
    clear();
    initialized_ = false;
}

bool CMapper::areParamsWithinRange(const SExtOri& exterior) {
    const bool within = mapperWithin(exterior.height, kMapperMinHeight, kMapperMaxHeight) &&
                        mapperWithin(exterior.tilt, kMapperMinTilt, kMapperMaxTilt) &&
                        mapperWithin(exterior.roll, -kMapperMaxRoll, kMapperMaxRoll);
    if (!within) {
        reportMessage(2, 5, "CMapper::areParamsWithinRange(): ", "ext ori out of range");
    }
    return within;
}

bool CMapper::areParamsWithinRange(const SIntOri& interior, double scale) {
    bool within = interior.type >= 1 && interior.type <= 2 &&
                  mapperWithin(interior.cx, kMapperMinPosition * scale, kMapperMaxPosition * scale) &&
                  mapperWithin(interior.cy, kMapperMinPosition * scale, kMapperMaxPosition * scale) &&
                  mapperWithin(interior.focal, kMapperMinFocal * scale, kMapperMaxFocal * scale) &&
                  mapperWithin(interior.aspect, kMapperMinAspect, kMapperMaxAspect);
    for (double coefficient : interior.coefficients) {
        within = within && mapperWithin(coefficient, -kMapperMaxCoefficient, kMapperMaxCoefficient);
    }
    if (!within) {
        reportMessage(2, 5, "CMapper::areParamsWithinRange(): ", "int ori out of range");
    }
    return within;
}

bool CMapper::areParamsWithinRange(const SOtherParams& other) {
    const bool within = mapperWithin(other.scale, kMapperMinScale, kMapperMaxScale) &&
                        mapperWithin(other.marginFraction, kMapperMinMargin, kMapperMaxMargin);
    if (!within) {
        reportMessage(2, 5, "CMapper::areParamsWithinRange(): ", "other params out of range");
    }
    return within;
}

void CMapper::getOtherParamLimits(SOtherParams& minimum, SOtherParams& maximum) {
    minimum = SOtherParams{kMapperMinScale, kMapperMinMargin};
    maximum = SOtherParams{kMapperMaxScale, kMapperMaxMargin};
}

bool CMapper::setParameters(const SIntOri& interior, const SExtOri& exterior, const SOtherParams& other) {
    if (!initialized_) {
        reportMessage(2, 5, "CMapper::setParameters(): ", "not init'd");
        return false;
    }
    otherValid_ = areParamsWithinRange(other);
    intValid_ = areParamsWithinRange(interior, other.scale);
    extValid_ = areParamsWithinRange(exterior);
    if (intValid_) {
        int_ = interior;
    }
    if (extValid_) {
        ext_ = exterior;
    }
    if (otherValid_) {
        other_ = other;
    }
    allValid_ = intValid_ && extValid_ && otherValid_;
    if (allValid_) {
        computeMembersDependentOnPars();
    }
    return allValid_;
}

void CMapper::computeMembersDependentOnPars() {
    sinTilt_ = std::sin(ext_.tilt);
    cosTilt_ = std::cos(ext_.tilt);
    if (std::fabs(cosTilt_) < 1e-10) {
        tanTilt_ = mapperSign(sinTilt_) * mapperSign(cosTilt_) * 1e10;
    } else {
        tanTilt_ = sinTilt_ * (1.0 / cosTilt_);
    }
    if (sinTilt_ >= 0.0) {
        tiltQuadrant_ = cosTilt_ >= 0.0 ? 1 : 2;
    } else {
        tiltQuadrant_ = cosTilt_ < 0.0 ? 3 : 4;
    }
    sinRoll_ = std::sin(ext_.roll);
    cosRoll_ = std::cos(ext_.roll);
    invAspect_ = 1.0 / int_.aspect;
    invFocal_ = 1.0 / int_.focal;
    margin_ = other_.scale * other_.marginFraction;
    if (int_.type != 1) {
        MOSLV::reportMessage(2, 5, "CMapper::computeMembersDependentOnPars(): ",
                             "equidistant base projection not supported yet");
        diskRadius_ = diskRadius2_ = 0.0;
        belowTop_ = belowBottom_ = aboveTop_ = aboveBottom_ = 0.0;
        return;
    }
    diskRadius_ = int_.focal * 1e10;
    diskRadius2_ = diskRadius_ * diskRadius_;
    const double horizon = -int_.focal * tanTilt_;
    if (tiltQuadrant_ == 1 || tiltQuadrant_ == 4) {
        belowTop_ = horizon;
        belowBottom_ = diskRadius_;
        aboveTop_ = -diskRadius_;
        aboveBottom_ = horizon;
    } else {
        belowTop_ = -diskRadius_;
        belowBottom_ = horizon;
        aboveTop_ = horizon;
        aboveBottom_ = diskRadius_;
    }
    if (belowBottom_ < belowTop_) {
        if (MOSLV::isMessageWanted(5)) {
            CMessageText text;
            text.append("CMapper::computeMembersDependentOnPars(): ")
                .append("horizon curve's bottom (")
                .append(belowBottom_)
                .append(") ")
                .append("is smaller than its top (")
                .append(belowTop_)
                .append(")");
            MOSLV::printMessage(2, text.text());
        }
        belowTop_ = belowBottom_ = 0.0;
    }
    if (aboveBottom_ < aboveTop_) {
        if (MOSLV::isMessageWanted(5)) {
            CMessageText text;
            text.append("CMapper::computeMembersDependentOnPars(): ")
                .append("horizon curve's bottom for gp above cpc (")
                .append(aboveBottom_)
                .append(") ")
                .append("is smaller than its top (")
                .append(aboveTop_)
                .append(")");
            MOSLV::printMessage(2, text.text());
        }
        aboveTop_ = 0.0;
    }
}

bool CMapper::getExtOri(SExtOri& exterior) const {
    if (initialized_ && extValid_) {
        exterior = ext_;
        return true;
    }
    reportMessage(2, 5, "CMapper::getExtOri(): ", "not valid");
    exterior = SExtOri{};
    return false;
}

bool CMapper::canMapFrom3dToIp(const SPoint3d& point) const {
    if (!allValid_ || int_.type != 1) {
        return false;
    }
    const double depth = cosTilt_ * point.y - sinTilt_ * (point.z - ext_.height);
    return depth >= kMapperMinDepth;
}

SPoint2d CMapper::mapFrom3dToIp(const SPoint3d& point) const {
    if (!allValid_) {
        reportMessage(2, 5,
                      "CMapper::mapFrom3dToIp(): ", "params are not valid, return values are meaningless");
        return SPoint2d{-1000.0, -1000.0};
    }
    if (int_.type != 1) {
        mapperUnsupportedType("CMapper::mapFrom3dToIp(): ", int_.type);
        return SPoint2d{-1000.0, -1000.0};
    }
    const double xc = point.x;
    const double yc = -sinTilt_ * point.y - cosTilt_ * (point.z - ext_.height);
    const double zc = cosTilt_ * point.y - sinTilt_ * (point.z - ext_.height);
    const double xr = cosRoll_ * xc + sinRoll_ * yc;
    const double yr = -sinRoll_ * xc + cosRoll_ * yc;
    const double e = int_.focal * xr / zc;
    const double g = int_.focal * yr / zc;
    if (std::hypot(e, g) <= 1e-10) {
        return SPoint2d{int_.cx, int_.cy};
    }
    return SPoint2d{int_.cx + e, int_.cy + int_.aspect * g};
}

bool CMapper::is2dPointElementOfIpDisk(const SPoint2d& point) const {
    if (!initialized_ || !intValid_) {
        reportMessage(2, 5, "CMapper::is2dPointElementOfIpDisk(): ",
                      "instance NOT initialized or int ori params NOT set");
        return false;
    }
    // From the interior alone: the derived members need every record valid.
    const double radius = int_.type == 1 ? int_.focal * 1e10 : 0.0;
    const double dv = (point.y - int_.cy) / int_.aspect;
    const double du = point.x - int_.cx;
    return dv * dv + du * du <= radius * radius;
}

double CMapper::rolledVertical(const SPoint2d& point) const {
    return cosRoll_ * (point.y - int_.cy) * invAspect_ + sinRoll_ * (point.x - int_.cx);
}

bool CMapper::canMapFromIpToPlaneIn3dParalToGpAtH(const SPoint2d& point, double planeHeight) const {
    if (!allValid_) {
        reportMessage(2, 5, "CMapper::canMapFromIpToPlaneIn3dParalToGpAtH(): ",
                      "instance NOT initialized or params NOT set");
        return false;
    }
    if (!is2dPointElementOfIpDisk(point)) {
        return false;
    }
    const double clearance = ext_.height - planeHeight;
    if (std::fabs(clearance) <= kMapperMinClearance) {
        return false;
    }
    if (int_.type != 1) {
        mapperUnsupportedType("CMapper::canMapFromIpToPlaneIn3dParalToGpAtH(): ", int_.type);
        return false;
    }
    const double w = rolledVertical(point);
    const double top = clearance > 0.0 ? belowTop_ : aboveTop_;
    const double bottom = clearance > 0.0 ? belowBottom_ : aboveBottom_;
    return w - top >= margin_ && bottom - w >= margin_;
}

SPoint3d CMapper::mapFromIpToPlaneIn3dParalToGpAtH(const SPoint2d& point, double planeHeight) const {
    constexpr const char* prefix = "CMapper::mapFromIpToPlaneIn3dParalToGpAtH(): ";
    if (!allValid_) {
        reportMessage(2, 5, prefix, "params are not valid, return values are meaningless");
        return SPoint3d{};
    }
    if (!is2dPointElementOfIpDisk(point)) {
        reportMessage(2, 5, prefix, "point is not part of image disk");
        return SPoint3d{};
    }
    if (int_.type != 1) {
        mapperUnsupportedType(prefix, int_.type);
        return SPoint3d{};
    }
    const double xr = (point.x - int_.cx) * invFocal_;
    const double yr = (point.y - int_.cy) * invAspect_ * invFocal_;
    const double xc = cosRoll_ * xr - sinRoll_ * yr;
    const double yc = sinRoll_ * xr + cosRoll_ * yr;
    const double t = sinTilt_ + cosTilt_ * yc;
    const double clearance = ext_.height - planeHeight;
    return SPoint3d{mapperQuotient(xc * clearance, t),
                    mapperQuotient((cosTilt_ - sinTilt_ * yc) * clearance, t), planeHeight};
}

SPoint3d CMapper::mapFromIpRadiusToCamTheta(const SPoint2d& p, const SPoint2d& q) const {
    if (!allValid_) {
        reportMessage(2, 5, "CMapper::mapFromIpRadiusToCamTheta(): ",
                      "params are not valid, return values are meaningless");
        return SPoint3d{};
    }
    double radius = 0.0;
    double azimuth = 0.0;
    if (is2dPointElementOfIpDisk(p)) {
        const double x = p.x - int_.cx;
        const double y = (p.y - int_.cy) * invAspect_;
        radius = std::sqrt(x * x + y * y);
        azimuth = (radius == 0.0 ? 0.0 : std::atan2(y, x)) + ext_.roll;
    }
    double theta = 0.0;
    if (radius >= 0.0 && radius <= diskRadius_) {
        if (int_.type == 1) {
            theta = std::atan(radius * invFocal_);
        } else if (int_.type == 2) {
            theta = radius * invFocal_;
        } else {
            mapperUnsupportedType("CMapper::mapFromIpRadiusToCamTheta(): ", int_.type);
        }
    }
    const double dx = std::sin(theta) * std::cos(azimuth);
    const double dy = cosTilt_ * std::cos(theta) - sinTilt_ * std::sin(azimuth) * std::sin(theta);
    const double dz = -sinTilt_ * std::cos(theta) - cosTilt_ * std::sin(azimuth) * std::sin(theta);
    const SPoint3d ground = mapFromIpToPlaneIn3dParalToGpAtH(q, 0.0);
    // The ray parameter whose horizontal projection onto the direction of the ground point has its length;
    // written without dividing by dy, which vanishes for rays across the viewing direction.
    const double along = dx * ground.x + dy * ground.y;
    const double lambda = along == 0.0 ? 0.0 : (ground.x * ground.x + ground.y * ground.y) / along;
    return SPoint3d{lambda * dx, lambda * dy, ext_.height + lambda * dz};
}

bool CMapper::isFootPointUsable(const SPoint2d& point) const {
    if (!canMapFromIpToPlaneIn3dParalToGpAtH(point, 0.0)) {
        return false;
    }
    const SPoint3d ground = mapFromIpToPlaneIn3dParalToGpAtH(point, 0.0);
    // The line of sight from the foot up to the centre of projection.
    const SPoint3d sight{-ground.x, -ground.y, ext_.height - ground.z};
    const double length = std::sqrt(sight.x * sight.x + sight.y * sight.y + sight.z * sight.z);
    if (length < kMapperMinHeight) {
        return false;
    }
    const double angle = std::acos(std::clamp(sight.z / length, -1.0, 1.0));
    return std::fabs(angle - 0.5 * kMapperPi) <= kMapperFootAngle;
}

bool CMapper::mapIpToRaisedIp(const SPoint2d& point, double heightOffset, SPoint2d& raised) const {
    if (!canMapFromIpToPlaneIn3dParalToGpAtH(point, 0.0)) {
        return false;
    }
    SPoint3d lifted = mapFromIpToPlaneIn3dParalToGpAtH(point, 0.0);
    lifted.z += heightOffset;
    if (!canMapFrom3dToIp(lifted)) {
        return false;
    }
    raised = mapFrom3dToIp(lifted);
    return true;
}

} // namespace MOGCC
