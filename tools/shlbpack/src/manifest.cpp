#include "shlbpack/manifest.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <array>
#include <cstring>
#include <utility>

namespace shlbpack {
namespace {

using rapidjson::Value;

template<class E, std::size_t N>
using NameTable = std::array<std::pair<const char*, E>, N>;

constexpr NameTable<gfx::ERHIFormat, 45> kFormats = {{
    {"UNKNOWN", gfx::ERHIFormat::UNKNOWN},
    {"R8_UNORM", gfx::ERHIFormat::R8_UNORM},
    {"R8_SNORM", gfx::ERHIFormat::R8_SNORM},
    {"R8_UINT", gfx::ERHIFormat::R8_UINT},
    {"R8_SINT", gfx::ERHIFormat::R8_SINT},
    {"RG8_UNORM", gfx::ERHIFormat::RG8_UNORM},
    {"RG8_SNORM", gfx::ERHIFormat::RG8_SNORM},
    {"RG8_UINT", gfx::ERHIFormat::RG8_UINT},
    {"RG8_SINT", gfx::ERHIFormat::RG8_SINT},
    {"RGBA8_UNORM", gfx::ERHIFormat::RGBA8_UNORM},
    {"RGBA8_SNORM", gfx::ERHIFormat::RGBA8_SNORM},
    {"RGBA8_UINT", gfx::ERHIFormat::RGBA8_UINT},
    {"RGBA8_SINT", gfx::ERHIFormat::RGBA8_SINT},
    {"BGRA8_UNORM", gfx::ERHIFormat::BGRA8_UNORM},
    {"R16_UNORM", gfx::ERHIFormat::R16_UNORM},
    {"R16_SNORM", gfx::ERHIFormat::R16_SNORM},
    {"R16_UINT", gfx::ERHIFormat::R16_UINT},
    {"R16_SINT", gfx::ERHIFormat::R16_SINT},
    {"R16_FLOAT", gfx::ERHIFormat::R16_FLOAT},
    {"RG16_UNORM", gfx::ERHIFormat::RG16_UNORM},
    {"RG16_SNORM", gfx::ERHIFormat::RG16_SNORM},
    {"RG16_UINT", gfx::ERHIFormat::RG16_UINT},
    {"RG16_SINT", gfx::ERHIFormat::RG16_SINT},
    {"RG16_FLOAT", gfx::ERHIFormat::RG16_FLOAT},
    {"RGBA16_UNORM", gfx::ERHIFormat::RGBA16_UNORM},
    {"RGBA16_SNORM", gfx::ERHIFormat::RGBA16_SNORM},
    {"RGBA16_UINT", gfx::ERHIFormat::RGBA16_UINT},
    {"RGBA16_SINT", gfx::ERHIFormat::RGBA16_SINT},
    {"RGBA16_FLOAT", gfx::ERHIFormat::RGBA16_FLOAT},
    {"R32_UINT", gfx::ERHIFormat::R32_UINT},
    {"R32_SINT", gfx::ERHIFormat::R32_SINT},
    {"R32_FLOAT", gfx::ERHIFormat::R32_FLOAT},
    {"RG32_UINT", gfx::ERHIFormat::RG32_UINT},
    {"RG32_SINT", gfx::ERHIFormat::RG32_SINT},
    {"RG32_FLOAT", gfx::ERHIFormat::RG32_FLOAT},
    {"RGB32_FLOAT", gfx::ERHIFormat::RGB32_FLOAT},
    {"RGBA32_UINT", gfx::ERHIFormat::RGBA32_UINT},
    {"RGBA32_SINT", gfx::ERHIFormat::RGBA32_SINT},
    {"RGBA32_FLOAT", gfx::ERHIFormat::RGBA32_FLOAT},
    {"D16_UNORM", gfx::ERHIFormat::D16_UNORM},
    {"D24_UNORM_S8_UINT", gfx::ERHIFormat::D24_UNORM_S8_UINT},
    {"D32_FLOAT", gfx::ERHIFormat::D32_FLOAT},
    {"D32_FLOAT_S8X24_UINT", gfx::ERHIFormat::D32_FLOAT_S8X24_UINT},
    {"NV12", gfx::ERHIFormat::NV12},
    {"YUY2", gfx::ERHIFormat::YUY2},
}};

constexpr NameTable<gfx::ERHIBlendFactor, 10> kBlendFactors = {{
    {"Zero", gfx::ERHIBlendFactor::Zero},
    {"One", gfx::ERHIBlendFactor::One},
    {"SrcColor", gfx::ERHIBlendFactor::SrcColor},
    {"InvSrcColor", gfx::ERHIBlendFactor::InvSrcColor},
    {"SrcAlpha", gfx::ERHIBlendFactor::SrcAlpha},
    {"InvSrcAlpha", gfx::ERHIBlendFactor::InvSrcAlpha},
    {"DestColor", gfx::ERHIBlendFactor::DestColor},
    {"InvDestColor", gfx::ERHIBlendFactor::InvDestColor},
    {"DestAlpha", gfx::ERHIBlendFactor::DestAlpha},
    {"InvDestAlpha", gfx::ERHIBlendFactor::InvDestAlpha},
}};

constexpr NameTable<gfx::ERHIBlendOp, 2> kBlendOps = {{
    {"Add", gfx::ERHIBlendOp::Add},
    {"Subtract", gfx::ERHIBlendOp::Subtract},
}};

constexpr NameTable<gfx::ERHICullMode, 3> kCullModes = {{
    {"None", gfx::ERHICullMode::None},
    {"Front", gfx::ERHICullMode::Front},
    {"Back", gfx::ERHICullMode::Back},
}};

constexpr NameTable<gfx::ERHIFillMode, 2> kFillModes = {{
    {"Solid", gfx::ERHIFillMode::Solid},
    {"Wireframe", gfx::ERHIFillMode::Wireframe},
}};

constexpr NameTable<gfx::ERHICompareFunc, 8> kCompareFuncs = {{
    {"Never", gfx::ERHICompareFunc::Never},
    {"Less", gfx::ERHICompareFunc::Less},
    {"Equal", gfx::ERHICompareFunc::Equal},
    {"LessEqual", gfx::ERHICompareFunc::LessEqual},
    {"Greater", gfx::ERHICompareFunc::Greater},
    {"NotEqual", gfx::ERHICompareFunc::NotEqual},
    {"GreaterEqual", gfx::ERHICompareFunc::GreaterEqual},
    {"Always", gfx::ERHICompareFunc::Always},
}};

constexpr NameTable<gfx::ERHIStencilOp, 8> kStencilOps = {{
    {"Keep", gfx::ERHIStencilOp::Keep},
    {"Zero", gfx::ERHIStencilOp::Zero},
    {"Replace", gfx::ERHIStencilOp::Replace},
    {"IncrementClamp", gfx::ERHIStencilOp::IncrementClamp},
    {"DecrementClamp", gfx::ERHIStencilOp::DecrementClamp},
    {"Invert", gfx::ERHIStencilOp::Invert},
    {"IncrementWrap", gfx::ERHIStencilOp::IncrementWrap},
    {"DecrementWrap", gfx::ERHIStencilOp::DecrementWrap},
}};

constexpr NameTable<gfx::ERHIPrimitiveTopology, 4> kTopologies = {{
    {"PointList", gfx::ERHIPrimitiveTopology::PointList},
    {"LineList", gfx::ERHIPrimitiveTopology::LineList},
    {"TriangleList", gfx::ERHIPrimitiveTopology::TriangleList},
    {"TriangleStrip", gfx::ERHIPrimitiveTopology::TriangleStrip},
}};

constexpr NameTable<Stage, 3> kStages = {{
    {"vertex", Stage::Vertex},
    {"pixel", Stage::Pixel},
    {"geometry", Stage::Geometry},
}};

// Reads the members of one JSON object into typed fields, remembering the first error with the path of the
// entry that caused it.
class Reader {
public:
    Reader(std::string context, std::string* error) : context_(std::move(context)), error_(error) {}

    bool ok() const { return ok_; }

    bool fail(const std::string& message) {
        if (ok_) {
            *error_ = context_ + ": " + message;
        }
        ok_ = false;
        return false;
    }

    template<class T>
    void integer(const Value& object, const char* key, T* out, std::uint64_t maximum) {
        const Value* value = member(object, key);
        if (value == nullptr) {
            return;
        }
        if (!value->IsUint64() || value->GetUint64() > maximum) {
            fail(std::string("\"") + key + "\" must be an integer from 0 to " + std::to_string(maximum));
            return;
        }
        *out = static_cast<T>(value->GetUint64());
    }

    void signedInteger(const Value& object, const char* key, std::int32_t* out) {
        const Value* value = member(object, key);
        if (value == nullptr) {
            return;
        }
        if (!value->IsInt()) {
            fail(std::string("\"") + key + "\" must be a 32-bit integer");
            return;
        }
        *out = value->GetInt();
    }

    void boolean(const Value& object, const char* key, std::uint32_t* out) {
        const Value* value = member(object, key);
        if (value == nullptr) {
            return;
        }
        if (!value->IsBool()) {
            fail(std::string("\"") + key + "\" must be true or false");
            return;
        }
        *out = value->GetBool() ? 1 : 0;
    }

    void number(const Value& object, const char* key, float* out) {
        const Value* value = member(object, key);
        if (value == nullptr) {
            return;
        }
        if (!value->IsNumber()) {
            fail(std::string("\"") + key + "\" must be a number");
            return;
        }
        *out = value->GetFloat();
    }

    bool string(const Value& object, const char* key, std::string* out, bool required = false) {
        const Value* value = member(object, key);
        if (value == nullptr) {
            if (required) {
                fail(std::string("\"") + key + "\" is missing");
            }
            return false;
        }
        if (!value->IsString()) {
            return fail(std::string("\"") + key + "\" must be a string");
        }
        out->assign(value->GetString(), value->GetStringLength());
        return true;
    }

    template<class E, std::size_t N>
    void named(const Value& object, const char* key, const NameTable<E, N>& table, E* out) {
        std::string name;
        if (!string(object, key, &name)) {
            return;
        }
        for (const auto& [text, value] : table) {
            if (name == text) {
                *out = value;
                return;
            }
        }
        fail(std::string("\"") + key + "\" has the unknown value \"" + name + "\"");
    }

    const Value* object(const Value& parent, const char* key) {
        const Value* value = member(parent, key);
        if (value != nullptr && !value->IsObject()) {
            fail(std::string("\"") + key + "\" must be an object");
            return nullptr;
        }
        return value;
    }

    const Value* array(const Value& parent, const char* key, bool required = false) {
        const Value* value = member(parent, key);
        if (value == nullptr) {
            if (required) {
                fail(std::string("\"") + key + "\" is missing");
            }
            return nullptr;
        }
        if (!value->IsArray()) {
            fail(std::string("\"") + key + "\" must be an array");
            return nullptr;
        }
        return value;
    }

private:
    const Value* member(const Value& object, const char* key) const {
        if (!ok_) {
            return nullptr;
        }
        const auto it = object.FindMember(key);
        return it == object.MemberEnd() ? nullptr : &it->value;
    }

    std::string context_;
    std::string* error_;
    bool ok_ = true;
};

void readStencilFace(Reader& reader, const Value* face, gfx::RHIStencilFaceDesc* out) {
    if (face == nullptr) {
        return;
    }
    reader.named(*face, "fail", kStencilOps, &out->failOp);
    reader.named(*face, "depthFail", kStencilOps, &out->depthFailOp);
    reader.named(*face, "pass", kStencilOps, &out->passOp);
    reader.named(*face, "compare", kCompareFuncs, &out->compare);
}

void readStates(Reader& reader, const Value& variant, gfx::RHIRenderStates* states) {
    if (const Value* blend = reader.object(variant, "blend")) {
        reader.boolean(*blend, "enable", &states->blend.enable);
        reader.named(*blend, "srcColor", kBlendFactors, &states->blend.srcColor);
        reader.named(*blend, "destColor", kBlendFactors, &states->blend.destColor);
        reader.named(*blend, "colorOp", kBlendOps, &states->blend.colorOp);
        reader.named(*blend, "srcAlpha", kBlendFactors, &states->blend.srcAlpha);
        reader.named(*blend, "destAlpha", kBlendFactors, &states->blend.destAlpha);
        reader.named(*blend, "alphaOp", kBlendOps, &states->blend.alphaOp);
    }
    if (const Value* rasterizer = reader.object(variant, "rasterizer")) {
        reader.named(*rasterizer, "cull", kCullModes, &states->rasterizer.cullMode);
        reader.named(*rasterizer, "fill", kFillModes, &states->rasterizer.fillMode);
        reader.signedInteger(*rasterizer, "depthBias", &states->rasterizer.depthBias);
        reader.number(*rasterizer, "depthBiasClamp", &states->rasterizer.depthBiasClamp);
        reader.number(*rasterizer, "slopeScaledDepthBias", &states->rasterizer.slopeScaledDepthBias);
    }
    if (const Value* depth = reader.object(variant, "depth")) {
        reader.boolean(*depth, "test", &states->depth.testEnable);
        reader.named(*depth, "compare", kCompareFuncs, &states->depth.compare);
        reader.boolean(*depth, "write", &states->depth.writeEnable);
    }
    if (const Value* stencil = reader.object(variant, "stencil")) {
        std::uint32_t enable = 0;
        reader.boolean(*stencil, "enable", &enable);
        states->stencil.enable = std::uint8_t(enable);
        reader.integer(*stencil, "readMask", &states->stencil.readMask, 0xFF);
        reader.integer(*stencil, "writeMask", &states->stencil.writeMask, 0xFF);
        readStencilFace(reader, reader.object(*stencil, "front"), &states->stencil.front);
        readStencilFace(reader, reader.object(*stencil, "back"), &states->stencil.back);
    }
}

void readAttributes(Reader& reader, const Value& variant, std::vector<AttributeDef>* out) {
    const Value* attributes = reader.array(variant, "attributes");
    if (attributes == nullptr) {
        return;
    }
    for (const Value& entry : attributes->GetArray()) {
        if (!entry.IsObject()) {
            reader.fail("attributes must be objects");
            return;
        }
        AttributeDef attribute;
        reader.string(entry, "semantic", &attribute.semantic, true);
        reader.integer(entry, "index", &attribute.semanticIndex, 0xFFFFFFFF);
        reader.named(entry, "format", kFormats, &attribute.format);
        reader.integer(entry, "slot", &attribute.inputSlot, 0xFFFF);
        const auto offset = entry.FindMember("offset");
        if (offset != entry.MemberEnd() && !(offset->value.IsString() && offset->value == "append")) {
            reader.integer(entry, "offset", &attribute.offset, 0xFFFE);
        }
        out->push_back(attribute);
    }
}

void readOptionalName(Reader& reader, const Value& object, const char* key, std::optional<std::string>* out) {
    std::string name;
    if (reader.string(object, key, &name)) {
        *out = name;
    }
}

VariantDef readVariant(const Value& entry, const std::string& context, std::string* error, bool* ok) {
    Reader reader(context, error);
    VariantDef variant;
    variant.states = defaultRenderStates();
    if (!entry.IsObject()) {
        *ok = reader.fail("a variant must be an object");
        return variant;
    }
    reader.string(entry, "tag", &variant.tag);
    reader.integer(entry, "flags", &variant.flags, 0xFFFFFFFF);
    reader.integer(entry, "order", &variant.order, 127);
    reader.integer(entry, "requiredCaps", &variant.requiredCaps, ~0ull);
    reader.integer(entry, "minTier", &variant.minTier, 0xFFFFFFFF);
    if (const Value* features = reader.array(entry, "features")) {
        for (const Value& feature : features->GetArray()) {
            if (!feature.IsString()) {
                reader.fail("features must be strings");
                break;
            }
            variant.features.emplace_back(feature.GetString(), feature.GetStringLength());
        }
    }
    readOptionalName(reader, entry, "vertexShader", &variant.vertexShader);
    readOptionalName(reader, entry, "pixelShader", &variant.pixelShader);
    readOptionalName(reader, entry, "geometryShader", &variant.geometryShader);
    readAttributes(reader, entry, &variant.attributes);
    readStates(reader, entry, &variant.states);
    reader.named(entry, "topology", kTopologies, &variant.topology);
    if (const Value* targets = reader.array(entry, "renderTargets")) {
        for (const Value& target : targets->GetArray()) {
            std::uint32_t mask = 7;
            if (target.IsObject()) {
                reader.integer(target, "writeMask", &mask, 15);
            } else {
                reader.fail("render targets must be objects");
            }
            variant.renderTargetMasks.push_back(mask);
        }
    }
    reader.integer(entry, "word", &variant.word, 0xFFFFFFFF);
    *ok = reader.ok();
    return variant;
}

bool readProgram(const Value& entry, const std::string& context, const std::string& baseDir, ProgramDef* out,
                 std::string* error) {
    Reader reader(context, error);
    if (!entry.IsObject()) {
        return reader.fail("a program must be an object");
    }
    reader.string(entry, "name", &out->name, true);
    reader.named(entry, "stage", kStages, &out->stage);
    std::string file;
    if (reader.string(entry, "file", &file)) {
        out->file = (file.empty() || file[0] == '/' || baseDir.empty()) ? file : baseDir + "/" + file;
    } else if (!reader.string(entry, "source", &out->source) && reader.ok()) {
        reader.fail("a program needs \"file\" or \"source\"");
    }
    return reader.ok();
}

bool readShader(const Value& entry, const std::string& context, const std::string& baseDir, ShaderDef* out,
                std::string* error) {
    Reader reader(context, error);
    if (!entry.IsObject()) {
        return reader.fail("a shader must be an object");
    }
    if (!reader.string(entry, "name", &out->name, true)) {
        return false;
    }
    const std::string where = context + " shader \"" + out->name + "\"";
    if (const Value* programs = reader.array(entry, "programs")) {
        for (const Value& program : programs->GetArray()) {
            ProgramDef def;
            if (!readProgram(program, where + " program " + std::to_string(out->programs.size()), baseDir,
                             &def, error)) {
                return false;
            }
            out->programs.push_back(std::move(def));
        }
    }
    if (const Value* variants = reader.array(entry, "variants")) {
        for (const Value& variant : variants->GetArray()) {
            bool ok = false;
            out->variants.push_back(
                readVariant(variant, where + " variant " + std::to_string(out->variants.size()), error, &ok));
            if (!ok) {
                return false;
            }
        }
    }
    return reader.ok();
}

} // namespace

gfx::RHIRenderStates defaultRenderStates() {
    gfx::RHIRenderStates states{};
    states.blend.srcColor = gfx::ERHIBlendFactor::One;
    states.blend.destColor = gfx::ERHIBlendFactor::Zero;
    states.blend.srcAlpha = gfx::ERHIBlendFactor::One;
    states.blend.destAlpha = gfx::ERHIBlendFactor::Zero;
    states.depth.compare = gfx::ERHICompareFunc::Always;
    states.stencil.readMask = 0xFF;
    states.stencil.writeMask = 0xFF;
    const gfx::RHIStencilFaceDesc keep{gfx::ERHIStencilOp::Keep, gfx::ERHIStencilOp::Keep,
                                       gfx::ERHIStencilOp::Keep, gfx::ERHICompareFunc::Always};
    states.stencil.front = keep;
    states.stencil.back = keep;
    return states;
}

bool parseManifest(const std::string& json, const std::string& baseDir, Manifest* out, std::string* error) {
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    if (document.HasParseError()) {
        *error = std::string("manifest: ") + rapidjson::GetParseError_En(document.GetParseError()) +
                 " at offset " + std::to_string(document.GetErrorOffset());
        return false;
    }
    Reader reader("manifest", error);
    if (!document.IsObject()) {
        return reader.fail("the top level must be an object");
    }
    const Value* libraries = reader.array(document, "libraries", true);
    if (libraries == nullptr) {
        return false;
    }
    for (const Value& entry : libraries->GetArray()) {
        const std::string context = "library " + std::to_string(out->libraries.size());
        Reader libraryReader(context, error);
        if (!entry.IsObject()) {
            return libraryReader.fail("a library must be an object");
        }
        LibraryDef library;
        if (!libraryReader.string(entry, "target", &library.target, true)) {
            return false;
        }
        if (library.target.size() != 4) {
            return libraryReader.fail("\"target\" must have four characters");
        }
        const Value* shaders = libraryReader.array(entry, "shaders", true);
        if (shaders == nullptr) {
            return false;
        }
        for (const Value& shader : shaders->GetArray()) {
            ShaderDef def;
            if (!readShader(shader, context, baseDir, &def, error)) {
                return false;
            }
            library.shaders.push_back(std::move(def));
        }
        out->libraries.push_back(std::move(library));
    }
    return true;
}

} // namespace shlbpack
