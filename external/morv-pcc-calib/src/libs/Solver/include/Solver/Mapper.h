#pragma once
// The camera model of the solver library: one camera orientation (mounting height, tilt and roll; projection
// type, principal point, focal length, aspect ratio and distortion coefficients) checked against fixed
// ranges, with the mappings between 3-D points and image points and the back-projection of an image point
// onto a horizontal plane. Only the perspective projection maps; the distortion coefficients are checked
// and carried but no mapping uses them. One thread per instance.
//
// World frame: ground plane Z = 0, Z up; the centre of projection at (0, 0, h); the camera looks along +Y,
// lowered by the tilt (0 horizontal, pi/2 straight down); the roll turns the image about the optical axis.

#include "Solver/FixedList.h"

#include <cstdint>

namespace MOGCC {

struct SPoint2d {
    double x = 0.0;
    double y = 0.0;
};

struct SPoint3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline constexpr int kMaxDistortionCoefficients = 6;

// Exterior orientation. The defaults are the unset values, outside every range.
struct SExtOri {
    double height = -9999.9;
    double tilt = 15.707963267948966;
    double roll = -15.707963267948966;
};

// Interior orientation in pixels of the image scale. The defaults are the unset values.
struct SIntOri {
    int32_t type = 0; // 1 perspective, 2 equidistant
    double reserved = -1.0;
    double cx = -1.0;
    double cy = -1.0;
    double focal = 0.0;
    double aspect = 0.0; // image y scale relative to x
    MOSLV::CFixedList<double, kMaxDistortionCoefficients> coefficients;
};

struct SCamOri {
    SExtOri ext;
    SIntOri intr;
};

struct SOtherParams {
    double scale = -1.0;          // image scale in pixels
    double marginFraction = 1e10; // how close to the horizon a point may lie, relative to the scale
};

class CMapper {
public:
    CMapper() = default;
    CMapper(const CMapper&) = delete;
    CMapper& operator=(const CMapper&) = delete;
    ~CMapper();

    // Initialises (closing an initialised mapper first) and clears; false for a negative mode.
    bool init(int mode);
    // Unsets every parameter; initialises a mapper that is not.
    void clear();
    void close();
    bool isInitialized() const { return initialized_; }

    // Tests the three records independently and copies each valid one; true when all three are valid.
    bool setParameters(const SIntOri& interior, const SExtOri& exterior, const SOtherParams& other);
    static bool areParamsWithinRange(const SExtOri& exterior);
    static bool areParamsWithinRange(const SIntOri& interior, double scale);
    static bool areParamsWithinRange(const SOtherParams& other);
    static void getOtherParamLimits(SOtherParams& minimum, SOtherParams& maximum);
    bool getExtOri(SExtOri& exterior) const;
    bool areAllParamsValid() const { return allValid_; }

    bool canMapFrom3dToIp(const SPoint3d& point) const;
    // (-1000, -1000) when refused.
    SPoint2d mapFrom3dToIp(const SPoint3d& point) const;
    bool is2dPointElementOfIpDisk(const SPoint2d& point) const;
    bool canMapFromIpToPlaneIn3dParalToGpAtH(const SPoint2d& point, double planeHeight) const;
    // (0, 0, 0) when refused.
    SPoint3d mapFromIpToPlaneIn3dParalToGpAtH(const SPoint2d& point, double planeHeight) const;
    // The point on the viewing ray of p whose horizontal distance from the camera equals that of q's ground
    // point (in the vertical plane through it).
    SPoint3d mapFromIpRadiusToCamTheta(const SPoint2d& p, const SPoint2d& q) const;
    // Whether a vertical line standing on the ground at this image point can be measured.
    bool isFootPointUsable(const SPoint2d& point) const;
    // The image of the point heightOffset above the ground point of `point`.
    bool mapIpToRaisedIp(const SPoint2d& point, double heightOffset, SPoint2d& raised) const;

private:
    bool initialized_ = false;
    SExtOri ext_;
    SIntOri int_;
    SOtherParams other_;
    bool intValid_ = false;
    bool extValid_ = false;
    bool otherValid_ = false;
    bool allValid_ = false;
    double sinTilt_ = 0.0;
    double cosTilt_ = 0.0;
    double tanTilt_ = 0.0;
    int tiltQuadrant_ = 0;
    double sinRoll_ = 0.0;
    double cosRoll_ = 0.0;
    double invAspect_ = 0.0;
    double invFocal_ = 0.0;
    double margin_ = 0.0;
    double diskRadius_ = 0.0;
    double diskRadius2_ = 0.0;
    double belowTop_ = 0.0; // horizon band of a plane below the centre of projection
    double belowBottom_ = 0.0;
    double aboveTop_ = 0.0; // and of a plane above it
    double aboveBottom_ = 0.0;

    void unsetAll();
    void computeMembersDependentOnPars();
    double rolledVertical(const SPoint2d& point) const;
};

} // namespace MOGCC
