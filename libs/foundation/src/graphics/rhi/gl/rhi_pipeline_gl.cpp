#include "graphics/rhi/gl/gl_formats.h"
#include "graphics/rhi/gl/rhi_gl_objects.h"

#include "utils/assert.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

namespace gfx::gl {
namespace {

// The anisotropy parameter of the sampler, core from 4.6 and an extension before.
constexpr GLenum kTextureMaxAnisotropy = 0x84FE;

GLenum addressMode(ERHIAddressMode mode) {
    switch (mode) {
    case ERHIAddressMode::Wrap:
        return GL_REPEAT;
    case ERHIAddressMode::Mirror:
        return GL_MIRRORED_REPEAT;
    case ERHIAddressMode::Border:
        return GL_CLAMP_TO_BORDER;
    case ERHIAddressMode::Clamp:
    default:
        return GL_CLAMP_TO_EDGE;
    }
}

GLenum minificationFilter(ERHIFilter filter, std::uint32_t mipFilter) {
    const bool linear = filter == ERHIFilter::Linear;
    switch (mipFilter) {
    case kRHIMipLinear:
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    case kRHIMipNone:
        return linear ? GL_LINEAR : GL_NEAREST;
    default:
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    }
}

void borderColor(ERHIBorderColor kind, float out[4]) {
    const float opaqueWhite[4] = {1, 1, 1, 1};
    const float transparentBlack[4] = {0, 0, 0, 0};
    const float opaqueBlack[4] = {0, 0, 0, 1};
    const float* colour = kind == ERHIBorderColor::OpaqueWhite        ? opaqueWhite
                          : kind == ERHIBorderColor::TransparentBlack ? transparentBlack
                                                                      : opaqueBlack;
    std::memcpy(out, colour, sizeof(float) * 4);
}

GLenum topologyOf(ERHIPrimitiveTopology topology) {
    switch (topology) {
    case ERHIPrimitiveTopology::LineList:
        return GL_LINES;
    case ERHIPrimitiveTopology::TriangleList:
        return GL_TRIANGLES;
    case ERHIPrimitiveTopology::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case ERHIPrimitiveTopology::PointList:
    default:
        return GL_POINTS;
    }
}

// Byte offsets of the attributes: an explicit offset stays, kRHIAppendAlignedElement follows the previous
// attribute. The running offset is not reset when the input slot changes.
void placeAttributes(const RHIVertexAttribute* attributes, std::uint32_t count, std::uint32_t* offsets) {
    std::uint32_t running = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const RHIVertexAttribute& attribute = attributes[i];
        offsets[i] = attribute.offset == kRHIAppendAlignedElement ? running : attribute.offset;
        running = offsets[i] + rhiFormatByteSize(attribute.format);
    }
}

GLuint createInputLayout(const Api& api, const RHIRenderPipelineStateDesc& desc) {
    GLuint vertexArray = 0;
    api.CreateVertexArrays(1, &vertexArray);
    const std::uint32_t count = std::min(desc.attributeCount, kRHIMaxVertexAttributes);
    std::uint32_t offsets[kRHIMaxVertexAttributes];
    placeAttributes(desc.attributes, count, offsets);
    for (std::uint32_t i = 0; i < count; ++i) {
        const RHIVertexAttribute& attribute = desc.attributes[i];
        const GLFormat& format = glFormat(attribute.format);
        if (format.attribComponents == 0) {
            continue;
        }
        api.EnableVertexArrayAttrib(vertexArray, i);
        if (format.attribInteger) {
            api.VertexArrayAttribIFormat(vertexArray, i, format.attribComponents, format.attribType,
                                         offsets[i]);
        } else {
            api.VertexArrayAttribFormat(vertexArray, i, format.attribComponents, format.attribType,
                                        format.attribNormalized, offsets[i]);
        }
        api.VertexArrayAttribBinding(vertexArray, i, attribute.inputSlot);
    }
    return vertexArray;
}

GLuint compileStage(const Api& api, GLenum kind, const RHIShaderBytecode& stage) {
    const auto* source = static_cast<const char*>(stage.code);
    GLint length = GLint(stage.codeSize);
    while (length > 0 && source[length - 1] == '\0') {
        --length;
    }
    const GLuint shader = api.CreateShader(kind);
    api.ShaderSource(shader, 1, &source, &length);
    api.CompileShader(shader);
    GLint compiled = GL_FALSE;
    api.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) {
        return shader;
    }
    char log[1024] = {};
    api.GetShaderInfoLog(shader, sizeof(log), nullptr, log);
    std::fprintf(stderr, "RHI: shader stage does not compile: %s\n", log);
    api.DeleteShader(shader);
    return 0;
}

// A program from the present stages, or 0 when there is no vertex stage, a stage does not compile or the
// program does not link.
GLuint createProgram(const Api& api, const RHIRenderPipelineStateDesc& desc) {
    if (desc.vertexShader.code == nullptr || desc.vertexShader.codeSize == 0) {
        return 0;
    }
    const struct {
        GLenum kind;
        const RHIShaderBytecode* stage;
    } stages[] = {{GL_VERTEX_SHADER, &desc.vertexShader},
                  {GL_FRAGMENT_SHADER, &desc.pixelShader},
                  {GL_GEOMETRY_SHADER, &desc.geometryShader}};
    GLuint shaders[3] = {};
    bool complete = true;
    for (int i = 0; i < 3; ++i) {
        if (stages[i].stage->code == nullptr || stages[i].stage->codeSize == 0) {
            continue;
        }
        shaders[i] = compileStage(api, stages[i].kind, *stages[i].stage);
        complete = complete && shaders[i] != 0;
    }
    GLuint program = 0;
    if (complete) {
        program = api.CreateProgram();
        for (GLuint shader : shaders) {
            if (shader != 0) {
                api.AttachShader(program, shader);
            }
        }
        api.LinkProgram(program);
        GLint linked = GL_FALSE;
        api.GetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            char log[1024] = {};
            api.GetProgramInfoLog(program, sizeof(log), nullptr, log);
            std::fprintf(stderr, "RHI: program does not link: %s\n", log);
            api.DeleteProgram(program);
            program = 0;
        }
    }
    for (GLuint shader : shaders) {
        if (shader != 0) {
            if (program != 0) {
                api.DetachShader(program, shader);
            }
            api.DeleteShader(shader);
        }
    }
    return program;
}

// What names a linked program: the source of each stage, each behind its length.
std::string programKey(const RHIRenderPipelineStateDesc& desc) {
    std::string key;
    for (const RHIShaderBytecode* stage : {&desc.vertexShader, &desc.pixelShader, &desc.geometryShader}) {
        const std::size_t size = stage->code != nullptr ? stage->codeSize : 0;
        key.append(std::to_string(size)).push_back(':');
        key.append(static_cast<const char*>(stage->code), size);
    }
    return key;
}

// The program of the pipeline's stages, shared with every pipeline state of the same stages.
GLuint sharedProgram(GLDevice* device, const RHIRenderPipelineStateDesc& desc) {
    std::string key = programKey(desc);
    GLuint program = device->programs.take(key);
    if (program == 0) {
        program = createProgram(device->gl, desc);
        if (program != 0) {
            device->programs.add(std::move(key), program);
        }
    }
    return program;
}

template<class T>
T readAt(const std::uint8_t* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// One program of a shader record's program table: {u32, u32 code size, 16-byte id, code}. Absent (null
// code) when the index names no program or the program does not lie inside the record.
RHIShaderBytecode programAt(const std::uint8_t* record, std::uint8_t index) {
    RHIShaderBytecode stage;
    const std::uint32_t recordSize = readAt<std::uint32_t>(record, 16);
    const std::uint16_t programCount = readAt<std::uint16_t>(record, 20);
    if (index >= programCount || recordSize < 36) {
        return stage;
    }
    const std::uint64_t table = 36ull + readAt<std::uint32_t>(record, 28);
    const std::uint64_t offsetSlot = table + 4ull * index;
    if (offsetSlot + 4 > recordSize) {
        return stage;
    }
    const std::uint64_t program = table + 4ull * programCount + readAt<std::uint32_t>(record, offsetSlot);
    if (program + 24 > recordSize) {
        return stage;
    }
    const std::uint32_t codeSize = readAt<std::uint32_t>(record, program + 4);
    if (codeSize > recordSize - (program + 24)) {
        return stage;
    }
    std::memcpy(stage.id, record + program + 8, sizeof(stage.id));
    stage.code = record + program + 24;
    stage.codeSize = codeSize;
    return stage;
}

} // namespace

GLSampler* rhiCreateTextureSampler(GLDevice* device, const RHISamplerDesc& desc) {
    sys::ScopedLock lock(device->mutex);
    KV_CHECK_MSG(gl::onOwnerThread(device), "RHI objects are created on the device's thread");
    GLSampler* sampler = device->samplers.take();
    if (sampler == nullptr) {
        return nullptr;
    }
    sampler->device = device;
    const gl::Api& api = device->gl;
    api.CreateSamplers(1, &sampler->name);
    const GLuint name = sampler->name;
    if (desc.maxAnisotropy > 1) {
        api.SamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        api.SamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
        api.SamplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                              gl::minificationFilter(desc.minFilter, desc.mipFilter));
        api.SamplerParameteri(name, GL_TEXTURE_MAG_FILTER,
                              desc.magFilter == ERHIFilter::Linear ? GL_LINEAR : GL_NEAREST);
    }
    api.SamplerParameterf(name, gl::kTextureMaxAnisotropy, float(std::max(desc.maxAnisotropy, 1u)));
    api.SamplerParameteri(name, GL_TEXTURE_WRAP_S, gl::addressMode(desc.addressU));
    api.SamplerParameteri(name, GL_TEXTURE_WRAP_T, gl::addressMode(desc.addressV));
    api.SamplerParameteri(name, GL_TEXTURE_WRAP_R, gl::addressMode(desc.addressW));
    api.SamplerParameterf(name, GL_TEXTURE_LOD_BIAS, 0.0f);
    api.SamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    float border[4];
    gl::borderColor(desc.borderColor, border);
    api.SamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, border);
    api.SamplerParameterf(name, GL_TEXTURE_MIN_LOD, -FLT_MAX);
    api.SamplerParameterf(name, GL_TEXTURE_MAX_LOD, FLT_MAX);
    // Anisotropy is an extension on some drivers; a driver without it keeps the plain filter.
    for (int i = 0; i < 8 && api.GetError() != GL_NO_ERROR; ++i) {
    }
    return sampler;
}

void rhiDestroyTextureSampler(GLSampler* sampler) {
    if (sampler == nullptr) {
        return;
    }
    GLDevice* device = sampler->device;
    sys::ScopedLock lock(device->mutex);
    gl::releaseNative(device, RHIPendingRelease::Kind::Sampler, sampler->name);
    device->samplers.give(sampler);
}

GLPipelineState* rhiCreateRenderPipelineState(GLDevice* device, const RHIRenderPipelineStateDesc& desc) {
    KV_PROFILE_ZONE("gfx::rhiCreateRenderPipelineState");
    sys::ScopedLock lock(device->mutex);
    KV_CHECK_MSG(gl::onOwnerThread(device), "RHI objects are created on the device's thread");
    KV_CHECK(desc.attributeCount <= kRHIMaxVertexAttributes);
    GLPipelineState* state = device->pipelineStates.take();
    if (state == nullptr) {
        return nullptr;
    }
    state->device = device;
    state->vertexArray = gl::createInputLayout(device->gl, desc);
    state->program = gl::sharedProgram(device, desc);
    state->states = desc.states;
    const std::uint32_t mask = desc.renderTargets[0].writeMask;
    state->writeMask = mask == 7 ? 0xF : (mask & 0xF);
    state->topology = gl::topologyOf(desc.topology);
    state->stencilReference = 0;
    return state;
}

GLPipelineState* rhiCreateShaderPipelineState(GLDevice* device, const void* shaderRecord,
                                              const void* variantRecord) {
    const auto* record = static_cast<const std::uint8_t*>(shaderRecord);
    const auto* variant = static_cast<const std::uint8_t*>(variantRecord);

    RHIRenderPipelineStateDesc desc;
    desc.renderTargetCount = 1;
    std::memcpy(&desc.states, variant + 40, sizeof(RHIRenderStates));
    desc.topology = static_cast<ERHIPrimitiveTopology>(gl::readAt<std::int32_t>(variant, 140));
    desc.variantWord = gl::readAt<std::uint32_t>(variant, 432);
    desc.vertexShader = gl::programAt(record, variant[436]);
    desc.pixelShader = gl::programAt(record, variant[437]);
    desc.geometryShader = gl::programAt(record, variant[438]);

    // The record has room for eight attributes before its render-target entries.
    RHIVertexAttribute attributes[8];
    const std::uint32_t attributeCount = std::min<std::uint32_t>(variant[38], 8);
    for (std::uint32_t i = 0; i < attributeCount; ++i) {
        const std::uint8_t* entry = variant + 144 + 28 * i;
        attributes[i].semanticName = reinterpret_cast<const char*>(entry);
        attributes[i].semanticIndex = gl::readAt<std::uint32_t>(entry, 16);
        attributes[i].format = static_cast<ERHIFormat>(gl::readAt<std::uint32_t>(entry, 20));
        attributes[i].inputSlot = gl::readAt<std::uint16_t>(entry, 24);
        attributes[i].offset = gl::readAt<std::uint16_t>(entry, 26);
    }
    desc.attributes = attributes;
    desc.attributeCount = attributeCount;

    if (variant[39] != 0) {
        desc.renderTargetCount = std::min<std::uint32_t>(variant[39], kRHIMaxRenderTargets);
        for (std::uint32_t i = 0; i < desc.renderTargetCount; ++i) {
            desc.renderTargets[i].reserved = gl::readAt<std::uint32_t>(variant, 368 + 8 * i);
            desc.renderTargets[i].writeMask = gl::readAt<std::uint32_t>(variant, 372 + 8 * i);
        }
    }
    return rhiCreateRenderPipelineState(device, desc);
}

void rhiDestroyRenderPipelineState(GLPipelineState* state) {
    KV_PROFILE_ZONE("gfx::rhiDestroyRenderPipelineState");
    if (state == nullptr) {
        return;
    }
    GLDevice* device = state->device;
    sys::ScopedLock lock(device->mutex);
    if (device->cmdBuffer.current == state) {
        device->cmdBuffer.current = nullptr;
    }
    if (state->program != 0 && device->programs.release(state->program)) {
        gl::releaseNative(device, RHIPendingRelease::Kind::Program, state->program);
    }
    gl::releaseNative(device, RHIPendingRelease::Kind::VertexArray, state->vertexArray);
    device->pipelineStates.give(state);
}

void addPipelineEntries(RHIBackend& table) {
    table.createTextureSampler = rhiBackendEntry<&rhiCreateTextureSampler>;
    table.destroyTextureSampler = rhiBackendEntry<&rhiDestroyTextureSampler>;
    table.createRenderPipelineState = rhiBackendEntry<&rhiCreateRenderPipelineState>;
    table.createShaderPipelineState = rhiBackendEntry<&rhiCreateShaderPipelineState>;
    table.destroyRenderPipelineState = rhiBackendEntry<&rhiDestroyRenderPipelineState>;
}

} // namespace gfx::gl
