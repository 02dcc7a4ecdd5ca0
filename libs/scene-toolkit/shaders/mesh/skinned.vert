#version 450
// Skinned meshes: each vertex blends up to four of the instance's skin matrices (joint numbers arrive as
// normalised bytes), then the world matrix and the view.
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
    mat4 skin[128]; // only the instance's joints are bound
};
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inJoints;
layout(location = 3) in vec4 inWeights;
layout(location = 0) out vec3 vNormal;
void main() {
    ivec4 joints = ivec4(inJoints * 255.0 + 0.5);
    mat4 blend = inWeights.x * skin[joints.x] + inWeights.y * skin[joints.y] + inWeights.z * skin[joints.z] +
                 inWeights.w * skin[joints.w];
    vNormal = mat3(world) * mat3(blend) * inNormal;
    gl_Position = viewProjection * (world * (blend * vec4(inPosition, 1.0)));
}
