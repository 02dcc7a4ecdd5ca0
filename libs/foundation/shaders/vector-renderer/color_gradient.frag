#version 450
// Linear, box and radial gradients: the distance of the paint-space point from a rounded rectangle of
// half extent u_extentRadiusFeather.xy and radius .z, spread over the feather .w, mixes the inner and the
// outer colour (both premultiplied). The vertex alpha carries the anti-aliasing coverage.
layout(std140, binding = 17) uniform VgPixelUniforms {
    mat4 u_pixelModelViewProj; // the vertex stage reads it; named apart to link
    mat3 u_paintMat;
    vec4 u_extentRadiusFeather;
    vec4 u_innerCol;
    vec4 u_outerCol;
};
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vTexCoord;
layout(location = 2) in vec2 vCanvasPos;
layout(location = 0) out vec4 outColor;
float roundedBoxDistance(vec2 p, vec2 halfExtent, float radius) {
    vec2 inner = halfExtent - vec2(radius);
    vec2 d = abs(p) - inner;
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - radius;
}
void main() {
    vec2 p = (u_paintMat * vec3(vCanvasPos, 1.0)).xy;
    float feather = u_extentRadiusFeather.w;
    float d = roundedBoxDistance(p, u_extentRadiusFeather.xy, u_extentRadiusFeather.z);
    float t = clamp((d + feather * 0.5) / feather, 0.0, 1.0);
    vec4 color = mix(u_innerCol, u_outerCol, t);
    outColor = color * vColor.a;
}
