#version 450
// Map tiles in a flat view: quads in target units (0 to 1 from the top-left corner), placed with the view's
// offset and scale.
layout(std140, binding = 0) uniform TilePlacement {
    vec4 placement; // offset x, offset y, scale, first vertex
};
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inTexCoord; // u, v, layer
layout(location = 0) out vec3 vTexCoord;
void main() {
    vTexCoord = inTexCoord;
    vec2 target = inPosition.xy * placement.z + placement.xy;
    gl_Position = vec4(target.x * 2.0 - 1.0, 1.0 - target.y * 2.0, 0.0, 1.0);
}
