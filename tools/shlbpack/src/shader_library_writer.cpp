#include "shlbpack/shader_library_writer.h"

#include "io/stream.h"
#include "io/tagged_archiver.h"

#include <algorithm>
#include <cstring>

namespace shlbpack {
namespace {

constexpr std::uint8_t kNoProgram = 0xFF;

// A tag from its four characters in file order ("slis" -> 0x73696C73).
constexpr std::uint32_t makeTag(const char (&text)[5]) {
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

class Bytes {
public:
    explicit Bytes(std::vector<std::uint8_t>* out) : out_(out) {}

    std::size_t size() const { return out_->size(); }
    void put(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out_->insert(out_->end(), bytes, bytes + size);
    }
    template<class T>
    void putValue(T value) {
        put(&value, sizeof(T));
    }
    void pad(std::size_t size) { out_->resize(out_->size() + size, 0); }
    void alignTo(std::size_t alignment) { pad((alignment - size() % alignment) % alignment); }
    template<class T>
    void patch(std::size_t offset, T value) {
        std::memcpy(out_->data() + offset, &value, sizeof(T));
    }

private:
    std::vector<std::uint8_t>* out_;
};

// A zero-padded field of n bytes; false when the text does not fit.
bool fixedText(const std::string& text, std::size_t n, std::uint8_t* out) {
    if (text.size() > n) {
        return false;
    }
    std::memset(out, 0, n);
    std::memcpy(out, text.data(), text.size());
    return true;
}

// A 16-byte identifier of a program's code (two FNV-1a hashes), so that equal code shares an identifier.
void codeIdentifier(const std::string& code, std::uint8_t out[16]) {
    std::uint64_t a = 0xcbf29ce484222325ull;
    std::uint64_t b = 0x84222325cbf29ce4ull;
    for (unsigned char c : code) {
        a = (a ^ c) * 0x100000001b3ull;
        b = (b ^ c) * 0x100000001b3ull + 1;
    }
    std::memcpy(out, &a, 8);
    std::memcpy(out + 8, &b, 8);
}

bool programIndex(const ShaderDef& shader, const std::optional<std::string>& name, std::uint8_t* out,
                  std::string* error) {
    *out = kNoProgram;
    if (!name) {
        return true;
    }
    for (std::size_t i = 0; i < shader.programs.size(); ++i) {
        if (shader.programs[i].name == *name) {
            *out = std::uint8_t(i);
            return true;
        }
    }
    *error = "shader \"" + shader.name + "\": a variant names the unknown program \"" + *name + "\"";
    return false;
}

bool writeVariant(const ShaderDef& shader, const VariantDef& variant, std::uint8_t firstFeature, Bytes& bytes,
                  std::string* error) {
    const std::string where = "shader \"" + shader.name + "\" variant \"" + variant.tag + "\": ";
    std::uint8_t record[kVariantSize] = {};
    if (!fixedText(variant.tag, 16, record)) {
        *error = where + "the tag is longer than 16 characters";
        return false;
    }
    if (variant.attributes.size() > kMaxRecordAttributes) {
        *error = where + "more than 8 vertex attributes";
        return false;
    }
    if (variant.renderTargetMasks.size() > 4) {
        *error = where + "more than 4 render targets";
        return false;
    }
    std::memcpy(record + 16, &variant.flags, 4);
    record[20] = variant.order;
    std::memcpy(record + 24, &variant.requiredCaps, 8);
    std::memcpy(record + 32, &variant.minTier, 4);
    record[36] = firstFeature;
    record[37] = std::uint8_t(variant.features.size());
    record[38] = std::uint8_t(variant.attributes.size());
    record[39] = std::uint8_t(variant.renderTargetMasks.size());
    static_assert(sizeof(gfx::RHIRenderStates) == 100);
    std::memcpy(record + 40, &variant.states, 100);
    const auto topology = static_cast<std::uint32_t>(variant.topology);
    std::memcpy(record + 140, &topology, 4);
    for (std::size_t i = 0; i < variant.attributes.size(); ++i) {
        const AttributeDef& attribute = variant.attributes[i];
        std::uint8_t* entry = record + 144 + 28 * i;
        if (attribute.semantic.size() > 15) {
            *error = where + "the semantic \"" + attribute.semantic + "\" is longer than 15 characters";
            return false;
        }
        fixedText(attribute.semantic, 16, entry);
        const auto format = static_cast<std::uint32_t>(attribute.format);
        std::memcpy(entry + 16, &attribute.semanticIndex, 4);
        std::memcpy(entry + 20, &format, 4);
        std::memcpy(entry + 24, &attribute.inputSlot, 2);
        std::memcpy(entry + 26, &attribute.offset, 2);
    }
    for (std::size_t i = 0; i < variant.renderTargetMasks.size(); ++i) {
        std::memcpy(record + 368 + 8 * i + 4, &variant.renderTargetMasks[i], 4);
    }
    std::memcpy(record + 432, &variant.word, 4);
    if (!programIndex(shader, variant.vertexShader, &record[436], error) ||
        !programIndex(shader, variant.pixelShader, &record[437], error) ||
        !programIndex(shader, variant.geometryShader, &record[438], error)) {
        return false;
    }
    bytes.put(record, sizeof(record));
    return true;
}

} // namespace

bool buildShaderRecord(const ShaderDef& shader, std::vector<std::uint8_t>* out, std::string* error) {
    const std::string where = "shader \"" + shader.name + "\": ";
    std::size_t featureCount = 0;
    for (const VariantDef& variant : shader.variants) {
        featureCount += variant.features.size();
    }
    if (shader.programs.size() >= kNoProgram || shader.variants.size() > 255 || featureCount > 255) {
        *error = where + "too many programs, variants or feature entries";
        return false;
    }
    out->clear();
    Bytes bytes(out);
    std::uint8_t id[16];
    if (shader.name.empty() || !fixedText(shader.name, 16, id)) {
        *error = where + "the name must have 1 to 16 characters";
        return false;
    }
    bytes.put(id, 16);
    bytes.putValue<std::uint32_t>(0); // total size, patched below
    bytes.putValue<std::uint16_t>(std::uint16_t(shader.programs.size()));
    bytes.putValue<std::uint8_t>(std::uint8_t(shader.variants.size()));
    bytes.putValue<std::uint8_t>(std::uint8_t(featureCount));
    bytes.pad(12); // table offsets, patched below

    // Variants; each lists its features as a run of its own in the feature table.
    bytes.patch<std::uint32_t>(24, std::uint32_t(bytes.size() - kShaderRecordHeaderSize));
    std::size_t nextFeature = 0;
    for (const VariantDef& variant : shader.variants) {
        if (!writeVariant(shader, variant, std::uint8_t(nextFeature), bytes, error)) {
            return false;
        }
        nextFeature += variant.features.size();
    }

    // Programs: offsets from the end of the offset array, each {0, code size, identifier, code}.
    const std::size_t table = bytes.size();
    bytes.patch<std::uint32_t>(28, std::uint32_t(table - kShaderRecordHeaderSize));
    bytes.pad(4 * shader.programs.size());
    const std::size_t programsStart = bytes.size();
    for (std::size_t i = 0; i < shader.programs.size(); ++i) {
        const std::string& code = shader.programs[i].source;
        bytes.patch<std::uint32_t>(table + 4 * i, std::uint32_t(bytes.size() - programsStart));
        bytes.putValue<std::uint32_t>(0);
        bytes.putValue<std::uint32_t>(std::uint32_t(code.size() + 1)); // with its terminator
        std::uint8_t identifier[16];
        codeIdentifier(code, identifier);
        bytes.put(identifier, 16);
        bytes.put(code.c_str(), code.size() + 1);
        bytes.alignTo(4);
    }

    bytes.patch<std::uint32_t>(32, std::uint32_t(bytes.size() - kShaderRecordHeaderSize));
    for (const VariantDef& variant : shader.variants) {
        for (const std::string& feature : variant.features) {
            std::uint8_t key[kFeatureSize];
            if (!fixedText(feature, kFeatureSize, key)) {
                *error = where + "the feature \"" + feature + "\" is longer than 32 characters";
                return false;
            }
            bytes.put(key, kFeatureSize);
        }
    }
    bytes.patch<std::uint32_t>(16, std::uint32_t(bytes.size()));
    return true;
}

bool buildShaderLibraryFile(const Manifest& manifest, std::vector<std::uint8_t>* out, std::string* error) {
    io::DynamicBufferRWStream stream(nullptr, 64 * 1024, 64 * 1024);
    const std::uint32_t header[3] = {makeTag("shdl"), 1, 12};
    bool written = stream.write(header, sizeof(header)) == sizeof(header);

    io::TaggedArchiver archive(&stream);
    written = written && archive.beginContainer(makeTag("slis"), std::uint32_t(manifest.libraries.size()));
    for (const LibraryDef& library : manifest.libraries) {
        written = written && archive.beginContainer(makeTag("slib"), 1) &&
                  archive.writeData(makeTag("targ"), library.target.data(), 4, io::kArchiveRaw) &&
                  archive.beginContainer(makeTag("shds"), std::uint32_t(library.shaders.size()));
        std::vector<std::string> names;
        for (const ShaderDef& shader : library.shaders) {
            if (std::find(names.begin(), names.end(), shader.name) != names.end()) {
                *error =
                    "library \"" + library.target + "\": the shader \"" + shader.name + "\" appears twice";
                return false;
            }
            names.push_back(shader.name);
            std::vector<std::uint8_t> record;
            if (!buildShaderRecord(shader, &record, error)) {
                return false;
            }
            written = written && archive.writeData(makeTag("shad"), record.data(),
                                                   std::uint32_t(record.size()), io::kArchiveRaw);
        }
        written = written && archive.endContainer() && archive.endContainer();
    }
    written = written && archive.endContainer();
    if (!written) {
        *error = "the library does not fit in memory";
        return false;
    }
    out->assign(stream.data(), stream.data() + stream.tell());
    return true;
}

} // namespace shlbpack
