#version 450
// The image processing quad: clip-space position and texture coordinates (v = 0 at the top). A job drawn
// into a target of several layers is drawn once per layer; the instance number names the layer.
layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec2 inUV;
layout(location = 0) out vec2 vUV;
layout(location = 1) flat out int vLayer;
void main() {
    vUV = inUV;
    vLayer = gl_InstanceID;
    gl_Position = inPosition;
}
