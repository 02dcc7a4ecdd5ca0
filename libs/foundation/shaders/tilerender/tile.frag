#version 450
// One texel of the tile texture: every tile is a layer of one texture array.
layout(binding = 16) uniform sampler2DArray tiles;
layout(location = 0) in vec3 vTexCoord;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(texture(tiles, vTexCoord).rgb, 1.0); }
