#pragma once
// Calibration elements: what the user marks in the image together with a known measure on the ground plane.
// An angle between two ground lines, a ground line of known length, or a vertical line of known height
// standing on the ground. Given a camera in a CMapper, an element works out where its image points would
// have to lie for the measure to hold (its adjusted points); its residual is the image distance between
// the marked and the adjusted points. Image points are normalised (divided by the image width and height).

#include "Solver/FixedList.h"
#include "Solver/Mapper.h"

namespace MOGCC {

using CPointList = MOSLV::CFixedList<SPoint2d, 3>;
using CFeatureList = MOSLV::CFixedList<double, 2>;
using CVectorList = MOSLV::CFixedList<SPoint3d, 3>;

class CRCalibElement {
public:
    CRCalibElement(const CRCalibElement&) = delete;
    CRCalibElement& operator=(const CRCalibElement&) = delete;
    virtual ~CRCalibElement() = default;

    virtual bool checkFeatures() const = 0;
    virtual bool pvt_computeAdjusted2dFeatures(const CMapper& mapper, CPointList& adjusted) const = 0;
    // The element moved on the ground so that its first point moves by `shift` in the image.
    virtual bool pvt_computeShifted2dFeatures(const CMapper& mapper, const SPoint2d& shift,
                                              CPointList& shifted) const = 0;
    // The measure the camera in `mapper` implies for the marked points.
    virtual bool computeGpFeature(const CMapper& mapper, CFeatureList& values) const = 0;
    virtual bool compute2dResidual(double& residual, const CPointList& adjusted) const = 0;
    virtual bool compute3dVectors(const CMapper& mapper, CVectorList& vectors) const = 0;
    virtual double relativeGpFeatureError(const CMapper& mapper) const = 0;
    virtual void printFeatures() const = 0;

    bool computeResidual(const CMapper& mapper, double& residual) const;
    // Replaces the marked points by the adjusted ones.
    bool adjust2dFeatures(const CMapper& mapper);
    void getFeatures(CPointList& points, CFeatureList& features) const;
    bool isLineType() const { return lineType_; }

    static bool are2dPointsValid(const CPointList& points);
    static bool are3dPointsValid(const CVectorList& points);

protected:
    explicit CRCalibElement(bool lineType) : lineType_(lineType) {}
    // Divides the points by (width, height) and stores them when valid; false for a size outside the
    // image-scale limits or invalid points. `sizeMessage` and `pointsMessage` (may be null) name the failure.
    bool setNormalizedPoints(const SPoint2d* points, int count, double width, double height,
                             const char* prefix, const char* sizeMessage, const char* pointsMessage);
    bool checkPointsAndFeature(int pointCount, double lowest, double highest) const;
    // Sets the points (through `pointsSet`) and the one feature, keeping both only when they pass.
    bool finishSetFeatures(bool pointsSet, double feature);

    CPointList points_;
    CFeatureList features_;

private:
    bool lineType_ = false;
};

// An angle between two lines on the ground: vertex, end of leg 1, end of leg 2; the angle in radians.
class CRCeAngleInGp final : public CRCalibElement {
public:
    CRCeAngleInGp() : CRCalibElement(false) {}
    bool normalizeAndSet2DFeaturesOnly(const SPoint2d& vertex, const SPoint2d& leg1, const SPoint2d& leg2,
                                       double width, double height);
    bool normalizeAndSetFeatures(const SPoint2d& vertex, const SPoint2d& leg1, const SPoint2d& leg2,
                                 double angle, double width, double height);

    bool checkFeatures() const override;
    bool pvt_computeAdjusted2dFeatures(const CMapper& mapper, CPointList& adjusted) const override;
    bool pvt_computeShifted2dFeatures(const CMapper& mapper, const SPoint2d& shift,
                                      CPointList& shifted) const override;
    bool computeGpFeature(const CMapper& mapper, CFeatureList& values) const override;
    bool compute2dResidual(double& residual, const CPointList& adjusted) const override;
    bool compute3dVectors(const CMapper& mapper, CVectorList& vectors) const override;
    double relativeGpFeatureError(const CMapper& mapper) const override;
    void printFeatures() const override;

    // Folds an angle into [0, pi], printing what it changed (and a warning near 0 or pi) after `prefix`.
    static double normalizeAngle(double angle, const char* prefix);

private:
    bool groundPoints(const CMapper& mapper, CVectorList& ground) const;
};

// A line of known length on the ground: its two end points.
class CRCeLineInGp final : public CRCalibElement {
public:
    CRCeLineInGp() : CRCalibElement(true) {}
    bool normalizeAndSet2DFeaturesOnly(const SPoint2d& first, const SPoint2d& second, double width,
                                       double height);
    bool normalizeAndSetFeatures(const SPoint2d& first, const SPoint2d& second, double length, double width,
                                 double height);

    bool checkFeatures() const override;
    bool pvt_computeAdjusted2dFeatures(const CMapper& mapper, CPointList& adjusted) const override;
    bool pvt_computeShifted2dFeatures(const CMapper& mapper, const SPoint2d& shift,
                                      CPointList& shifted) const override;
    bool computeGpFeature(const CMapper& mapper, CFeatureList& values) const override;
    bool compute2dResidual(double& residual, const CPointList& adjusted) const override;
    bool compute3dVectors(const CMapper& mapper, CVectorList& vectors) const override;
    double relativeGpFeatureError(const CMapper& mapper) const override;
    void printFeatures() const override;

private:
    bool groundPoints(const CMapper& mapper, CVectorList& ground) const;
};

// A vertical line of known height standing on the ground: foot point, top point.
class CRCeLinePerpOnGp final : public CRCalibElement {
public:
    CRCeLinePerpOnGp() : CRCalibElement(true) {}
    bool normalizeAndSetFeatures(const SPoint2d& foot, const SPoint2d& top, double height, double width,
                                 double imageHeight);

    bool checkFeatures() const override;
    bool pvt_computeAdjusted2dFeatures(const CMapper& mapper, CPointList& adjusted) const override;
    bool pvt_computeShifted2dFeatures(const CMapper& mapper, const SPoint2d& shift,
                                      CPointList& shifted) const override;
    bool computeGpFeature(const CMapper& mapper, CFeatureList& values) const override;
    bool compute2dResidual(double& residual, const CPointList& adjusted) const override;
    bool compute3dVectors(const CMapper& mapper, CVectorList& vectors) const override;
    double relativeGpFeatureError(const CMapper& mapper) const override;
    void printFeatures() const override;
};

inline constexpr int kMaxCalibElements = 150;
using CCalibElementList = MOSLV::CFixedList<CRCalibElement*, kMaxCalibElements>;

// How many elements measure a length (ground lines and vertical lines).
int countLineTypeElements(const CCalibElementList& elements);

} // namespace MOGCC
