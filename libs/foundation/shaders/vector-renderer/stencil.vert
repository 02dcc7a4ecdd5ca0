#version 450
// Clip masks: position only; the stencil state of the variant does the work.
layout(std140, binding = 1) uniform VgVertexUniforms {
    mat4 u_modelViewProj;
};
layout(location = 0) in vec2 inPosition;
void main() { gl_Position = u_modelViewProj * vec4(inPosition, 0.0, 1.0); }
