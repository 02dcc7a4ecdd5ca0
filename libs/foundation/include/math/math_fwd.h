#pragma once
// Forward declarations of the types the math headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

namespace math {

struct DewarpLens;
struct DewarpLensData;
struct DewarpLensDescription;
struct DewarpPanoramaLens;
struct DewarpPanoramaView;
struct DewarpPlaneVector;
struct DewarpTable;
struct DewarpViewPlane;
struct Frustum;
struct FrustumCorners;
struct aabb;
struct mat4;
struct quat;
struct vec2;
struct vec3;
struct vec4;

} // namespace math

namespace ui {

struct RegionOfInterestReport;
class RegionOfInterestZoom;
class TouchTransform;
struct TouchTransformInput;

} // namespace ui
