#version 450
// Sends each instance of the image processing quad to the target layer of its number; a target of one
// layer ignores the layer and takes the only instance.
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
layout(location = 0) in vec2 vUV[];
layout(location = 1) flat in int vLayer[];
layout(location = 0) out vec2 gUV;
void main() {
    for (int i = 0; i < 3; ++i) {
        gUV = vUV[i];
        gl_Layer = vLayer[i];
        gl_Position = gl_in[i].gl_Position;
        EmitVertex();
    }
    EndPrimitive();
}
