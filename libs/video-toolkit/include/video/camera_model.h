#pragma once
// The geometric model of one camera: lens (focal length, principal point, radial distortion as a polynomial
// or a measured table, perspective or fisheye projection), mounting pose and the surface that rays from the
// camera meet. Image points are in image units (0..1 across and down); normalised coordinates are
// u = 2x - 1 and v = (2y - 1) / aspect. Plain record and functions; any thread.

#include "gfx/raytracer.h"
#include "math/types.h"
#include "video/camera_calibration.h"

#include <cstdint>

namespace video {

inline constexpr uint32_t kLensTableSize = 1025; // 1024 samples and the table's scale

// The value of a table at `value` (the last entry is the input that maps to the table's end).
float lookupLensTable(const float* table, float value);

struct CameraModelSensor {
    enum DistortionType : int32_t { DM_Polynomal = 0, DM_MeasuredTable = 1 };

    float width = 1.0f;
    float height = 1.0f; // 1 / image aspect
    int32_t distortion_type = DM_Polynomal;
    float principalPointX = 0.5f;
    float principalPointY = 0.5f;
    float k1 = 0;
    float k2 = 0;
    float scale = 1.0f;
    float angleTable[kLensTableSize] = {};  // field angle -> normalised image radius / hmax
    float radiusTable[kLensTableSize] = {}; // polynomial: ideal radius -> image radius

    // Image point to ideal point (polynomial lenses; identity for measured tables).
    static math::vec2 undistortPoint(const CameraModelSensor& sensor, const math::vec2& p);
    // Ideal point to image point through the radius table.
    static math::vec2 distortPoint(const CameraModelSensor& sensor, const math::vec2& p);
};

struct CameraModelPose {
    float x = 0;
    float y = 0;
    float z = 0;
    float pan = 0;
    float tilt = 0;
    float roll = 0;
    float headPan = 0;
    float headTilt = 0;
    float headRoll = 0;
};

enum class CameraModelSurface : int32_t { ScreenPlane = 0, Sphere = 1, Plane = 2 };

// A plane a·x + b·y + c·z + offset = 0.
struct CameraModelPlane {
    CameraModelSurface kind = CameraModelSurface::Plane;
    math::vec3 normal = {0, 0, 1};
    float offset = 0;
};

struct CameraModelHit {
    gfx::Ray ray;
    float distance = 0;
    math::vec2 imagePoint = {0, 0};
};

struct CameraModel {
    int32_t fisheye = 0;
    float focalLength = 1.0f; // in units of the image width
    CameraModelPose pose;
    CameraModelSensor sensor;
    float projectionOffset[2] = {};
    int32_t heightValid = 0;
    float height = 0;
    CameraModelSurface surfaceKind = CameraModelSurface::ScreenPlane;
    math::vec3 surfaceParams = {0, 0, 0}; // sphere centre or plane normal
    float surfaceDistance = 1.0f;         // screen-plane distance, sphere radius or plane offset

    // False (camera at the origin) for a geographic position.
    static bool init(CameraModel& model, const CameraCalibrationIntrinsics& intrinsics,
                     const CameraCalibrationPose& pose, float aspect);
    // Rebuilds the polynomial table after k1, k2 or the principal point changed.
    static void updateDistortion(CameraModel& model);
    static math::mat4 getCameraToWorld(const CameraModel& model);
    // The perspective projection (near 0.1, far `farPlane`).
    static math::mat4 getProjection(const CameraModel& model, float farPlane = 10.0f);
    // World point to image point; true when the point lies in front (and, with `clip`, inside the image).
    static bool projectPoint(const CameraModel& model, const math::vec3& world, const math::mat4& transform,
                             math::vec2& out, bool clip);
    static gfx::Ray imagePointToRay(const CameraModel& model, const math::vec2& p, bool useDistortion);
    static bool intersectRay(const CameraModel& model, const gfx::Ray& ray, const math::mat4& transform,
                             float& distance);
    static bool intersectImagePoint(const CameraModel& model, const math::vec2& p,
                                    const math::mat4& transform, CameraModelHit& out, bool useDistortion);
    static CameraModelPlane getViewPlane(const CameraModel& model, float distance);
    // The surface as the camera sees it, for drawing the picture on: positions, normals (in the vertices'
    // free values) and texture coordinates; missed rays give NaN positions.
    static bool buildSurfaceMesh(const CameraModel& model, gfx::RayCaster::Surface& surface);
};

} // namespace video
