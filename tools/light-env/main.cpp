// light-env: the image-based lighting textures of the scene's light environment, computed from a procedural
// sky. Writes into the folder given with --output:
//   brdf_lut.png     128 x 128 RGBA8: the split-sum scale (red) and bias (green) of a GGX specular lobe with
//                    Smith-Schlick visibility (k = roughness^2 / 2); columns are NdotV from 0 to 1, rows
//                    roughness from 0 (top) to 1, both at texel centres.
//   env_diffuse.ktx  KTX 1.1 cube map, RGBA16F, 16 x 16: the sky's irradiance divided by pi.
//   env_spec.ktx     KTX 1.1 cube map, RGBA16F, 64 x 64 with 7 levels: the sky prefiltered with the GGX lobe,
//                    level l for roughness l / 6.
// Faces in the order +X, -X, +Y, -Y, +Z, -Z; +Y is up. The same bytes on every run.

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr std::uint32_t kLutSize = 128;
constexpr std::uint32_t kLutSamples = 512;
constexpr std::uint32_t kDiffuseSize = 16;
constexpr std::uint32_t kDiffuseSamples = 1024;
constexpr std::uint32_t kSpecularSize = 64;
constexpr std::uint32_t kSpecularLevels = 7;
constexpr std::uint32_t kSpecularSamples = 256;

struct Vec3 {
    float x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalize(Vec3 a) {
    return a * (1.0f / std::sqrt(dot(a, a)));
}

// The i-th of n points of the Hammersley set in the unit square.
void hammersley(std::uint32_t i, std::uint32_t n, float& u, float& v) {
    std::uint32_t bits = i;
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    u = static_cast<float>(i) / static_cast<float>(n);
    v = static_cast<float>(static_cast<double>(bits) * 2.3283064365386963e-10);
}

// A half vector of the GGX distribution with alpha = roughness^2 around the z axis.
Vec3 ggxHalfVector(float u, float v, float roughness) {
    const float alpha = roughness * roughness;
    const float phi = 2.0f * kPi * u;
    const float cosTheta = std::sqrt((1.0f - v) / (1.0f + (alpha * alpha - 1.0f) * v));
    const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    return {sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
}

// A tangent frame with `normal` as its z axis.
void tangentFrame(Vec3 normal, Vec3& tangent, Vec3& bitangent) {
    const Vec3 up = std::fabs(normal.z) < 0.999f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    tangent = normalize(cross(up, normal));
    bitangent = cross(normal, tangent);
}

Vec3 toWorld(Vec3 local, Vec3 normal) {
    Vec3 tangent;
    Vec3 bitangent;
    tangentFrame(normal, tangent, bitangent);
    return tangent * local.x + bitangent * local.y + normal * local.z;
}

float smithSchlick(float cosine, float k) {
    return cosine / (cosine * (1.0f - k) + k);
}

// The split-sum terms (scale, bias) for one NdotV and roughness.
void integrateBrdf(float nDotV, float roughness, float& scale, float& bias) {
    const Vec3 view{std::sqrt(1.0f - nDotV * nDotV), 0.0f, nDotV};
    const float k = roughness * roughness / 2.0f;
    double a = 0;
    double b = 0;
    for (std::uint32_t i = 0; i < kLutSamples; ++i) {
        float u;
        float v;
        hammersley(i, kLutSamples, u, v);
        const Vec3 half = ggxHalfVector(u, v, roughness);
        const float vDotH = dot(view, half);
        const Vec3 light = half * (2.0f * vDotH) + view * -1.0f;
        const float nDotL = light.z;
        const float nDotH = half.z;
        if (nDotL <= 0.0f || vDotH <= 0.0f) {
            continue;
        }
        const float g = smithSchlick(nDotV, k) * smithSchlick(nDotL, k);
        const float visibility = g * vDotH / (nDotH * nDotV);
        const float fresnel = std::pow(1.0f - vDotH, 5.0f);
        a += (1.0f - fresnel) * visibility;
        b += fresnel * visibility;
    }
    scale = static_cast<float>(a / kLutSamples);
    bias = static_cast<float>(b / kLutSamples);
}

// The sky: a gradient from the horizon to the zenith, a darker ground and a soft sun.
Vec3 sky(Vec3 direction) {
    const Vec3 sun = normalize(Vec3{0.4f, 0.6f, 0.5f});
    Vec3 colour;
    if (direction.y >= 0.0f) {
        const float t = std::pow(direction.y, 0.5f);
        colour = Vec3{0.85f, 0.88f, 0.92f} * (1.0f - t) + Vec3{0.22f, 0.42f, 0.78f} * t;
    } else {
        const float t = std::min(1.0f, -direction.y * 4.0f);
        colour = Vec3{0.45f, 0.43f, 0.40f} * (1.0f - t) + Vec3{0.28f, 0.25f, 0.22f} * t;
    }
    const float glow = std::pow(std::max(dot(direction, sun), 0.0f), 48.0f);
    return colour + Vec3{1.0f, 0.95f, 0.85f} * (3.0f * glow);
}

// The direction through a texel centre of a cube face.
Vec3 cubeDirection(int face, std::uint32_t x, std::uint32_t y, std::uint32_t size) {
    const float s = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(size) - 1.0f;
    const float t = 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(size) - 1.0f;
    switch (face) {
    case 0:
        return normalize({1, -t, -s});
    case 1:
        return normalize({-1, -t, s});
    case 2:
        return normalize({s, 1, t});
    case 3:
        return normalize({s, -1, -t});
    case 4:
        return normalize({s, -t, 1});
    default:
        return normalize({-s, -t, -1});
    }
}

Vec3 irradiance(Vec3 normal) {
    Vec3 sum{0, 0, 0};
    for (std::uint32_t i = 0; i < kDiffuseSamples; ++i) {
        float u;
        float v;
        hammersley(i, kDiffuseSamples, u, v);
        // Cosine-weighted: the average is the cosine integral over pi.
        const float radius = std::sqrt(v);
        const float phi = 2.0f * kPi * u;
        const Vec3 local{radius * std::cos(phi), radius * std::sin(phi), std::sqrt(1.0f - v)};
        sum = sum + sky(toWorld(local, normal));
    }
    return sum * (1.0f / kDiffuseSamples);
}

Vec3 prefiltered(Vec3 normal, float roughness) {
    if (roughness <= 0.0f) {
        return sky(normal);
    }
    Vec3 sum{0, 0, 0};
    float weight = 0;
    for (std::uint32_t i = 0; i < kSpecularSamples; ++i) {
        float u;
        float v;
        hammersley(i, kSpecularSamples, u, v);
        const Vec3 half = toWorld(ggxHalfVector(u, v, roughness), normal);
        const Vec3 light = half * (2.0f * dot(normal, half)) + normal * -1.0f;
        const float nDotL = dot(normal, light);
        if (nDotL > 0.0f) {
            sum = sum + sky(light) * nDotL;
            weight += nDotL;
        }
    }
    return weight > 0.0f ? sum * (1.0f / weight) : sky(normal);
}

std::uint16_t toHalf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16u) & 0x8000u;
    const int exponent = static_cast<int>((bits >> 23u) & 0xFFu) - 127 + 15;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent <= 0) {
        return static_cast<std::uint16_t>(sign); // below the smallest normal half: zero
    }
    if (exponent >= 31) {
        return static_cast<std::uint16_t>(sign | 0x7BFFu); // the largest finite half
    }
    std::uint32_t half = sign | (static_cast<std::uint32_t>(exponent) << 10u) | (mantissa >> 13u);
    if ((mantissa & 0x1FFFu) > 0x1000u || ((mantissa & 0x1FFFu) == 0x1000u && (half & 1u) != 0)) {
        ++half; // round to nearest even; a carry into the exponent is still correct
    }
    return static_cast<std::uint16_t>(half);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A KTX 1.1 cube map in RGBA16F; `texel` gives a level's texel colour for a direction.
template<typename Texel>
std::vector<std::uint8_t> cubeKtx(std::uint32_t size, std::uint32_t levels, Texel texel) {
    std::vector<std::uint8_t> file = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    // endianness, glType HALF_FLOAT, glTypeSize, glFormat RGBA, glInternalFormat RGBA16F,
    // glBaseInternalFormat, width, height, depth, array elements, faces, levels, key-value bytes
    for (const std::uint32_t value :
         {0x04030201u, 0x140Bu, 2u, 0x1908u, 0x881Au, 0x1908u, size, size, 0u, 0u, 6u, levels, 0u}) {
        put32(file, value);
    }
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t side = std::max(size >> level, 1u);
        put32(file, side * side * 8); // a non-array cube map's imageSize: one face
        for (int face = 0; face < 6; ++face) {
            for (std::uint32_t y = 0; y < side; ++y) {
                for (std::uint32_t x = 0; x < side; ++x) {
                    const Vec3 colour = texel(level, cubeDirection(face, x, y, side));
                    for (const float channel : {colour.x, colour.y, colour.z, 1.0f}) {
                        const std::uint16_t half = toHalf(channel);
                        file.push_back(static_cast<std::uint8_t>(half));
                        file.push_back(static_cast<std::uint8_t>(half >> 8u));
                    }
                }
            }
        }
    }
    return file;
}

std::vector<std::uint8_t> brdfLut() {
    std::vector<std::uint8_t> pixels(kLutSize * kLutSize * 4);
    for (std::uint32_t row = 0; row < kLutSize; ++row) {
        const float roughness = (static_cast<float>(row) + 0.5f) / kLutSize;
        for (std::uint32_t column = 0; column < kLutSize; ++column) {
            const float nDotV = (static_cast<float>(column) + 0.5f) / kLutSize;
            float scale;
            float bias;
            integrateBrdf(nDotV, roughness, scale, bias);
            std::uint8_t* pixel = &pixels[(row * kLutSize + column) * 4];
            pixel[0] = static_cast<std::uint8_t>(std::lround(std::clamp(scale, 0.0f, 1.0f) * 255.0f));
            pixel[1] = static_cast<std::uint8_t>(std::lround(std::clamp(bias, 0.0f, 1.0f) * 255.0f));
            pixel[2] = 0;
            pixel[3] = 255;
        }
    }
    return pixels;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--output") != 0) {
        std::fprintf(stderr, "usage: light-env --output <folder>\n");
        return 2;
    }
    const std::string folder = argv[2];
    const std::vector<std::uint8_t> lut = brdfLut();
    if (lodepng_encode32_file((folder + "/brdf_lut.png").c_str(), lut.data(), kLutSize, kLutSize) != 0) {
        std::fprintf(stderr, "light-env: cannot write %s/brdf_lut.png\n", folder.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> diffuse =
        cubeKtx(kDiffuseSize, 1, [](std::uint32_t, Vec3 direction) { return irradiance(direction); });
    const std::vector<std::uint8_t> specular =
        cubeKtx(kSpecularSize, kSpecularLevels, [](std::uint32_t level, Vec3 direction) {
            return prefiltered(direction, static_cast<float>(level) / (kSpecularLevels - 1));
        });
    for (const auto& [name, bytes] :
         {std::pair{"env_diffuse.ktx", &diffuse}, std::pair{"env_spec.ktx", &specular}}) {
        if (!writeFile(folder + "/" + name, *bytes)) {
            std::fprintf(stderr, "light-env: cannot write %s/%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
