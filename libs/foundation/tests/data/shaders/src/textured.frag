#version 450
// Pixel-stage slot 0: texture unit 16.
layout(binding = 16) uniform sampler2D tex;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(tex, vUV); }
