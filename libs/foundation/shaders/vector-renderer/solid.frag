#version 450
// Solid colours: the vertex colour (premultiplied, its alpha carries the anti-aliasing coverage) times the
// draw's alpha multiplier u_innerCol.z. No texture is read: a software rasteriser pays most of a pixel's
// cost for a texture fetch, and fills cover most of a screen.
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
void main() {
    outColor = vColor * u_innerCol.z;
}
