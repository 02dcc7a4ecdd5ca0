#version 450
// The material's base colour lit by one light from above (z up) and a constant ambient term, plus its
// emissive colour.
layout(std140, binding = 18) uniform Material {
    vec4 baseColor;
    vec4 emissive; // rgb, 1
    vec4 metallicRoughness;
};
layout(location = 0) in vec3 vNormal;
layout(location = 0) out vec4 outColor;
void main() {
    const vec3 light = normalize(vec3(0.3, 0.2, 1.0));
    float lit = 0.35 + 0.65 * abs(dot(normalize(vNormal), light));
    outColor = vec4(baseColor.rgb * lit + emissive.rgb, baseColor.a);
}
