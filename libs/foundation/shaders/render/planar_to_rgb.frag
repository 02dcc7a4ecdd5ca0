#version 450
// Luma and the two chroma planes, each an image of its own (R8: Y, Cb, Cr), to RGB with the job's colour
// matrix.
layout(std140, binding = 16) uniform Convert {
    vec4 sourceRect; // x0, y0, x1, y1 in texture coordinates
    vec4 chroma;     // scale, scale, offset, offset
    vec4 rowR;
    vec4 rowG;
    vec4 rowB;
    vec4 pixel; // 2 / W, 1 / W
};
layout(binding = 16) uniform sampler2D lumaPlane;
layout(binding = 17) uniform sampler2D chromaBPlane;
layout(binding = 18) uniform sampler2D chromaRPlane;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

void main() {
    vec2 uv = mix(sourceRect.xy, sourceRect.zw, vUV);
    // The chroma planes cover twice their size in luma pixels, also when the luma size is odd.
    vec2 chromaUV = uv * vec2(textureSize(lumaPlane, 0)) / (2.0 * vec2(textureSize(chromaBPlane, 0)));
    float y = texture(lumaPlane, uv).r;
    vec2 c = vec2(texture(chromaBPlane, chromaUV).r, texture(chromaRPlane, chromaUV).r) * chroma.xy + chroma.zw;
    vec4 yuv = vec4(y, c, 1.0);
    outColor = vec4(clamp(vec3(dot(rowR, yuv), dot(rowG, yuv), dot(rowB, yuv)), 0.0, 1.0), 1.0);
}
