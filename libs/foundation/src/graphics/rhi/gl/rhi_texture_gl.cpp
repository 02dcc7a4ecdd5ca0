#include "graphics/rhi/gl/gl_formats.h"
#include "graphics/rhi/gl/rhi_gl_objects.h"

#include "utils/assert.h"
#include "utils/memory.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cstring>

namespace gfx::gl {
namespace {

bool isMultisampled(const RHITextureDesc& desc) {
    return (desc.type == ERHITextureType::Texture2D || desc.type == ERHITextureType::Texture2DMultisample) &&
           desc.sampleCount > 1;
}

GLenum targetOf(const RHITextureDesc& desc) {
    switch (desc.type) {
    case ERHITextureType::Texture1D:
        return GL_TEXTURE_1D;
    case ERHITextureType::Texture2D:
    case ERHITextureType::Texture2DMultisample:
        if (isMultisampled(desc)) {
            return GL_TEXTURE_2D_MULTISAMPLE;
        }
        // Several layers make a 2-D image an array, as in the render system's original API.
        return desc.layerCount > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    case ERHITextureType::Texture2DArray:
        return GL_TEXTURE_2D_ARRAY;
    case ERHITextureType::TextureCube:
        return GL_TEXTURE_CUBE_MAP;
    case ERHITextureType::Texture3D:
        return GL_TEXTURE_3D;
    }
    return 0;
}

// A 2-D image of several layers, kept as an array texture.
bool isLayered2D(const GLTexture* texture) {
    return texture->desc.type == ERHITextureType::Texture2D && texture->target == GL_TEXTURE_2D_ARRAY;
}

std::uint32_t resolveMipCount(const RHITextureDesc& desc) {
    if (desc.mipCount != 0) {
        return desc.mipCount;
    }
    std::uint32_t k = 0;
    while ((desc.width >> k) > 2) {
        ++k;
    }
    return std::max(k, 1u);
}

// Width of the stored image: YUY2 keeps two pixels in one RGBA8 texel.
std::uint32_t storedWidth(ERHIFormat format, std::uint32_t width) {
    return format == ERHIFormat::YUY2 ? (width + 1) / 2 : width;
}

// Without a sampler a texture reads like the default sampler of the render system's original API: linear,
// clamped. Integer textures only filter by point.
void setDefaultSampling(const Api& api, GLuint name, ERHIFormat format, std::uint32_t levels) {
    const bool integer = glFormat(format).clearKind != ClearKind::Float;
    const GLint minFilter = integer ? GL_NEAREST : (levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    api.TextureParameteri(name, GL_TEXTURE_MIN_FILTER, minFilter);
    api.TextureParameteri(name, GL_TEXTURE_MAG_FILTER, integer ? GL_NEAREST : GL_LINEAR);
    api.TextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    api.TextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    api.TextureParameteri(name, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

GLuint createStorage(const Api& api, GLenum target, GLenum internalFormat, const RHITextureDesc& desc,
                     std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    // Errors left by earlier calls must not be taken for this creation's.
    for (int i = 0; i < 8 && api.GetError() != GL_NO_ERROR; ++i) {
    }
    GLuint name = 0;
    api.CreateTextures(target, 1, &name);
    const auto w = GLsizei(width);
    const auto h = GLsizei(std::max(height, 1u));
    const auto l = GLsizei(levels);
    switch (target) {
    case GL_TEXTURE_1D:
        api.TextureStorage1D(name, l, internalFormat, w);
        break;
    case GL_TEXTURE_2D_MULTISAMPLE:
        api.TextureStorage2DMultisample(name, GLsizei(desc.sampleCount), internalFormat, w, h, GL_TRUE);
        break;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_CUBE_MAP:
        api.TextureStorage2D(name, l, internalFormat, w, h);
        break;
    case GL_TEXTURE_2D_ARRAY:
        api.TextureStorage3D(name, l, internalFormat, w, h, GLsizei(std::max(desc.layerCount, 1u)));
        break;
    case GL_TEXTURE_3D:
        api.TextureStorage3D(name, l, internalFormat, w, h, GLsizei(std::max(desc.depth, 1u)));
        break;
    default:
        break;
    }
    if (api.GetError() != GL_NO_ERROR) {
        api.DeleteTextures(1, &name);
        return 0;
    }
    if (target != GL_TEXTURE_2D_MULTISAMPLE) {
        setDefaultSampling(api, name, desc.format, levels);
    }
    return name;
}

// The 2-D view of the first layer of an array that stands for a 2-D image of several layers; 0 when the
// view cannot be made (the image then reads as none).
GLuint createLayerView(const Api& api, GLuint name, GLenum internalFormat, const RHITextureDesc& desc,
                       std::uint32_t levels) {
    for (int i = 0; i < 8 && api.GetError() != GL_NO_ERROR; ++i) {
    }
    GLuint view = 0;
    api.GenTextures(1, &view);
    api.TextureView(view, GL_TEXTURE_2D, name, internalFormat, 0, levels, 0, 1);
    if (api.GetError() != GL_NO_ERROR) {
        api.DeleteTextures(1, &view);
        return 0;
    }
    setDefaultSampling(api, view, desc.format, levels);
    return view;
}

void setUnpackLayout(const Api& api, std::uint32_t rowPitch, std::uint32_t slicePitch,
                     std::uint32_t texelSize) {
    const GLint rowLength = (texelSize != 0 && rowPitch % texelSize == 0) ? GLint(rowPitch / texelSize) : 0;
    api.PixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    api.PixelStorei(GL_UNPACK_IMAGE_HEIGHT, rowPitch != 0 ? GLint(slicePitch / rowPitch) : 0);
}

void resetUnpackLayout(const Api& api) {
    api.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    api.PixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
}

struct Box {
    std::uint32_t level, layer, x, y, z, width, height, depth;
};

// The luma rows, then the chroma rows (half size, CbCr pairs) at rowPitch x height.
void uploadNV12(const Api& api, const GLTexture* texture, const Box& box, const std::uint8_t* data,
                std::uint32_t rowPitch) {
    setUnpackLayout(api, rowPitch, 0, 1);
    api.TextureSubImage2D(texture->name, 0, GLint(box.x), GLint(box.y), GLsizei(box.width),
                          GLsizei(box.height), GL_RED, GL_UNSIGNED_BYTE, data);
    const std::uint8_t* chroma = data + std::size_t(rowPitch) * box.height;
    setUnpackLayout(api, rowPitch, 0, 2);
    api.TextureSubImage2D(texture->chromaName, 0, GLint(box.x / 2), GLint(box.y / 2),
                          GLsizei((box.width + 1) / 2), GLsizei((box.height + 1) / 2), GL_RG,
                          GL_UNSIGNED_BYTE, chroma);
}

void upload(const Api& api, const GLTexture* texture, const Box& box, const void* data,
            std::uint32_t rowPitch, std::uint32_t slicePitch) {
    if (texture->name == 0 || data == nullptr || box.width == 0 ||
        texture->target == GL_TEXTURE_2D_MULTISAMPLE) {
        return;
    }
    const ERHIFormat format = texture->desc.format;
    if (format == ERHIFormat::NV12) {
        uploadNV12(api, texture, box, static_cast<const std::uint8_t*>(data), rowPitch);
        resetUnpackLayout(api);
        return;
    }
    const GLFormat& native = glFormat(format);
    setUnpackLayout(api, rowPitch, slicePitch, storedTexelSize(format));
    const auto level = GLint(box.level);
    const auto x = GLint(format == ERHIFormat::YUY2 ? box.x / 2 : box.x);
    const auto width = GLsizei(storedWidth(format, box.width));
    switch (texture->target) {
    case GL_TEXTURE_1D:
        api.TextureSubImage1D(texture->name, level, x, width, native.pixelFormat, native.pixelType, data);
        break;
    case GL_TEXTURE_2D:
        api.TextureSubImage2D(texture->name, level, x, GLint(box.y), width, GLsizei(box.height),
                              native.pixelFormat, native.pixelType, data);
        break;
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_CUBE_MAP:
        api.TextureSubImage3D(texture->name, level, x, GLint(box.y), GLint(box.layer), width,
                              GLsizei(box.height), 1, native.pixelFormat, native.pixelType, data);
        break;
    case GL_TEXTURE_3D:
        api.TextureSubImage3D(texture->name, level, x, GLint(box.y), GLint(box.z), width, GLsizei(box.height),
                              GLsizei(box.depth), native.pixelFormat, native.pixelType, data);
        break;
    default:
        break;
    }
    resetUnpackLayout(api);
}

std::uint32_t levelExtent(std::uint32_t extent, std::uint32_t level) {
    return std::max(extent >> level, 1u);
}

void uploadInitialData(const Api& api, const GLTexture* texture, const RHISubresourceData* data,
                       std::int32_t count) {
    const std::uint32_t layers = std::max(texture->desc.layerCount, 1u);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t level = std::uint32_t(i) / layers;
        const std::uint32_t layer = std::uint32_t(i) % layers;
        if (level >= texture->mipCount) {
            break;
        }
        const RHITextureDesc& desc = texture->desc;
        const Box box{level,
                      layer,
                      0,
                      0,
                      0,
                      levelExtent(desc.width, level),
                      levelExtent(desc.height, level),
                      levelExtent(desc.depth, level)};
        upload(api, texture, box, data[i].data, std::uint32_t(data[i].rowPitch),
               std::uint32_t(data[i].slicePitch));
    }
}

void createNative(GLDevice* device, GLTexture* texture) {
    const Api& api = device->gl;
    const RHITextureDesc& desc = texture->desc;
    if (desc.format == ERHIFormat::NV12) {
        texture->target = GL_TEXTURE_2D;
        texture->mipCount = 1;
        texture->name = createStorage(api, GL_TEXTURE_2D, GL_R8, desc, desc.width, desc.height, 1);
        texture->chromaName =
            createStorage(api, GL_TEXTURE_2D, GL_RG8, desc, (desc.width + 1) / 2, (desc.height + 1) / 2, 1);
        return;
    }
    const GLenum internalFormat = glFormat(desc.format).internalFormat;
    if (internalFormat == 0) {
        return;
    }
    texture->name = createStorage(api, texture->target, internalFormat, desc,
                                  storedWidth(desc.format, desc.width), desc.height, texture->mipCount);
    if (texture->name != 0 && isLayered2D(texture)) {
        texture->layerView = createLayerView(api, texture->name, internalFormat, desc, texture->mipCount);
    }
}

// Byte layout of a mapping of mip 0: one layer after the other at depthPitch.
struct MapLayout {
    std::uint32_t rowPitch;
    std::uint32_t depthPitch;
    std::size_t size;
};

MapLayout mapLayout(const GLTexture* texture) {
    const RHITextureDesc& desc = texture->desc;
    const std::uint32_t height = std::max(desc.height, 1u);
    if (desc.format == ERHIFormat::NV12) {
        const std::uint32_t rowPitch = (desc.width + 1) & ~1u;
        const std::uint32_t depthPitch = rowPitch * (height + (height + 1) / 2);
        return {rowPitch, depthPitch, depthPitch};
    }
    const std::uint32_t rowPitch = storedWidth(desc.format, desc.width) * storedTexelSize(desc.format);
    const std::uint32_t layers = isLayered2D(texture) ? desc.layerCount : 1u;
    return {rowPitch, rowPitch * height, std::size_t(rowPitch) * height * layers};
}

void readBack(const Api& api, const GLTexture* texture, const MapLayout& layout) {
    std::uint8_t* target = texture->mappedStagingResource;
    if (texture->desc.format == ERHIFormat::NV12) {
        const std::uint32_t height = std::max(texture->desc.height, 1u);
        const std::size_t lumaSize = std::size_t(layout.rowPitch) * height;
        api.PixelStorei(GL_PACK_ROW_LENGTH, GLint(layout.rowPitch));
        api.GetTextureImage(texture->name, 0, GL_RED, GL_UNSIGNED_BYTE, GLsizei(lumaSize), target);
        api.PixelStorei(GL_PACK_ROW_LENGTH, GLint(layout.rowPitch / 2));
        api.GetTextureImage(texture->chromaName, 0, GL_RG, GL_UNSIGNED_BYTE, GLsizei(layout.size - lumaSize),
                            target + lumaSize);
        api.PixelStorei(GL_PACK_ROW_LENGTH, 0);
        return;
    }
    const GLFormat& native = glFormat(texture->desc.format);
    api.GetTextureImage(texture->name, 0, native.pixelFormat, native.pixelType, GLsizei(layout.size), target);
}

} // namespace

GLTexture* rhiCreateTexture(GLDevice* device, const RHITextureDesc& desc, const RHISubresourceData* data,
                            std::int32_t count) {
    KV_PROFILE_ZONE("gfx::rhiCreateTexture");
    sys::ScopedLock lock(device->mutex);
    KV_CHECK_MSG(gl::onOwnerThread(device), "RHI objects are created on the device's thread");
    GLTexture* texture = device->textures.take();
    if (texture == nullptr) {
        return nullptr;
    }
    texture->device = device;
    texture->desc = desc;
    texture->ownsNative = true;
    texture->layerView = 0;
    texture->mipCount = gl::resolveMipCount(desc);
    texture->target = gl::targetOf(desc);
    if (texture->target == 0) {
        KV_FAIL("Unsupported texture type");
    }
    gl::createNative(device, texture);
    if (data != nullptr && count > 0) {
        gl::uploadInitialData(device->gl, texture, data, count);
    }
    return texture;
}

bool rhiDescribeNativeTexture(GLDevice* device, std::uint32_t nativeTexture, RHITextureDesc* out) {
    const gl::Api& api = device->gl;
    if (nativeTexture == 0 || !api.IsTexture(nativeTexture)) {
        return false;
    }
    GLint target = 0, width = 0, height = 0, depth = 0, internalFormat = 0, samples = 0, levels = 0;
    api.GetTextureParameteriv(nativeTexture, GL_TEXTURE_TARGET, &target);
    api.GetTextureParameteriv(nativeTexture, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    api.GetTextureLevelParameteriv(nativeTexture, 0, GL_TEXTURE_WIDTH, &width);
    api.GetTextureLevelParameteriv(nativeTexture, 0, GL_TEXTURE_HEIGHT, &height);
    api.GetTextureLevelParameteriv(nativeTexture, 0, GL_TEXTURE_DEPTH, &depth);
    api.GetTextureLevelParameteriv(nativeTexture, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    api.GetTextureLevelParameteriv(nativeTexture, 0, GL_TEXTURE_SAMPLES, &samples);
    const ERHIFormat format = rhiFormatFromNative(std::uint32_t(internalFormat));
    const std::uint32_t layers = target == GL_TEXTURE_2D_ARRAY ? std::uint32_t(std::max(depth, 1)) : 1u;
    *out = RHITextureDesc{};
    out->type = layers > 1 ? ERHITextureType::Texture2DArray : ERHITextureType::Texture2D;
    out->format = format;
    out->usage = gl::isDepthFormat(format) ? kRHITextureUsageDepthStencil
                                           : (kRHITextureUsageSampled | kRHITextureUsageRenderTarget);
    out->width = std::uint32_t(width);
    out->height = std::uint32_t(height);
    out->depth = 1;
    out->mipCount = std::uint32_t(std::max(levels, 1));
    out->layerCount = layers;
    out->sampleCount = std::uint32_t(std::max(samples, 1));
    return true;
}

GLTexture* rhiCreateTextureFromNative(GLDevice* device, std::uint32_t texId) {
    KV_CHECK(texId);
    sys::ScopedLock lock(device->mutex);
    KV_CHECK_MSG(gl::onOwnerThread(device), "RHI objects are created on the device's thread");
    RHITextureDesc desc;
    if (!rhiDescribeNativeTexture(device, texId, &desc)) {
        return nullptr;
    }
    GLTexture* texture = device->textures.take();
    if (texture == nullptr) {
        return nullptr;
    }
    texture->device = device;
    texture->desc = desc;
    texture->mipCount = desc.mipCount;
    texture->target = desc.layerCount > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    if (desc.sampleCount > 1) {
        texture->target = GL_TEXTURE_2D_MULTISAMPLE;
    }
    texture->name = texId;
    texture->layerView = 0;
    texture->ownsNative = false;
    return texture;
}

void rhiDestroyTexture(GLTexture* texture) {
    if (texture == nullptr) {
        return;
    }
    GLDevice* device = texture->device;
    sys::ScopedLock lock(device->mutex);
    if (texture->mappedStagingResource != nullptr) {
        device->heap->dealloc(texture->mappedStagingResource);
    }
    if (texture->ownsNative) {
        gl::releaseNative(device, RHIPendingRelease::Kind::Texture, texture->name);
        gl::releaseNative(device, RHIPendingRelease::Kind::Texture, texture->chromaName);
        gl::releaseNative(device, RHIPendingRelease::Kind::Texture, texture->layerView);
    }
    device->textures.give(texture);
}

const RHITextureDesc& rhiTextureGetDesc(const GLTexture* texture) {
    return texture->desc;
}

std::uint32_t rhiTextureGetMipCount(const GLTexture* texture) {
    return texture->mipCount;
}

void rhiTextureUpdateData(GLCommandBuffer* cmd, GLTexture* texture, const RHITextureRegion& region,
                          const void* data, std::uint32_t rowPitch, std::uint32_t depthPitch) {
    gl::enterCommandBuffer(cmd);
    const gl::Box box{region.mipLevel,
                      region.layer,
                      region.x,
                      region.y,
                      region.z,
                      region.width,
                      std::max(region.height, 1u),
                      std::max(region.depth, 1u)};
    gl::upload(cmd->device->gl, texture, box, data, rowPitch, depthPitch);
}

RHITextureMapping rhiTextureMap(GLCommandBuffer* cmd, GLTexture* srcTexture, ERHIMapAccess access) {
    KV_PROFILE_ZONE("gfx::rhiTextureMap");
    gl::enterCommandBuffer(cmd);
    KV_CHECK_MSG(srcTexture->mappedStagingResource == nullptr, "Texture is already mapped!");
    const RHITextureDesc& desc = srcTexture->desc;
    const bool mappable =
        (desc.type == ERHITextureType::Texture1D || desc.type == ERHITextureType::Texture2D) &&
        srcTexture->target != GL_TEXTURE_2D_MULTISAMPLE;
    if (!mappable) {
        utils::reportAssertionFailure(__FILE__, __LINE__, "false",
                                      "Function not implemented on this platform.");
    }
    if (access != ERHIMapAccess::Read && access != ERHIMapAccess::Write &&
        access != ERHIMapAccess::ReadWrite) {
        KV_FAIL("Invalid access mode for rhiTextureMap: allowed are Read, Write or ReadWrite");
    }

    const gl::MapLayout layout = gl::mapLayout(srcTexture);
    auto* staging = static_cast<std::uint8_t*>(cmd->device->heap->allocate(layout.size, 16));
    KV_CHECK_MSG(staging != nullptr, "Out of memory for a texture mapping");
    srcTexture->mappedStagingResource = staging;
    srcTexture->mapAccess = static_cast<std::uint32_t>(access);
    if (access == ERHIMapAccess::Write || srcTexture->name == 0) {
        std::memset(staging, 0, layout.size);
    } else {
        gl::readBack(cmd->device->gl, srcTexture, layout);
    }
    return {staging, layout.rowPitch, layout.depthPitch};
}

void rhiTextureUnmap(GLCommandBuffer* cmd, GLTexture* texture) {
    gl::enterCommandBuffer(cmd);
    KV_CHECK_MSG(texture->mappedStagingResource, "Texture was not mapped via rhiTextureMap");
    const auto access = static_cast<ERHIMapAccess>(texture->mapAccess);
    if (access == ERHIMapAccess::Write || access == ERHIMapAccess::ReadWrite) {
        const gl::MapLayout layout = gl::mapLayout(texture);
        const RHITextureDesc& desc = texture->desc;
        const std::uint32_t layers = gl::isLayered2D(texture) ? desc.layerCount : 1u;
        for (std::uint32_t layer = 0; layer < layers; ++layer) {
            const gl::Box box{0, layer, 0, 0, 0, desc.width, std::max(desc.height, 1u), 1};
            gl::upload(cmd->device->gl, texture, box,
                       texture->mappedStagingResource + std::size_t(layer) * layout.depthPitch,
                       layout.rowPitch, layout.depthPitch);
        }
    }
    cmd->device->heap->dealloc(texture->mappedStagingResource);
    texture->mappedStagingResource = nullptr;
    texture->mapAccess = 0;
}

void rhiTextureGenerateMipMaps(GLCommandBuffer* cmd, GLTexture* texture) {
    KV_PROFILE_ZONE("gfx::rhiTextureGenerateMipMaps");
    gl::enterCommandBuffer(cmd);
    if (texture->name != 0 && texture->target != GL_TEXTURE_2D_MULTISAMPLE && texture->mipCount > 1) {
        cmd->device->gl.GenerateTextureMipmap(texture->name);
    }
}

GLTextureDescriptor* rhiCreateTextureResourceDescriptor(GLDevice* device,
                                                        const RHITextureResourceDescriptorDesc& desc) {
    KV_PROFILE_ZONE("gfx::rhiCreateTextureResourceDescriptor");
    sys::ScopedLock lock(device->mutex);
    GLTextureDescriptor* descriptor = device->descriptors.take();
    if (descriptor == nullptr) {
        return nullptr;
    }
    descriptor->device = device;
    descriptor->texture = record<GLTexture>(desc.texture);
    if (GLTexture* texture = descriptor->texture) {
        // An NV12 texture has one view per plane, chosen by the view format; a 2-D image of several layers
        // is read through the 2-D view of its first layer.
        const bool chroma =
            texture->desc.format == ERHIFormat::NV12 && desc.viewFormat == ERHIFormat::RG8_UNORM;
        const bool layered = gl::isLayered2D(texture);
        descriptor->target = layered ? GLenum(GL_TEXTURE_2D) : texture->target;
        descriptor->view = chroma ? texture->chromaName : (layered ? texture->layerView : texture->name);
    }
    return descriptor;
}

void rhiDestroyTextureResourceDescriptor(GLTextureDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return;
    }
    GLDevice* device = descriptor->device;
    sys::ScopedLock lock(device->mutex);
    device->descriptors.give(descriptor);
}

void addTextureEntries(RHIBackend& table) {
    table.createTexture = rhiBackendEntry<&rhiCreateTexture>;
    table.describeNativeTexture = rhiBackendEntry<&rhiDescribeNativeTexture>;
    table.createTextureFromNative = rhiBackendEntry<&rhiCreateTextureFromNative>;
    table.destroyTexture = rhiBackendEntry<&rhiDestroyTexture>;
    table.textureGetDesc = rhiBackendEntry<&rhiTextureGetDesc>;
    table.textureGetMipCount = rhiBackendEntry<&rhiTextureGetMipCount>;
    table.textureUpdateData = rhiBackendEntry<&rhiTextureUpdateData>;
    table.textureMap = rhiBackendEntry<&rhiTextureMap>;
    table.textureUnmap = rhiBackendEntry<&rhiTextureUnmap>;
    table.textureGenerateMipMaps = rhiBackendEntry<&rhiTextureGenerateMipMaps>;
    table.destroyTextureResourceDescriptor = rhiBackendEntry<&rhiDestroyTextureResourceDescriptor>;
    table.createTextureResourceDescriptor = rhiBackendEntry<&rhiCreateTextureResourceDescriptor>;
}

} // namespace gfx::gl
