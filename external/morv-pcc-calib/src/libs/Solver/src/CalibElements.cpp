#include "Solver/CalibElements.h"

#include "Solver/MessageText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace MOGCC {

namespace {

using MOSLV::CMessageText;
using MOSLV::reportMessage;

constexpr double kElementPi = 3.14159265358979323846;
constexpr double kElementEpsilon = 2.220446049250313e-16;
constexpr double kElementCoordinateLimit = 1.3407807929942597e152;
constexpr double kElementMinImageDistance = 3.125e-7;
constexpr double kElementMaxImageDistance = 100.0;
constexpr double kElementMinGroundDistance = 0.001;
constexpr double kElementMaxGroundDistance = 1000.0;
constexpr double kElementMinLength = 0.001;
constexpr double kElementMaxLength = 1000.0;
constexpr double kElementAngleWarning = 1.2217304972019767; // about 70 degrees from a right angle
constexpr double kElementAngleLimit = 1.413716694115407;    // 81 degrees from a right angle
constexpr double kElementMinImageLength = 1e-6;

SPoint2d elementSub(const SPoint2d& a, const SPoint2d& b) {
    return SPoint2d{a.x - b.x, a.y - b.y};
}

SPoint3d elementSub(const SPoint3d& a, const SPoint3d& b) {
    return SPoint3d{a.x - b.x, a.y - b.y, a.z - b.z};
}

SPoint3d elementAdd(const SPoint3d& a, const SPoint3d& b) {
    return SPoint3d{a.x + b.x, a.y + b.y, a.z + b.z};
}

double elementLength(const SPoint2d& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

double elementLength(const SPoint3d& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

double elementDistance(const SPoint2d& a, const SPoint2d& b) {
    return elementLength(elementSub(a, b));
}

// Turns v about the vertical axis by angle and drops its vertical component.
SPoint3d elementTurn(const SPoint3d& v, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return SPoint3d{c * v.x - s * v.y, s * v.x + c * v.y, 0.0};
}

bool elementImageSizeValid(double size) {
    SOtherParams minimum;
    SOtherParams maximum;
    CMapper::getOtherParamLimits(minimum, maximum);
    return size > minimum.scale - kElementEpsilon && size < maximum.scale + kElementEpsilon;
}

bool elementWithin(double value, double lowest, double highest) {
    return value > lowest && value < highest;
}

// Back-projects every point onto the ground; false at the first point that cannot be.
bool elementGround(const CMapper& mapper, const CPointList& points, CVectorList& ground) {
    ground.clear();
    for (const SPoint2d& point : points) {
        if (!mapper.canMapFromIpToPlaneIn3dParalToGpAtH(point, 0.0)) {
            return false;
        }
        ground.append(mapper.mapFromIpToPlaneIn3dParalToGpAtH(point, 0.0));
    }
    return CRCalibElement::are3dPointsValid(ground);
}

bool elementProject(const CMapper& mapper, const SPoint3d& point, SPoint2d& image) {
    if (!mapper.canMapFrom3dToIp(point)) {
        return false;
    }
    image = mapper.mapFrom3dToIp(point);
    return true;
}

double elementGroundAngle(const CVectorList& g) {
    const double u = elementLength(elementSub(g[1], g[0]));
    const double w = elementLength(elementSub(g[2], g[0]));
    const double o = elementLength(elementSub(g[2], g[1]));
    return std::acos(std::clamp((w * w + u * u - o * o) / (2.0 * w * u), -1.0, 1.0));
}

// The height of a vertical line: its top moved onto the image of the vertical through its foot, then cut
// with the vertical plane through the foot.
bool elementVerticalHeight(const CMapper& mapper, const CPointList& points, double& height) {
    if (points.size() != 2 || !mapper.isFootPointUsable(points[0])) {
        return false;
    }
    const double marked = elementDistance(points[1], points[0]);
    if (marked <= kElementMinImageLength) {
        return false;
    }
    SPoint2d raised;
    if (!mapper.mapIpToRaisedIp(points[0], 1.0, raised)) {
        return false;
    }
    const SPoint2d up = elementSub(raised, points[0]);
    const double upLength = elementLength(up);
    if (upLength <= kElementMinImageLength) {
        return false;
    }
    const SPoint2d top{points[0].x + up.x / upLength * marked, points[0].y + up.y / upLength * marked};
    height = mapper.mapFromIpRadiusToCamTheta(top, points[0]).z;
    return true;
}

void elementPrintPoint(const char* label, const SPoint2d& point) {
    CMessageText text;
    MOSLV::printMessage(1, text.append(label).append(point.x).append(", y = ").append(point.y).text());
}

void elementPrintLine(const char* title, const CPointList& points, const CFeatureList& features) {
    if (!MOSLV::isMessageWanted(2)) {
        return;
    }
    MOSLV::printMessage(1, title);
    for (int i = 0; i < points.size(); ++i) {
        CMessageText text;
        text.append("      2D-feature; image point ").append(i).append(": x = ").append(points[i].x);
        MOSLV::printMessage(1, text.append(", y = ").append(points[i].y).text());
    }
    if (!features.empty()) {
        CMessageText text;
        MOSLV::printMessage(1, text.append("      GP-feature 'line length' = ").append(features[0]).text());
    }
}

} // namespace

// ---- shared by every kind

bool CRCalibElement::are2dPointsValid(const CPointList& points) {
    for (int i = 0; i < points.size(); ++i) {
        if (!(std::fabs(points[i].x) <= kElementCoordinateLimit &&
              std::fabs(points[i].y) <= kElementCoordinateLimit)) {
            return false;
        }
        for (int j = 0; j < i; ++j) {
            const double d = elementDistance(points[i], points[j]);
            if (!(d >= kElementMinImageDistance && d <= kElementMaxImageDistance)) {
                return false;
            }
        }
    }
    return true;
}

bool CRCalibElement::are3dPointsValid(const CVectorList& points) {
    for (int i = 0; i < points.size(); ++i) {
        if (!(std::fabs(points[i].x) <= kElementCoordinateLimit &&
              std::fabs(points[i].y) <= kElementCoordinateLimit)) {
            return false;
        }
        for (int j = 0; j < i; ++j) {
            const double d = elementLength(elementSub(points[i], points[j]));
            if (!(d >= kElementMinGroundDistance && d <= kElementMaxGroundDistance)) {
                return false;
            }
        }
    }
    return true;
}

bool CRCalibElement::setNormalizedPoints(const SPoint2d* points, int count, double width, double height,
                                         const char* prefix, const char* sizeMessage,
                                         const char* pointsMessage) {
    points_.clear();
    if (!elementImageSizeValid(width) || !elementImageSizeValid(height)) {
        if (sizeMessage != nullptr) {
            reportMessage(2, 5, prefix, sizeMessage);
        }
        return false;
    }
    CPointList normalized;
    for (int i = 0; i < count; ++i) {
        normalized.append(SPoint2d{points[i].x / width, points[i].y / height});
    }
    if (!are2dPointsValid(normalized)) {
        if (pointsMessage != nullptr) {
            reportMessage(2, 5, prefix, pointsMessage);
        }
        return false;
    }
    points_ = normalized;
    return true;
}

bool CRCalibElement::checkPointsAndFeature(int pointCount, double lowest, double highest) const {
    return points_.size() == pointCount && are2dPointsValid(points_) && features_.size() == 1 &&
           elementWithin(features_[0], lowest, highest);
}

bool CRCalibElement::finishSetFeatures(bool pointsSet, double feature) {
    features_.clear();
    features_.append(feature);
    if (pointsSet && checkFeatures()) {
        return true;
    }
    points_.clear();
    features_.clear();
    return false;
}

bool CRCalibElement::computeResidual(const CMapper& mapper, double& residual) const {
    residual = 0.0;
    CPointList adjusted;
    if (!checkFeatures() || !pvt_computeAdjusted2dFeatures(mapper, adjusted) || !are2dPointsValid(adjusted)) {
        return false;
    }
    return compute2dResidual(residual, adjusted);
}

bool CRCalibElement::adjust2dFeatures(const CMapper& mapper) {
    CPointList adjusted;
    if (!checkFeatures() || !pvt_computeAdjusted2dFeatures(mapper, adjusted) || !are2dPointsValid(adjusted)) {
        return false;
    }
    points_ = adjusted;
    return true;
}

void CRCalibElement::getFeatures(CPointList& points, CFeatureList& features) const {
    points = points_;
    features = features_;
}

int countLineTypeElements(const CCalibElementList& elements) {
    int count = 0;
    for (const CRCalibElement* element : elements) {
        if (element != nullptr && element->isLineType()) {
            ++count;
        }
    }
    return count;
}

// ---- angle on the ground

double CRCeAngleInGp::normalizeAngle(double angle, const char* prefix) {
    while (angle >= 2.0 * kElementPi) {
        reportMessage(2, 4, prefix, "angle is greater than 180 degree");
        angle -= 2.0 * kElementPi;
    }
    while (angle < 0.0) {
        reportMessage(2, 4, prefix, "angle is smaller than zero");
        angle += 2.0 * kElementPi;
    }
    if (angle > kElementPi) {
        reportMessage(2, 4, prefix, "angle is greater than 180 degree");
        angle = 2.0 * kElementPi - angle;
    }
    if (std::fabs(angle - 0.5 * kElementPi) > kElementAngleWarning) {
        reportMessage(2, 4, prefix, "angle is too close to 0 or 180 degree");
    }
    return angle;
}

bool CRCeAngleInGp::normalizeAndSet2DFeaturesOnly(const SPoint2d& vertex, const SPoint2d& leg1,
                                                  const SPoint2d& leg2, double width, double height) {
    const SPoint2d points[3] = {vertex, leg1, leg2};
    if (!elementImageSizeValid(width) || !elementImageSizeValid(height)) {
        features_.clear();
    }
    return setNormalizedPoints(points, 3, width, height,
                               "CRCeAngleInGp::normalizeAndSet2DFeaturesOnly(): ", "features out of range",
                               "normalized 2D features out of range out of range");
}

bool CRCeAngleInGp::normalizeAndSetFeatures(const SPoint2d& vertex, const SPoint2d& leg1,
                                            const SPoint2d& leg2, double angle, double width, double height) {
    const bool set = normalizeAndSet2DFeaturesOnly(vertex, leg1, leg2, width, height);
    if (finishSetFeatures(set, angle)) {
        return true;
    }
    reportMessage(2, 5, "CRCeAngleInGp::normalizeAndSetFeatures(): ", "features out of range");
    return false;
}

bool CRCeAngleInGp::checkFeatures() const {
    return checkPointsAndFeature(3, -kElementEpsilon, kElementPi + kElementEpsilon);
}

bool CRCeAngleInGp::groundPoints(const CMapper& mapper, CVectorList& ground) const {
    return points_.size() == 3 && are2dPointsValid(points_) && elementGround(mapper, points_, ground);
}

bool CRCeAngleInGp::pvt_computeAdjusted2dFeatures(const CMapper& mapper, CPointList& adjusted) const {
    if (features_.size() != 1) {
        return false;
    }
    const double alpha = normalizeAngle(features_[0], "CRCeAngleInGp::pvt_computeAdjusted2dFeatures(): ");
    CVectorList g;
    if (!groundPoints(mapper, g)) {
        return false;
    }
    const SPoint3d leg1 = elementSub(g[1], g[0]);
    const SPoint3d leg2 = elementSub(g[2], g[0]);
    const double u = elementLength(leg1);
    const double w = elementLength(leg2);
    const double beta = elementGroundAngle(g);
    if (std::fabs(0.5 * kElementPi - beta) > kElementAngleLimit) {
        return false;
    }
    const SPoint3d e1{leg1.x / u, leg1.y / u, leg1.z / u};
    const SPoint3d e2{leg2.x / w, leg2.y / w, leg2.z / w};
    const SPoint3d sum = elementAdd(e1, e2);
    const double sumLength = elementLength(sum);
    const SPoint3d bisector{sum.x / sumLength, sum.y / sumLength, sum.z / sumLength};
    const double sigma = e1.x * e2.y - e1.y * e2.x >= 0.0 ? 1.0 : -1.0;
    const SPoint3d a =
        elementAdd(g[0], elementTurn(SPoint3d{bisector.x * u, bisector.y * u, 0.0}, -sigma * alpha / 2));
    const SPoint3d b =
        elementAdd(g[0], elementTurn(SPoint3d{bisector.x * w, bisector.y * w, 0.0}, sigma * alpha / 2));
    SPoint2d a1;
    SPoint2d a2;
    if (!elementProject(mapper, a, a1) || !elementProject(mapper, b, a2)) {
        return false;
    }
    const SPoint2d& p0 = points_[0];
    const double d1 = elementDistance(a1, p0);
    const double d2 = elementDistance(a2, p0);
    if (d1 == 0.0 || d2 == 0.0) {
        return false;
    }
    const double l1 = elementDistance(points_[1], p0);
    const double l2 = elementDistance(points_[2], p0);
    adjusted.append(p0);
    adjusted.append(SPoint2d{p0.x + (a1.x - p0.x) / d1 * l1, p0.y + (a1.y - p0.y) / d1 * l1});
    adjusted.append(SPoint2d{p0.x + (a2.x - p0.x) / d2 * l2, p0.y + (a2.y - p0.y) / d2 * l2});
    return true;
}

bool CRCeAngleInGp::pvt_computeShifted2dFeatures(const CMapper& mapper, const SPoint2d& shift,
                                                 CPointList& shifted) const {
    if (features_.size() == 1) {
        normalizeAngle(features_[0], "CRCeAngleInGp::pvt_computeShifted2dFeatures(): ");
    }
    CVectorList g;
    if (!groundPoints(mapper, g)) {
        return false;
    }
    const SPoint2d moved{points_[0].x + shift.x, points_[0].y + shift.y};
    if (!mapper.canMapFromIpToPlaneIn3dParalToGpAtH(moved, 0.0)) {
        return false;
    }
    const SPoint3d vertex = mapper.mapFromIpToPlaneIn3dParalToGpAtH(moved, 0.0);
    SPoint2d a1;
    SPoint2d a2;
    if (!elementProject(mapper, elementAdd(vertex, elementSub(g[1], g[0])), a1) ||
        !elementProject(mapper, elementAdd(vertex, elementSub(g[2], g[0])), a2)) {
        return false;
    }
    shifted.append(moved);
    shifted.append(a1);
    shifted.append(a2);
    return true;
}

bool CRCeAngleInGp::computeGpFeature(const CMapper& mapper, CFeatureList& values) const {
    CVectorList g;
    if (!groundPoints(mapper, g)) {
        return false;
    }
    values.append(elementGroundAngle(g));
    return true;
}

bool CRCeAngleInGp::compute2dResidual(double& residual, const CPointList& adjusted) const {
    residual = elementDistance(points_[1], adjusted[1]) + elementDistance(points_[2], adjusted[2]);
    return true;
}

bool CRCeAngleInGp::compute3dVectors(const CMapper& mapper, CVectorList& vectors) const {
    CVectorList g;
    if (!groundPoints(mapper, g)) {
        return false;
    }
    vectors.append(elementSub(g[1], g[0]));
    vectors.append(elementSub(g[2], g[0]));
    return true;
}

double CRCeAngleInGp::relativeGpFeatureError(const CMapper&) const {
    reportMessage(2, 5, "do not use this method; implementation is erroneous");
    return DBL_MAX;
}

void CRCeAngleInGp::printFeatures() const {
    if (!MOSLV::isMessageWanted(2)) {
        return;
    }
    MOSLV::printMessage(1, "'CRCeAngleInGp' features");
    const char* labels[3] = {"      vertex in ip: x = ", "      end point of leg 1 in ip: x = ",
                             "      end point of leg 2 in ip: x = "};
    for (int i = 0; i < points_.size(); ++i) {
        elementPrintPoint(labels[i], points_[i]);
    }
    if (!features_.empty()) {
        CMessageText text;
        MOSLV::printMessage(1, text.append("      GP-feature 'angle alpha' = ").append(features_[0]).text());
    }
}

// ---- line on the ground

bool CRCeLineInGp::normalizeAndSet2DFeaturesOnly(const SPoint2d& first, const SPoint2d& second, double width,
                                                 double height) {
    const SPoint2d points[2] = {first, second};
    return setNormalizedPoints(points, 2, width, height,
                               "CRCeLineInGp::normalizeAndSet2DFeaturesOnly(): ", "img dim out of range",
                               nullptr);
}

bool CRCeLineInGp::normalizeAndSetFeatures(const SPoint2d& first, const SPoint2d& second, double length,
                                           double width, double height) {
    return finishSetFeatures(normalizeAndSet2DFeaturesOnly(first, second, width, height), length);
}

bool CRCeLineInGp::checkFeatures() const {
    return checkPointsAndFeature(2, kElementMinLength - kElementEpsilon, kElementMaxLength + kElementEpsilon);
}

bool CRCeLineInGp::groundPoints(const CMapper& mapper, CVectorList& ground) const {
    return points_.size() == 2 && elementGround(mapper, points_, ground);
}

bool CRCeLineInGp::pvt_computeAdjusted2dFeatures(const CMapper& mapper, CPointList& adjusted) const {
    CVectorList g;
    if (features_.size() != 1 || !groundPoints(mapper, g)) {
        return false;
    }
    const double length = features_[0];
    const SPoint3d along = elementSub(g[1], g[0]);
    const double d = elementLength(along);
    if (d < 0.5 && length >= 2.0 * d * DBL_MAX) {
        return false;
    }
    const SPoint3d middle{(g[0].x + g[1].x) / 2, (g[0].y + g[1].y) / 2, (g[0].z + g[1].z) / 2};
    const double k = length / (2.0 * d);
    const SPoint3d a{middle.x - along.x * k, middle.y - along.y * k, middle.z - along.z * k};
    const SPoint3d b{middle.x + along.x * k, middle.y + along.y * k, middle.z + along.z * k};
    SPoint2d imageA;
    SPoint2d imageB;
    if (!elementProject(mapper, a, imageA) || !elementProject(mapper, b, imageB)) {
        return false;
    }
    adjusted.append(imageA);
    adjusted.append(imageB);
    return true;
}

bool CRCeLineInGp::pvt_computeShifted2dFeatures(const CMapper& mapper, const SPoint2d& shift,
                                                CPointList& shifted) const {
    if (points_.size() != 2) {
        return false;
    }
    const SPoint2d moved{points_[0].x + shift.x, points_[0].y + shift.y};
    CVectorList g;
    if (!mapper.canMapFromIpToPlaneIn3dParalToGpAtH(moved, 0.0) || !groundPoints(mapper, g)) {
        return false;
    }
    const SPoint3d start = mapper.mapFromIpToPlaneIn3dParalToGpAtH(moved, 0.0);
    SPoint2d end;
    if (!elementProject(mapper, elementAdd(start, elementSub(g[1], g[0])), end)) {
        return false;
    }
    shifted.append(moved);
    shifted.append(end);
    return true;
}

bool CRCeLineInGp::computeGpFeature(const CMapper& mapper, CFeatureList& values) const {
    CVectorList g;
    if (!groundPoints(mapper, g)) {
        return false;
    }
    values.append(elementLength(elementSub(g[1], g[0])));
    return true;
}

bool CRCeLineInGp::compute2dResidual(double& residual, const CPointList& adjusted) const {
    residual = 0.0;
    for (int i = 0; i < adjusted.size() && i < points_.size(); ++i) {
        residual += elementDistance(points_[i], adjusted[i]);
    }
    return true;
}

bool CRCeLineInGp::compute3dVectors(const CMapper& mapper, CVectorList& vectors) const {
    CVectorList g;
    if (!groundPoints(mapper, g)) {
        return false;
    }
    vectors.append(elementSub(g[1], g[0]));
    return true;
}

double CRCeLineInGp::relativeGpFeatureError(const CMapper& mapper) const {
    CVectorList g;
    if (features_.size() != 1 || !groundPoints(mapper, g)) {
        return DBL_MAX;
    }
    return std::fabs(elementLength(elementSub(g[1], g[0])) - features_[0]) / features_[0];
}

void CRCeLineInGp::printFeatures() const {
    elementPrintLine("'CRCeLineInGp' features", points_, features_);
}

// ---- vertical line on the ground

bool CRCeLinePerpOnGp::normalizeAndSetFeatures(const SPoint2d& foot, const SPoint2d& top, double height,
                                               double width, double imageHeight) {
    const SPoint2d points[2] = {foot, top};
    const bool set = setNormalizedPoints(points, 2, width, imageHeight, "", nullptr, nullptr);
    return finishSetFeatures(set, height);
}

bool CRCeLinePerpOnGp::checkFeatures() const {
    return checkPointsAndFeature(2, kElementMinLength - kElementEpsilon, kElementMaxLength + kElementEpsilon);
}

bool CRCeLinePerpOnGp::pvt_computeAdjusted2dFeatures(const CMapper& mapper, CPointList& adjusted) const {
    if (points_.size() != 2 || features_.size() != 1 ||
        !mapper.canMapFromIpToPlaneIn3dParalToGpAtH(points_[0], 0.0)) {
        return false;
    }
    CVectorList line;
    line.append(mapper.mapFromIpToPlaneIn3dParalToGpAtH(points_[0], 0.0));
    line.append(SPoint3d{line[0].x, line[0].y, features_[0]});
    SPoint2d top;
    if (!are3dPointsValid(line) || !elementProject(mapper, line[1], top)) {
        return false;
    }
    adjusted.append(points_[0]);
    adjusted.append(top);
    return true;
}

bool CRCeLinePerpOnGp::pvt_computeShifted2dFeatures(const CMapper& mapper, const SPoint2d& shift,
                                                    CPointList& shifted) const {
    if (points_.size() != 2 || features_.size() != 1 ||
        !mapper.canMapFromIpToPlaneIn3dParalToGpAtH(points_[0], 0.0)) {
        return false;
    }
    CVectorList line;
    line.append(mapper.mapFromIpToPlaneIn3dParalToGpAtH(points_[0], 0.0));
    line.append(SPoint3d{line[0].x, line[0].y, features_[0]});
    const SPoint2d moved{points_[0].x + shift.x, points_[0].y + shift.y};
    if (!are3dPointsValid(line) || !mapper.canMapFromIpToPlaneIn3dParalToGpAtH(moved, 0.0)) {
        return false;
    }
    SPoint3d top = mapper.mapFromIpToPlaneIn3dParalToGpAtH(moved, 0.0);
    top.z += features_[0];
    SPoint2d image;
    if (!elementProject(mapper, top, image)) {
        return false;
    }
    shifted.append(moved);
    shifted.append(image);
    return true;
}

bool CRCeLinePerpOnGp::computeGpFeature(const CMapper& mapper, CFeatureList& values) const {
    double height = 0.0;
    if (!elementVerticalHeight(mapper, points_, height)) {
        return false;
    }
    values.append(height);
    return true;
}

bool CRCeLinePerpOnGp::compute2dResidual(double& residual, const CPointList& adjusted) const {
    residual = elementDistance(points_[1], adjusted[1]);
    return true;
}

bool CRCeLinePerpOnGp::compute3dVectors(const CMapper& mapper, CVectorList& vectors) const {
    double height = 0.0;
    if (!elementVerticalHeight(mapper, points_, height)) {
        return false;
    }
    vectors.append(SPoint3d{0.0, 0.0, height});
    return true;
}

double CRCeLinePerpOnGp::relativeGpFeatureError(const CMapper&) const {
    reportMessage(2, 5, "do not use this method; implementation is erroneous");
    return DBL_MAX;
}

void CRCeLinePerpOnGp::printFeatures() const {
    elementPrintLine("'CRCeLinePerpOnGp' features", points_, features_);
}

} // namespace MOGCC
