#version 450
// The converted frame of three planes (R8: Y, Cb, Cr) with pixels on sharp luma edges painted in the
// highlight colour. Edge measure: Sobel gradient magnitude of luma over the 3 × 3 neighbourhood.
layout(std140, binding = 16) uniform FocusPeaking {
    vec4 sourceRect;
    vec4 chroma;
    vec4 rowR;
    vec4 rowG;
    vec4 rowB;
    vec4 highlight; // r, g, b, 1
    vec4 pixel;     // 1 / W, 1 / H
};
layout(binding = 16) uniform sampler2D lumaPlane;
layout(binding = 17) uniform sampler2D chromaBPlane;
layout(binding = 18) uniform sampler2D chromaRPlane;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;

const float kEdgeThreshold = 0.5;

float luma(vec2 uv, int dx, int dy) {
    return texture(lumaPlane, uv + vec2(float(dx), float(dy)) * pixel.xy).r;
}

void main() {
    vec2 uv = mix(sourceRect.xy, sourceRect.zw, vUV);
    float gx = -luma(uv, -1, -1) - 2.0 * luma(uv, -1, 0) - luma(uv, -1, 1) + luma(uv, 1, -1) +
               2.0 * luma(uv, 1, 0) + luma(uv, 1, 1);
    float gy = -luma(uv, -1, -1) - 2.0 * luma(uv, 0, -1) - luma(uv, 1, -1) + luma(uv, -1, 1) +
               2.0 * luma(uv, 0, 1) + luma(uv, 1, 1);
    if (length(vec2(gx, gy)) > kEdgeThreshold) {
        outColor = vec4(highlight.rgb, 1.0);
        return;
    }
    vec2 chromaUV = uv * vec2(textureSize(lumaPlane, 0)) / (2.0 * vec2(textureSize(chromaBPlane, 0)));
    vec2 c = vec2(texture(chromaBPlane, chromaUV).r, texture(chromaRPlane, chromaUV).r) * chroma.xy + chroma.zw;
    vec4 yuv = vec4(luma(uv, 0, 0), c, 1.0);
    outColor = vec4(clamp(vec3(dot(rowR, yuv), dot(rowG, yuv), dot(rowB, yuv)), 0.0, 1.0), 1.0);
}
