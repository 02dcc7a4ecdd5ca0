#version 450
// Solid colours, text and images: the vertex colour times the texture. A single-channel texture (the font
// atlas) carries coverage in red; u_innerCol.z is the draw's alpha multiplier. Colours and images are
// premultiplied, so coverage and alpha scale all four channels.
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
    vec4 texel = texture(s_tex, vTexCoord);
    vec4 color = u_innerCol.x > 0.5 ? vColor * texel.r : vColor * texel;
    outColor = color * u_innerCol.z;
}
