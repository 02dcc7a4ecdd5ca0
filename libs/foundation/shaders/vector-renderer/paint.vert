#version 450
// Vertex stage of the painted programs: canvas position to clip space; colour and texture coordinate pass
// through, and the canvas position goes on for the paint matrix of gradients and patterns.
layout(std140, binding = 1) uniform VgVertexUniforms {
    mat4 u_modelViewProj;
};
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 2) in vec4 inColor;
layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vTexCoord;
layout(location = 2) out vec2 vCanvasPos;
void main() {
    vColor = inColor;
    vTexCoord = inTexCoord;
    vCanvasPos = inPosition;
    gl_Position = u_modelViewProj * vec4(inPosition, 0.0, 1.0);
}
