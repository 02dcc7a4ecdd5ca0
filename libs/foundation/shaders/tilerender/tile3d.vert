#version 450
// Map tiles on the ground: scene position, then the view-projection.
layout(std140, binding = 0) uniform TileView {
    mat4 viewProjection;
};
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inTexCoord; // u, v, layer
layout(location = 0) out vec3 vTexCoord;
void main() {
    vTexCoord = inTexCoord;
    gl_Position = viewProjection * vec4(inPosition, 1.0);
}
