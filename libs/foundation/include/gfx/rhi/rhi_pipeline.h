#pragma once

// RHI samplers, pipeline states and draw-time commands.
//
// Binding model of the OpenGL device (the shader library's "gles" programs are written for it):
// - vertex attribute i of a pipeline description is at location i;
// - stage 0 (vertex) uses uniform-block bindings and texture units 0 to 15 for its slots 0 to 15, stage 1
//   (pixel) uses 16 to 31; the sampler of slot s of a stage applies to the texture of slot s of that stage.

#include "gfx/gfx_fwd.h"
#include "gfx/rhi/rhi_resources.h"

#include <cstdint>

namespace gfx {

inline constexpr std::uint32_t MAX_NUM_BUFFERS = 16;
inline constexpr std::uint32_t MAX_NUM_TEXTURE_DESCRS = 16;
inline constexpr std::uint32_t MAX_NUM_SAMPLERS = 16;
inline constexpr std::uint32_t kRHIMaxVertexAttributes = 16;
inline constexpr std::uint32_t kRHIMaxVertexBuffers = 8;
inline constexpr std::uint32_t kRHIMaxRenderTargets = 4;

// Shader stages of the draw-time binding operations; other values do nothing.
inline constexpr std::uint32_t kRHIStageVertex = 0;
inline constexpr std::uint32_t kRHIStagePixel = 1;

enum class ERHIAddressMode : std::uint32_t { Clamp = 0, Wrap = 1, Mirror = 2, Border = 3 };
enum class ERHIFilter : std::uint32_t { Point = 0, Linear = 1 };
// How a minified texture's mip levels are used (RHISamplerDesc::mipFilter): 0 and 1 take the nearest level,
// 2 blends the two nearest levels, 3 reads level 0 only. Anisotropic filtering always blends levels.
inline constexpr std::uint32_t kRHIMipPoint = 0;
inline constexpr std::uint32_t kRHIMipNearest = 1;
inline constexpr std::uint32_t kRHIMipLinear = 2;
inline constexpr std::uint32_t kRHIMipNone = 3;
// Border colours; any value other than 1 and 2 is opaque black.
enum class ERHIBorderColor : std::uint32_t { OpaqueBlack = 0, OpaqueWhite = 1, TransparentBlack = 2 };

struct RHISamplerDesc {
    ERHIAddressMode addressU = ERHIAddressMode::Clamp;
    ERHIAddressMode addressV = ERHIAddressMode::Clamp;
    ERHIAddressMode addressW = ERHIAddressMode::Clamp;
    ERHIFilter minFilter = ERHIFilter::Linear;
    ERHIFilter magFilter = ERHIFilter::Linear;
    std::uint32_t mipFilter = kRHIMipPoint;
    std::uint32_t maxAnisotropy = 1; // above 1 selects anisotropic filtering
    ERHIBorderColor borderColor = ERHIBorderColor::OpaqueBlack;
};

// Byte offset meaning "directly after the previous attribute".
inline constexpr std::uint16_t kRHIAppendAlignedElement = 0xFFFF;

struct RHIVertexAttribute {
    const char* semanticName = nullptr;
    std::uint32_t semanticIndex = 0;
    ERHIFormat format = ERHIFormat::UNKNOWN;
    std::uint16_t inputSlot = 0;
    std::uint16_t offset = kRHIAppendAlignedElement;
};

// One shader stage: GLSL 4.50 source text on this device. A null code pointer means the stage is absent.
struct RHIShaderBytecode {
    std::uint32_t reserved = 0;
    const void* code = nullptr;
    std::uint32_t codeSize = 0;
    std::uint8_t id[16] = {};
};

enum class ERHIBlendFactor : std::int32_t {
    Zero = 0,
    One = 1,
    SrcColor = 2,
    InvSrcColor = 3,
    SrcAlpha = 4,
    InvSrcAlpha = 5,
    DestColor = 6,
    InvDestColor = 7,
    DestAlpha = 8,
    InvDestAlpha = 9,
};
enum class ERHIBlendOp : std::int32_t { Add = 0, Subtract = 1 };
enum class ERHICullMode : std::int32_t { None = 0, Front = 1, Back = 2 };
enum class ERHIFillMode : std::int32_t { Solid = 0, Wireframe = 1 };
enum class ERHICompareFunc : std::int32_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7,
};
enum class ERHIStencilOp : std::int32_t {
    Keep = 0,
    Zero = 1,
    Replace = 2,
    IncrementClamp = 3,
    DecrementClamp = 4,
    Invert = 5,
    IncrementWrap = 6,
    DecrementWrap = 7,
};
enum class ERHIPrimitiveTopology : std::int32_t {
    PointList = 0,
    LineList = 1,
    TriangleList = 2,
    TriangleStrip = 3
};

struct RHIBlendDesc {
    std::uint32_t enable;
    ERHIBlendFactor srcColor;
    ERHIBlendFactor destColor;
    ERHIBlendOp colorOp;
    ERHIBlendFactor srcAlpha;
    ERHIBlendFactor destAlpha;
    ERHIBlendOp alphaOp;
};

struct RHIRasterizerDesc {
    ERHICullMode cullMode;
    ERHIFillMode fillMode;
    std::int32_t reserved;
    std::int32_t depthBias;
    float depthBiasClamp;
    float slopeScaledDepthBias;
};

struct RHIDepthDesc {
    std::uint32_t testEnable;
    ERHICompareFunc compare;
    std::uint32_t writeEnable;
};

struct RHIStencilFaceDesc {
    ERHIStencilOp failOp;
    ERHIStencilOp depthFailOp;
    ERHIStencilOp passOp;
    ERHICompareFunc compare;
};

struct RHIStencilDesc {
    std::uint8_t enable;
    std::uint8_t writeMask;
    std::uint8_t readMask;
    RHIStencilFaceDesc back;
    RHIStencilFaceDesc front;
};

// Blend, rasteriser, depth and stencil settings: 100 bytes, stored byte for byte in shader library variants.
struct RHIRenderStates {
    RHIBlendDesc blend;
    RHIRasterizerDesc rasterizer;
    RHIDepthDesc depth;
    RHIStencilDesc stencil;
};
static_assert(sizeof(RHIRenderStates) == 100);

// Colour write mask: 7 means all four channels; any other value is bit 0 red, 1 green, 2 blue, 3 alpha.
struct RHIRenderTargetEntry {
    std::uint32_t reserved = 0;
    std::uint32_t writeMask = 7;
};

struct RHIRenderPipelineStateDesc {
    const RHIVertexAttribute* attributes = nullptr;
    std::uint32_t attributeCount = 0; // at most kRHIMaxVertexAttributes
    std::uint32_t reserved0 = 0;
    RHIRenderStates states = {};
    RHIShaderBytecode vertexShader;
    RHIShaderBytecode pixelShader;
    RHIShaderBytecode geometryShader;
    ERHIPrimitiveTopology topology = ERHIPrimitiveTopology::PointList;
    std::uint32_t renderTargetCount = 1; // at most 4; only entry 0 is used
    RHIRenderTargetEntry renderTargets[kRHIMaxRenderTargets];
    std::uint32_t variantWord = 0; // copied from the shader variant, not read
};

// Size of one variant record of a shader library's shader record.
inline constexpr std::uint32_t kRHIShaderVariantSize = 440;

struct RHIBufferRange {
    std::uint32_t offset; // bytes, a multiple of the caps' buffer alignment
    std::uint32_t size;   // bytes
};

// Samplers and pipeline states. Creation returns null when the pool is exhausted. A pipeline state whose
// programs do not compile or link has no program and draws nothing.
RHITextureSampler* rhiCreateTextureSampler(RHIDevice* device, const RHISamplerDesc& desc);
void rhiDestroyTextureSampler(RHITextureSampler* sampler);
RHIRenderPipelineState* rhiCreateRenderPipelineState(RHIDevice* device,
                                                     const RHIRenderPipelineStateDesc& desc);
// Builds the description from a shader record (the payload of a "shad" record; its size field at offset 16
// bounds every read) and one of its 440-byte variants, then creates the pipeline state.
RHIRenderPipelineState* rhiCreateShaderPipelineState(RHIDevice* device, const void* shaderRecord,
                                                     const void* variantRecord);
void rhiDestroyRenderPipelineState(RHIRenderPipelineState* state);

// Draw-time operations (owning thread only).
void rhiSetRenderPipelineState(RHICommandBuffer* cmd, RHIRenderPipelineState* state);
void rhiSetStencilReference(RHICommandBuffer* cmd, std::uint32_t reference);
// x, y, width, height, minimum depth, maximum depth; y counts rows from the top.
void rhiSetViewport(RHICommandBuffer* cmd, const float* viewport);
// A width or height of 0 removes the scissor rectangle: drawing is not clipped.
void rhiSetScissor(RHICommandBuffer* cmd, std::int32_t x, std::int32_t y, std::uint32_t width,
                   std::uint32_t height);
void rhiSetVertexBuffers(RHICommandBuffer* cmd, RHIBuffer* const* buffers, const std::uint64_t* offsets,
                         const std::uint64_t* strides, std::int32_t count);
void rhiSetIndexBuffer(RHICommandBuffer* cmd, RHIBuffer* buffer);
void rhiShaderSetBufferResources(RHICommandBuffer* cmd, std::uint32_t stage, std::uint32_t startSlot,
                                 RHIBuffer* const* buffers, std::uint32_t count,
                                 const RHIBufferRange* ranges);
// Binds count descriptors from slot 0 and clears the slots above; a null array clears all sixteen.
void rhiShaderSetTextureResources(RHICommandBuffer* cmd, std::uint32_t stage,
                                  RHITextureResourceDescriptor* const* descriptors, std::uint32_t count);
// Binds count samplers from slot 0; slots above keep what they had.
void rhiShaderSetTextureSamplers(RHICommandBuffer* cmd, std::uint32_t stage,
                                 RHITextureSampler* const* samplers, std::uint32_t count);
void rhiDraw(RHICommandBuffer* cmd, std::uint32_t firstVertex, std::uint32_t vertexCount,
             std::uint32_t instanceCount);
void rhiDrawIndexed(RHICommandBuffer* cmd, std::uint32_t firstIndex, std::uint32_t indexCount,
                    std::int32_t baseVertex, std::uint32_t instanceCount);

} // namespace gfx
