#version 450
// Image patterns: the paint matrix maps the canvas onto the pattern's 0..1 square; the vertex colour tints
// it and carries the coverage. u_innerCol.z is the draw's alpha multiplier. Image and tint are premultiplied.
layout(std140, binding = 17) uniform VgPixelUniforms {
    mat4 u_pixelModelViewProj; // the vertex stage reads it; named apart to link
    mat3 u_paintMat;
    vec4 u_extentRadiusFeather;
    vec4 u_innerCol;
    vec4 u_outerCol;
};
layout(binding = 16) uniform sampler2D s_tex;
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vTexCoord;
layout(location = 2) in vec2 vCanvasPos;
layout(location = 0) out vec4 outColor;
void main() {
    vec2 uv = (u_paintMat * vec3(vCanvasPos, 1.0)).xy;
    outColor = texture(s_tex, uv) * vColor * u_innerCol.z;
}
