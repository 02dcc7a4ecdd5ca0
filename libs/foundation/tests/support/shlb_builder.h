#pragma once

// Builds shader records and shader library files byte by byte, for tests, fuzz seeds and benchmarks.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support::shlb {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t tag(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

inline constexpr std::uint32_t kGles = 0x73656C67;
inline constexpr std::uint32_t kD3D = 0x5F643364;

template<class T>
void put(Bytes& out, T value) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

template<class T>
void putAt(Bytes& out, std::size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof(T));
}

inline void putText(Bytes& out, const std::string& text, std::size_t width) {
    Bytes field(width, 0);
    std::memcpy(field.data(), text.data(), text.size() < width ? text.size() : width);
    out.insert(out.end(), field.begin(), field.end());
}

struct Variant {
    std::string tag;
    std::uint32_t flags = 0;
    std::uint8_t ordering = 0;
    std::uint64_t requiredCaps = 0;
    std::uint32_t minTier = 0;
    std::uint8_t firstFeature = 0;
    std::uint8_t featureCount = 0;
    std::uint8_t attributeCount = 0;
    std::uint8_t vertexProgram = 0;
    std::uint8_t pixelProgram = 1;
    std::uint8_t geometryProgram = 0xFF;
};

struct Shader {
    std::string name;
    std::vector<Variant> variants;
    std::vector<std::string> programs = {"void main() {}", "void main() {}"};
    std::vector<std::string> features; // 32-byte keys
};

inline Bytes variantBytes(const Variant& v) {
    Bytes out;
    putText(out, v.tag, 16);
    put(out, v.flags);
    put(out, v.ordering);
    out.insert(out.end(), 3, 0);
    put(out, v.requiredCaps);
    put(out, v.minTier);
    put(out, v.firstFeature);
    put(out, v.featureCount);
    put(out, v.attributeCount);
    put(out, std::uint8_t(1)); // render targets
    out.insert(out.end(), 100, 0);
    put(out, std::uint32_t(2)); // triangle list
    out.insert(out.end(), 224 + 32 + 32, 0);
    put(out, std::uint32_t(0));
    put(out, v.vertexProgram);
    put(out, v.pixelProgram);
    put(out, v.geometryProgram);
    put(out, std::uint8_t(0));
    return out;
}

// A shader record: header, then the variant, program and feature tables.
inline Bytes shaderRecord(const Shader& s) {
    Bytes variants;
    for (const Variant& v : s.variants) {
        Bytes b = variantBytes(v);
        variants.insert(variants.end(), b.begin(), b.end());
    }
    Bytes programs;
    Bytes bodies;
    for (const std::string& code : s.programs) {
        put(programs, static_cast<std::uint32_t>(bodies.size()));
        put(bodies, std::uint32_t(0));
        put(bodies, static_cast<std::uint32_t>(code.size()));
        putText(bodies, "prog", 16);
        bodies.insert(bodies.end(), code.begin(), code.end());
    }
    programs.insert(programs.end(), bodies.begin(), bodies.end());
    Bytes features;
    for (const std::string& f : s.features) {
        putText(features, f, 32);
    }
    Bytes out;
    putText(out, s.name, 16);
    const auto total = static_cast<std::uint32_t>(36 + variants.size() + programs.size() + features.size());
    put(out, total);
    put(out, static_cast<std::uint16_t>(s.programs.size()));
    put(out, static_cast<std::uint8_t>(s.variants.size()));
    put(out, static_cast<std::uint8_t>(s.features.size()));
    put(out, std::uint32_t(0));
    put(out, static_cast<std::uint32_t>(variants.size()));
    put(out, static_cast<std::uint32_t>(variants.size() + programs.size()));
    out.insert(out.end(), variants.begin(), variants.end());
    out.insert(out.end(), programs.begin(), programs.end());
    out.insert(out.end(), features.begin(), features.end());
    return out;
}

// Tagged archive records: {tag, size, type} then the payload.
inline Bytes record(std::uint32_t t, std::uint8_t type, const Bytes& payload) {
    Bytes out;
    put(out, t);
    put(out, static_cast<std::uint32_t>(payload.size()));
    put(out, type);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A container of `count` entries: type 2 for 0 or 1, else type 0x82 with the count as extra word.
inline Bytes container(std::uint32_t t, std::uint32_t count, const Bytes& content) {
    if (count <= 1) {
        return record(t, 2, content);
    }
    Bytes payload;
    put(payload, count);
    payload.insert(payload.end(), content.begin(), content.end());
    return record(t, 0x82, payload);
}

struct Library {
    std::uint32_t api = kGles;
    std::vector<Shader> shaders;
};

inline Bytes libraryFile(const std::vector<Library>& libraries, std::uint32_t magic = 0x6C646873,
                         std::uint32_t version = 1) {
    Bytes slis;
    for (const Library& lib : libraries) {
        Bytes shds;
        for (const Shader& s : lib.shaders) {
            Bytes r = record(tag("shad"), 1, shaderRecord(s));
            shds.insert(shds.end(), r.begin(), r.end());
        }
        Bytes content;
        Bytes target;
        put(target, lib.api);
        Bytes t = record(tag("targ"), 1, target);
        content.insert(content.end(), t.begin(), t.end());
        Bytes c = container(tag("shds"), static_cast<std::uint32_t>(lib.shaders.size()), shds);
        content.insert(content.end(), c.begin(), c.end());
        Bytes l = container(tag("slib"), 1, content);
        slis.insert(slis.end(), l.begin(), l.end());
    }
    Bytes out;
    put(out, magic);
    put(out, version);
    put(out, std::uint32_t(12));
    Bytes archive = container(tag("slis"), static_cast<std::uint32_t>(libraries.size()), slis);
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

inline Shader simpleShader(const std::string& name, const std::string& variantTag = "main") {
    Shader s;
    s.name = name;
    s.variants.push_back(Variant{variantTag});
    return s;
}

} // namespace testing_support::shlb
