#include "video/camera_model.h"

#include "math/frustum.h"
#include "math/mat4.h"
#include "math/vector.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace video {

namespace {

constexpr float kModelPi = std::numbers::pi_v<float>;
constexpr float kModelHalfPi = kModelPi / 2.0f;
constexpr float kModelNear = 0.1f;
constexpr uint32_t kModelTableLast = kLensTableSize - 1; // the scale entry
constexpr uint32_t kModelLastSample = kModelTableLast - 1;
// Values at or beyond this fraction of the table's scale read its last sample.
constexpr float kModelLastSampleAt =
    static_cast<float>(kModelLastSample) / static_cast<float>(kModelTableLast);
constexpr uint32_t kModelMaxSplinePoints = 63;
constexpr float kModelRimMargin = 1.05f; // angle table reach beyond the lens's last field angle

math::mat4 modelCameraAxes() {
    return {{0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1}};
}

math::mat4 modelFisheyeAxes() {
    math::mat4 x;
    math::mat4 z;
    math::mat4RotationX(x, -kModelHalfPi);
    math::mat4RotationZ(z, kModelPi);
    math::mat4 out;
    math::mat4Multiply(out, x, z);
    return out;
}

math::mat4 modelMultiply(const math::mat4& a, const math::mat4& b) {
    math::mat4 out;
    math::mat4Multiply(out, a, b);
    return out;
}

math::mat4 modelPoseMatrix(float x, float y, float z, float pan, float tilt, float roll) {
    math::mat4 t;
    math::mat4 rz;
    math::mat4 ry;
    math::mat4 rx;
    math::mat4Translation(t, {x, y, z});
    math::mat4RotationZ(rz, pan);
    math::mat4RotationY(ry, tilt);
    math::mat4RotationX(rx, roll);
    return modelMultiply(modelMultiply(t, rz), modelMultiply(ry, rx));
}

math::vec3 modelTransformPoint(const math::mat4& m, const math::vec3& p) {
    const math::vec4 r = math::mat4Transform(m, {p.x, p.y, p.z, 1.0f});
    return {r.x, r.y, r.z};
}

math::vec3 modelTransformDirection(const math::mat4& m, const math::vec3& d) {
    const math::vec4 r = math::mat4Transform(m, {d.x, d.y, d.z, 0.0f});
    return {r.x, r.y, r.z};
}

math::mat4 modelInverse(const math::mat4& m) {
    math::mat4 out;
    math::mat4Inverse(out, m);
    return out;
}

math::mat4 modelTranspose(const math::mat4& m) {
    math::mat4 out;
    math::mat4Transpose(out, m);
    return out;
}

float modelAspect(const CameraModelSensor& sensor) {
    return sensor.width / sensor.height;
}

math::vec2 modelPrincipalNormalised(const CameraModelSensor& sensor) {
    return {2.0f * sensor.principalPointX - 1.0f,
            (2.0f * sensor.principalPointY - 1.0f) / modelAspect(sensor)};
}

// Whether the polynomial lens bends at all; projectPoint distorts exactly when this holds, so undistortion
// must apply it in the same cases (a negative k1 is a pincushion lens, not "no lens").
bool modelHasPolynomialLens(const CameraModelSensor& sensor) {
    return sensor.k1 != 0.0f || sensor.k2 != 0.0f;
}

// Ideal radius of the image radius r.
float modelPolynomialRadius(const CameraModelSensor& sensor, float r) {
    const float r2 = r * r;
    return r * std::fabs((sensor.k1 * r2 + sensor.k2 * r2 * r2 + 1.0f) * sensor.scale);
}

// The squared image radius up to which the ideal radius keeps growing, at most `corner`. A strong pincushion
// lens (k1 < 0) folds back beyond some radius; past the fold an ideal radius has two image radii and the
// table would keep the outer one, so it covers only the range that can be inverted.
float modelMonotonicSquaredRadius(const CameraModelSensor& sensor, float corner) {
    constexpr uint32_t kSteps = 1023;
    float previous = 0.0f;
    for (uint32_t i = 1; i <= kSteps; ++i) {
        const float si = static_cast<float>(i) / static_cast<float>(kSteps) * corner;
        const float radius = modelPolynomialRadius(sensor, std::sqrt(si));
        if (!(radius > previous)) {
            return static_cast<float>(i - 1) / static_cast<float>(kSteps) * corner;
        }
        previous = radius;
    }
    return corner;
}

// R(r) in double precision, for inverting it.
double modelPolynomialRadiusExact(const CameraModelSensor& sensor, double r) {
    const double r2 = r * r;
    return r * std::fabs((sensor.k1 * r2 + sensor.k2 * r2 * r2 + 1.0) * sensor.scale);
}

// The table maps an ideal radius to its image radius: entry i holds the image radius whose ideal radius is
// i / 1023 of the largest. Each entry is the exact inverse (by bisection on the range where R grows), so
// that undistorting and distorting again meet to well under a pixel; spreading the forward samples over the
// entries and filling the gaps would be off by up to half an entry.
void modelBuildPolynomialTable(CameraModelSensor& sensor) {
    constexpr int kBisections = 60;
    const float aspect = modelAspect(sensor);
    const float dy = std::fabs(2.0f * sensor.principalPointY - 1.0f) / aspect + sensor.height / sensor.width;
    const float dx = std::fabs(2.0f * sensor.principalPointX - 1.0f) + 1.0f;
    const double reach =
        std::sqrt(static_cast<double>(modelMonotonicSquaredRadius(sensor, dy * dy + dx * dx)));
    float* table = sensor.radiusTable;
    const double top = modelPolynomialRadiusExact(sensor, reach);
    table[kModelTableLast] = static_cast<float>(top);
    for (uint32_t i = 0; i < kModelTableLast; ++i) {
        const double ideal = static_cast<double>(i) / kModelLastSample * top;
        double low = 0.0;
        double high = reach;
        for (int k = 0; k < kBisections; ++k) {
            const double middle = 0.5 * (low + high);
            (modelPolynomialRadiusExact(sensor, middle) < ideal ? low : high) = middle;
        }
        table[i] = static_cast<float>(0.5 * (low + high));
    }
}

// Natural cubic spline through (x, y), sampled over [0, hmax * range] into `table` (values / hmax). Samples
// that flatten towards the rim make the spline overshoot and come back; the table keeps the largest value so
// far, so that it never falls and every image radius has one field angle.
bool modelBuildSpline(float* table, const float* xs, const float* ys, uint32_t count, float hmax,
                      float range) {
    if (count < 2 || count > kModelMaxSplinePoints) {
        return false;
    }
    double second[kModelMaxSplinePoints] = {};
    double u[kModelMaxSplinePoints] = {};
    for (uint32_t i = 1; i + 1 < count; ++i) {
        const double sig = (xs[i] - xs[i - 1]) / static_cast<double>(xs[i + 1] - xs[i - 1]);
        const double p = sig * second[i - 1] + 2.0;
        second[i] = (sig - 1.0) / p;
        const double slope = (ys[i + 1] - ys[i]) / static_cast<double>(xs[i + 1] - xs[i]) -
                             (ys[i] - ys[i - 1]) / static_cast<double>(xs[i] - xs[i - 1]);
        u[i] = (6.0 * slope / (xs[i + 1] - xs[i - 1]) - sig * u[i - 1]) / p;
    }
    second[count - 1] = 0.0;
    for (uint32_t k = count - 1; k-- > 0;) {
        second[k] = second[k] * second[k + 1] + u[k];
    }
    second[0] = 0.0;
    const double scale = static_cast<double>(hmax) * range;
    float highest = 0.0f;
    for (uint32_t i = 0; i < kModelTableLast; ++i) {
        const double x = static_cast<double>(i) / kModelLastSample * scale;
        uint32_t segment = 0;
        for (uint32_t k = 0; k + 1 < count; ++k) {
            if (xs[k] < x) {
                segment = k;
            }
        }
        const double h = xs[segment + 1] - xs[segment];
        const double a = (xs[segment + 1] - x) / h;
        const double b = (x - xs[segment]) / h;
        const double y =
            a * ys[segment] + b * ys[segment + 1] +
            ((a * a * a - a) * second[segment] + (b * b * b - b) * second[segment + 1]) * h * h / 6.0;
        const auto value = static_cast<float>(y / hmax);
        if (i == 0 || (std::isfinite(value) && value > highest)) {
            highest = std::isfinite(value) ? value : 0.0f;
        }
        table[i] = highest;
    }
    table[kModelTableLast] = static_cast<float>(scale);
    return true;
}

// The angle table's sampling range in units of hmax: hmax x pi, widened to a little beyond the lens's last
// field angle when that lies outside it (a wide lens on a wide picture has a small hmax), so that no angle of
// the lens is cut off; the lookup holds its last entry over the table's last 1/1024, which near the rim of a
// steep lens would swallow a few pixels, hence the margin.
float modelSplineRange(float lastAngle, float hmax) {
    return std::fmax(kModelPi, kModelRimMargin * lastAngle / hmax);
}

// The radius table maps the image radius i / 1023 to its field angle / hmax. Each entry is found on the angle
// table as the lookup reads it (linear between entries), so that looking an angle up and its radius back meet
// exactly; the angle table never falls, so one walk over it finds the entries in order.
void modelInvertTable(CameraModelSensor& sensor, float hmax) {
    const float* angles = sensor.angleTable;
    float* radii = sensor.radiusTable;
    const double scale = angles[kModelTableLast];
    uint32_t j = 0;
    for (uint32_t i = 0; i < kModelTableLast; ++i) {
        const double radius = static_cast<double>(i) / kModelLastSample;
        while (j < kModelTableLast && angles[j] < radius) {
            ++j;
        }
        double position = 0.0;
        if (j == kModelTableLast) {
            position = static_cast<double>(kModelTableLast - 1);
        } else if (j > 0) {
            const double below = angles[j - 1];
            position = static_cast<double>(j - 1) + (radius - below) / (angles[j] - below);
        }
        radii[i] = static_cast<float>(position / kModelLastSample * scale / hmax);
    }
    radii[kModelTableLast] = hmax;
}

void modelBuildMeasuredTable(CameraModel& model, const CameraCalibrationDistortion& distortion) {
    CameraModelSensor& sensor = model.sensor;
    const float ratio = sensor.width / sensor.height;
    const float g = 1.0f / std::sqrt(ratio * ratio + 1.0f);
    float xs[kCameraCalibrationTableSize];
    float ys[kCameraCalibrationTableSize];
    float hmax = 0.0f;
    const uint32_t count = static_cast<uint32_t>(distortion.count);
    for (uint32_t i = 0; i < count; ++i) {
        xs[i] = distortion.radius[i];
        ys[i] = g * distortion.mapped[i];
        hmax = std::fmax(hmax, ys[i]);
    }
    if (xs[count - 1] * 2.0f > 2.6179938f) {
        model.fisheye = 1;
    }
    if (hmax > 0.0f &&
        modelBuildSpline(sensor.angleTable, xs, ys, count, hmax, modelSplineRange(xs[count - 1], hmax))) {
        modelInvertTable(sensor, hmax);
    }
}

void modelDecompose(const math::mat4& m, CameraModelPose& pose) {
    const float* e = m.m;
    pose.x = e[12];
    pose.y = e[13];
    pose.z = e[14];
    if (e[2] > 0.99999f) {
        pose.pan = -std::atan2(e[4], e[5]);
        pose.tilt = -kModelHalfPi;
        pose.roll = 0.0f;
    } else if (e[2] < -0.99999f) {
        pose.pan = -std::atan2(e[4], e[5]);
        pose.tilt = kModelHalfPi;
        pose.roll = 0.0f;
    } else {
        pose.pan = -std::atan2(-e[1], e[0]);
        pose.tilt = -std::asin(e[2]);
        pose.roll = -std::atan2(-e[6], e[10]);
    }
}

// Polynomial undistortion in normalised coordinates.
math::vec2 modelUndistortNormalised(const CameraModelSensor& sensor, math::vec2 p) {
    if (modelHasPolynomialLens(sensor)) {
        const math::vec2 c = modelPrincipalNormalised(sensor);
        const math::vec2 d = {p.x - c.x, p.y - c.y};
        const float r2 = d.x * d.x + d.y * d.y;
        const float s = (sensor.k2 * r2 * r2 + sensor.k1 * r2 + 1.0f) * sensor.scale;
        p = {c.x + s * d.x, c.y + s * d.y};
    }
    return p;
}

math::vec2 modelDistortNormalised(const CameraModelSensor& sensor, math::vec2 p) {
    const math::vec2 c = modelPrincipalNormalised(sensor);
    const math::vec2 d = {p.x - c.x, p.y - c.y};
    const float r = std::sqrt(d.x * d.x + d.y * d.y);
    if (r == 0.0f) {
        return p;
    }
    const float image = lookupLensTable(sensor.radiusTable, r);
    return {c.x + d.x * image / r, c.y + d.y * image / r};
}

math::vec2 modelToNormalised(const CameraModelSensor& sensor, const math::vec2& p) {
    return {2.0f * p.x - 1.0f, (2.0f * p.y - 1.0f) / modelAspect(sensor)};
}

math::vec2 modelFromNormalised(const CameraModelSensor& sensor, const math::vec2& n) {
    return {(n.x + 1.0f) / 2.0f, (modelAspect(sensor) * n.y + 1.0f) / 2.0f};
}

// The hits of a ray (in the model's frame) with the model's surface.
bool modelSurfaceHits(const CameraModel& model, const gfx::Ray& ray, gfx::RayHits& hits) {
    const math::mat4 cameraToWorld = CameraModel::getCameraToWorld(model);
    const math::vec3 camera = {cameraToWorld.m[12], cameraToWorld.m[13], cameraToWorld.m[14]};
    const math::vec3& params = model.surfaceParams;
    if (model.surfaceKind == CameraModelSurface::Plane) {
        return gfx::RayPlaneIntersection({params.x, params.y, params.z, model.surfaceDistance})
            .intersect(ray, hits);
    }
    if (model.fisheye != 0) {
        return gfx::RaySphereIntersection(camera, model.surfaceDistance).intersect(ray, hits);
    }
    if (model.surfaceKind == CameraModelSurface::Sphere) {
        const bool aroundOrigin =
            params.x == ray.origin.x && params.y == ray.origin.y && params.z == ray.origin.z;
        return aroundOrigin ? gfx::RaySimpleSphereIntersection(model.surfaceDistance).intersect(ray, hits)
                            : gfx::RaySphereIntersection(params, model.surfaceDistance).intersect(ray, hits);
    }
    const CameraModelPlane view = CameraModel::getViewPlane(model, model.surfaceDistance);
    return gfx::RayPlaneIntersection({view.normal.x, view.normal.y, view.normal.z, view.offset})
        .intersect(ray, hits);
}

constexpr uint32_t kModelFisheyeRings = 33;
constexpr uint32_t kModelFisheyeRingVertices = 279;
constexpr uint32_t kModelFisheyeIndices = 53568;
constexpr uint32_t kModelGridSize = 96;

void modelSetNaN(gfx::RayCaster::Surface::Vertex& v) {
    v.x = v.y = v.z = std::numeric_limits<float>::quiet_NaN();
}

bool modelBuildFisheyeMesh(const CameraModel& model, gfx::RayCaster::Surface& surface) {
    const CameraModelSensor& sensor = model.sensor;
    const bool plane = model.surfaceKind == CameraModelSurface::Plane;
    const float radius = plane ? 1.0f : model.surfaceDistance;
    math::mat4 rx;
    math::mat4RotationX(rx, -kModelHalfPi);
    const math::mat4 cameraToWorld = CameraModel::getCameraToWorld(model);
    const math::mat4 toWorld = modelMultiply(cameraToWorld, rx);
    const math::vec3 camera = {cameraToWorld.m[12], cameraToWorld.m[13], cameraToWorld.m[14]};
    const float aspect = modelAspect(sensor);
    uint32_t count = 0;
    for (uint32_t i = 0; i < kModelFisheyeRings; ++i) {
        const float phi =
            static_cast<float>(i) * kModelPi / static_cast<float>(kModelFisheyeRings - 1) * 0.5f;
        for (uint32_t k = 0; k < kModelFisheyeRingVertices; ++k) {
            const float psi =
                static_cast<float>(k) * 2.0f * kModelPi / static_cast<float>(kModelFisheyeRingVertices - 1);
            const float c1 = radius * std::sin(phi) * std::cos(psi);
            const float c2 = radius * std::sin(phi) * std::sin(psi);
            const float c3 = radius * std::cos(phi);
            gfx::RayCaster::Surface::Vertex& v = surface.vertices[count++];
            const math::vec3 position = modelTransformPoint(toWorld, {c2, c3, c1});
            v.x = position.x;
            v.y = position.y;
            v.z = position.z;
            v.free[0] = position.x / radius;
            v.free[1] = position.y / radius;
            v.free[2] = position.z / radius;
            const float rho = std::sqrt(c1 * c1 + c2 * c2);
            const float theta = c3 > 0.0f ? std::atan(rho / c3) : kModelHalfPi;
            const float e = sensor.distortion_type == CameraModelSensor::DM_MeasuredTable
                                ? lookupLensTable(sensor.angleTable, theta)
                                : theta / kModelHalfPi;
            const float s1 = rho > 0.0f ? c1 / rho * e : 0.0f;
            const float s2 = rho > 0.0f ? c2 / rho * e : 0.0f;
            v.u = (s2 + 1.0f) / 2.0f;
            v.v = 1.0f - (aspect * s1 + 1.0f) / 2.0f;
            if (plane) {
                gfx::Ray ray;
                ray.origin = camera;
                math::vec3Normalize(ray.direction,
                                    {position.x - camera.x, position.y - camera.y, position.z - camera.z});
                gfx::RayHits hits;
                const math::vec3& n = model.surfaceParams;
                if (gfx::RayPlaneIntersection({n.x, n.y, n.z, model.surfaceDistance}).intersect(ray, hits) &&
                    hits.count > 0) {
                    const float t = hits.hits[0].distance;
                    v.x = camera.x + ray.direction.x * t;
                    v.y = camera.y + ray.direction.y * t;
                    v.z = camera.z + ray.direction.z * t;
                } else {
                    modelSetNaN(v);
                }
                v.free[0] = n.x;
                v.free[1] = n.y;
                v.free[2] = n.z;
            }
        }
    }
    surface.num_vertices = count;
    uint32_t index = 0;
    for (uint32_t i = 0; i + 1 < kModelFisheyeRings; ++i) {
        for (uint32_t k = 0; k < kModelFisheyeRingVertices; ++k) {
            const uint32_t a = kModelFisheyeRingVertices * i + k;
            const uint32_t next = a + kModelFisheyeRingVertices; // the same vertex on the next ring
            const uint32_t triangles[6] = {next, next - 1, a, next, a, a + 1};
            for (uint32_t t : triangles) {
                surface.indices[index++] = static_cast<uint16_t>(t);
            }
        }
    }
    surface.num_indices = index;
    return surface.num_indices <= kModelFisheyeIndices;
}

bool modelBuildPerspectiveMesh(const CameraModel& model, gfx::RayCaster::Surface& surface) {
    gfx::RayCaster::buildGridSurface(&surface, kModelGridSize, kModelGridSize, {0.0f, 0.0f}, {1.0f, 1.0f},
                                     0.0f);
    gfx::RayCaster caster;
    caster.init(nullptr);
    caster.setCamera(CameraModel::getCameraToWorld(model), CameraModel::getProjection(model), 1.0f, 1.0f);
    const CameraModelSensor& sensor = model.sensor;
    for (uint32_t i = 0; i < surface.num_vertices; ++i) {
        gfx::RayCaster::Surface::Vertex& v = surface.vertices[i];
        math::vec2 point = {v.x, v.y};
        if (modelHasPolynomialLens(sensor)) {
            point = modelFromNormalised(sensor,
                                        modelUndistortNormalised(sensor, modelToNormalised(sensor, point)));
        }
        const gfx::Ray ray = caster.makeRay(point.x, point.y);
        gfx::RayHits hits;
        if (!modelSurfaceHits(model, ray, hits) || hits.count == 0) {
            modelSetNaN(v);
            continue;
        }
        const gfx::RayHit& hit = hits.hits[hits.count >= 2 ? 1 : 0];
        v.x = ray.origin.x + ray.direction.x * hit.distance;
        v.y = ray.origin.y + ray.direction.y * hit.distance;
        v.z = ray.origin.z + ray.direction.z * hit.distance;
        v.free[0] = hit.normal.x;
        v.free[1] = hit.normal.y;
        v.free[2] = hit.normal.z;
    }
    return true;
}
} // namespace

float lookupLensTable(const float* table, float value) {
    const float t = value / table[kModelTableLast];
    if (!(t < kModelLastSampleAt)) {
        return table[kModelLastSample];
    }
    if (t <= 0.0f) {
        return table[0];
    }
    const float position = static_cast<float>(kModelLastSample) * t;
    const auto i = static_cast<uint32_t>(position);
    const float f = position - static_cast<float>(i);
    return (1.0f - f) * table[i] + f * table[i + 1];
}

math::vec2 CameraModelSensor::undistortPoint(const CameraModelSensor& sensor, const math::vec2& p) {
    if (sensor.distortion_type != DM_Polynomal) {
        return p;
    }
    return modelFromNormalised(sensor, modelUndistortNormalised(sensor, modelToNormalised(sensor, p)));
}

math::vec2 CameraModelSensor::distortPoint(const CameraModelSensor& sensor, const math::vec2& p) {
    if (sensor.distortion_type != DM_Polynomal) {
        return p;
    }
    return modelFromNormalised(sensor, modelDistortNormalised(sensor, modelToNormalised(sensor, p)));
}

bool CameraModel::init(CameraModel& model, const CameraCalibrationIntrinsics& intrinsics,
                       const CameraCalibrationPose& pose, float aspect) {
    model.sensor = CameraModelSensor{};
    model.sensor.width = 1.0f;
    model.sensor.height = 1.0f / aspect;
    model.fisheye = intrinsics.distortion.type == kCalibrationDistortionTable ? 1 : 0;
    if (intrinsics.widthRatio > 0.0f) {
        model.focalLength = 0.5f / std::tan(std::atan(0.5f * intrinsics.widthRatio));
    }
    model.sensor.k1 = intrinsics.distortion.k1;
    model.sensor.k2 = intrinsics.distortion.k2;
    model.sensor.principalPointX = intrinsics.principalPoint.x + 0.5f;
    model.sensor.principalPointY = intrinsics.principalPoint.y + 0.5f;
    model.sensor.scale = 1.0f;
    const int32_t count = intrinsics.distortion.count;
    if (count <= 0) {
        model.sensor.distortion_type = CameraModelSensor::DM_Polynomal;
        modelBuildPolynomialTable(model.sensor);
    } else {
        model.sensor.distortion_type = CameraModelSensor::DM_MeasuredTable;
        CameraCalibrationDistortion table = intrinsics.distortion;
        table.count = count > static_cast<int32_t>(kCameraCalibrationTableSize)
                          ? static_cast<int32_t>(kCameraCalibrationTableSize)
                          : count;
        modelBuildMeasuredTable(model, table);
    }
    bool ok = true;
    math::vec3 position = {0, 0, 0};
    if (pose.positionKind == kCalibrationPositionLocal) {
        position = {pose.x, pose.y, pose.z};
    } else if (pose.positionKind == kCalibrationPositionGeographic) {
        ok = false;
    }
    const float pan = pose.orientationValid != 0 ? pose.angles[0] : 0.0f;
    const float tilt = pose.orientationValid != 0 ? pose.angles[1] : 0.0f;
    const float roll = pose.orientationValid != 0 ? pose.angles[2] : 0.0f;
    model.heightValid = pose.heightValid != 0 ? 1 : 0;
    model.height = pose.heightValid != 0 ? pose.height : 0.0f;
    modelDecompose(modelPoseMatrix(position.x, position.y, position.z, pan, tilt, roll), model.pose);
    model.pose.headPan = pose.reportedAnglesA[0];
    model.pose.headTilt = pose.reportedAnglesA[1];
    model.pose.headRoll = 0.0f;
    return ok;
}

void CameraModel::updateDistortion(CameraModel& model) {
    if (model.sensor.distortion_type == CameraModelSensor::DM_Polynomal) {
        modelBuildPolynomialTable(model.sensor);
    }
}

math::mat4 CameraModel::getCameraToWorld(const CameraModel& model) {
    const CameraModelPose& p = model.pose;
    math::mat4 m = modelPoseMatrix(p.x, p.y, p.z, p.pan, p.tilt, p.roll);
    if (p.headPan != 0.0f || p.headTilt != 0.0f || p.headRoll != 0.0f) {
        m = modelMultiply(m, modelPoseMatrix(0, 0, 0, p.headPan, p.headTilt, p.headRoll));
    }
    return modelMultiply(m, modelCameraAxes());
}

math::mat4 CameraModel::getProjection(const CameraModel& model, float farPlane) {
    math::mat4 m = {};
    const float sx = 2.0f * model.focalLength / model.sensor.width;
    m.m[0] = sx;
    m.m[5] = modelAspect(model.sensor) * sx;
    m.m[8] = model.projectionOffset[0];
    m.m[9] = model.projectionOffset[1];
    m.m[10] = farPlane / (kModelNear - farPlane);
    m.m[11] = -1.0f;
    m.m[14] = kModelNear * farPlane / (kModelNear - farPlane);
    return m;
}

bool CameraModel::projectPoint(const CameraModel& model, const math::vec3& world, const math::mat4& transform,
                               math::vec2& out, bool clip) {
    const math::mat4 toCamera = modelInverse(modelMultiply(transform, getCameraToWorld(model)));
    const math::vec3 q = modelTransformPoint(toCamera, world);
    const CameraModelSensor& sensor = model.sensor;
    bool inFront = true;
    if (model.fisheye != 0) {
        const math::vec3 f = modelTransformPoint(modelFisheyeAxes(), q);
        const math::vec3 a = {-f.x, -f.y, -f.z};
        const float rho = std::sqrt(a.x * a.x + a.z * a.z);
        // A lens wider than a half sphere sees points behind its image plane too (field angles beyond 90
        // degrees).
        const float theta = std::atan2(rho, a.y);
        const float radius = sensor.distortion_type == CameraModelSensor::DM_MeasuredTable
                                 ? lookupLensTable(sensor.angleTable, theta)
                                 : theta / kModelHalfPi;
        const math::vec2 offset =
            rho > 0.0f ? math::vec2{a.x / rho * radius, a.z / rho * radius} : math::vec2{0, 0};
        out = modelFromNormalised(sensor, offset);
    } else {
        const math::vec4 c = math::mat4Transform(getProjection(model), {q.x, q.y, q.z, 1.0f});
        inFront = c.w >= 0.0f;
        math::vec2 n = {c.x / c.w, -c.y / c.w};
        if (modelHasPolynomialLens(sensor)) {
            const float aspect = modelAspect(sensor);
            const math::vec2 d = modelDistortNormalised(sensor, {n.x, n.y / aspect});
            n = {d.x, d.y * aspect};
        }
        out = {(n.x + 1.0f) / 2.0f, (n.y + 1.0f) / 2.0f};
    }
    if (clip && inFront) {
        return out.x >= 0.0f && out.x <= 1.0f && out.y >= 0.0f && out.y <= 1.0f;
    }
    return inFront;
}

gfx::Ray CameraModel::imagePointToRay(const CameraModel& model, const math::vec2& p, bool useDistortion) {
    const CameraModelSensor& sensor = model.sensor;
    const math::mat4 cameraToWorld = getCameraToWorld(model);
    gfx::Ray ray;
    if (model.fisheye != 0) {
        const math::vec2 n = modelToNormalised(sensor, p);
        const float r = std::sqrt(n.x * n.x + n.y * n.y);
        float theta = r * kModelHalfPi;
        if (useDistortion && sensor.distortion_type == CameraModelSensor::DM_MeasuredTable) {
            const float hmax = sensor.radiusTable[kModelTableLast];
            theta = lookupLensTable(sensor.radiusTable, hmax * r) * hmax;
        }
        const math::vec3 local =
            r > 0.0f ? math::vec3{n.x / r * std::sin(theta), std::cos(theta), n.y / r * std::sin(theta)}
                     : math::vec3{0.0f, 1.0f, 0.0f};
        const math::vec3 d = modelTransformDirection(modelTranspose(modelFisheyeAxes()), local);
        const math::mat4 toWorld = modelTranspose(modelInverse(cameraToWorld));
        const math::vec3 world = modelTransformDirection(toWorld, {-d.x, -d.y, -d.z});
        ray.origin = {cameraToWorld.m[12], cameraToWorld.m[13], cameraToWorld.m[14]};
        math::vec3Normalize(ray.direction, world);
        return ray;
    }
    math::vec2 point = p;
    if (useDistortion && sensor.distortion_type == CameraModelSensor::DM_Polynomal) {
        point = modelFromNormalised(sensor, modelUndistortNormalised(sensor, modelToNormalised(sensor, p)));
    }
    gfx::RayCaster caster;
    caster.init(nullptr);
    caster.setCamera(cameraToWorld, getProjection(model), 1.0f, 1.0f);
    return caster.makeRay(point.x, point.y);
}

bool CameraModel::intersectRay(const CameraModel& model, const gfx::Ray& ray, const math::mat4& transform,
                               float& distance) {
    gfx::Ray local;
    local.origin = modelTransformPoint(modelInverse(transform), ray.origin);
    local.direction = modelTransformDirection(modelTranspose(transform), ray.direction);
    gfx::RayHits hits;
    const bool hit = modelSurfaceHits(model, local, hits);
    if (!hit || hits.count == 0) {
        return false;
    }
    distance = hits.hits[hits.count >= 2 ? 1 : 0].distance;
    return true;
}

bool CameraModel::intersectImagePoint(const CameraModel& model, const math::vec2& p,
                                      const math::mat4& transform, CameraModelHit& out, bool useDistortion) {
    gfx::Ray ray = imagePointToRay(model, p, useDistortion);
    ray.origin = modelTransformPoint(transform, ray.origin);
    ray.direction = modelTransformDirection(modelTranspose(modelInverse(transform)), ray.direction);
    float distance = 0.0f;
    if (!intersectRay(model, ray, transform, distance)) {
        return false;
    }
    out.ray = ray;
    out.distance = distance;
    out.imagePoint = p;
    return true;
}

bool CameraModel::buildSurfaceMesh(const CameraModel& model, gfx::RayCaster::Surface& surface) {
    return model.fisheye != 0 ? modelBuildFisheyeMesh(model, surface)
                              : modelBuildPerspectiveMesh(model, surface);
}

CameraModelPlane CameraModel::getViewPlane(const CameraModel& model, float distance) {
    const math::mat4 viewProjection =
        modelMultiply(getProjection(model, distance), modelInverse(getCameraToWorld(model)));
    const math::Frustum frustum = math::frustumFromMatrix(viewProjection);
    const math::vec4& far = frustum.planes[math::kFrustumFar];
    CameraModelPlane plane;
    plane.kind = CameraModelSurface::Plane;
    plane.normal = {far.x, far.y, far.z};
    plane.offset = far.w;
    return plane;
}

} // namespace video
