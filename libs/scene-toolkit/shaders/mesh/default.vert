#version 450
// Static meshes: the instance's world matrix, then the view.
layout(std140, binding = 1) uniform View {
    mat4 view;
    mat4 projection;
    mat4 viewProjection;
    vec4 viewport;
    vec4 cameraPosition;
};
layout(std140, binding = 3) uniform Instance {
    mat4 world;
    vec4 instanceParams;
};
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 0) out vec3 vNormal;
void main() {
    vNormal = mat3(world) * inNormal;
    gl_Position = viewProjection * (world * vec4(inPosition, 1.0));
}
