#include "scn/image_ktx.h"

#include "ktx_reader.h"

#include "gfx/image_size.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "io/io_manager.h"
#include "io/jpeg.h"
#include "io/png.h"
#include "io/stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace gfx {

namespace {

constexpr std::uint8_t kKtxIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                             0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t kKtxEndianness = 0x04030201;
constexpr std::uint64_t kKtxRowAlignment = 4;

struct KtxFormatEntry {
    std::uint32_t internalFormat;
    ERHIFormat unsignedFormat;
    ERHIFormat otherFormat;
};

constexpr KtxFormatEntry kKtxFormats[] = {
    {33321, ERHIFormat::R8_UNORM, ERHIFormat::R8_SNORM},
    {33322, ERHIFormat::R16_UNORM, ERHIFormat::R16_SNORM},
    {33323, ERHIFormat::RG8_UNORM, ERHIFormat::RG8_SNORM},
    {33324, ERHIFormat::RG16_UNORM, ERHIFormat::RG16_SNORM},
    {33325, ERHIFormat::R16_FLOAT, ERHIFormat::R16_FLOAT},
    {33326, ERHIFormat::R32_FLOAT, ERHIFormat::R32_FLOAT},
    {33327, ERHIFormat::RG16_FLOAT, ERHIFormat::RG16_FLOAT},
    {33328, ERHIFormat::RG32_FLOAT, ERHIFormat::RG32_FLOAT},
    {33329, ERHIFormat::R8_SINT, ERHIFormat::R8_SINT},
    {33330, ERHIFormat::R8_UINT, ERHIFormat::R8_UINT},
    {33331, ERHIFormat::R16_SINT, ERHIFormat::R16_SINT},
    {33332, ERHIFormat::R16_UINT, ERHIFormat::R16_UINT},
    {33333, ERHIFormat::R32_SINT, ERHIFormat::R32_SINT},
    {33334, ERHIFormat::R32_UINT, ERHIFormat::R32_UINT},
    {33335, ERHIFormat::RG8_SINT, ERHIFormat::RG8_SINT},
    {33336, ERHIFormat::RG8_UINT, ERHIFormat::RG8_UINT},
    {33337, ERHIFormat::RG16_SINT, ERHIFormat::RG16_SINT},
    {33338, ERHIFormat::RG16_UINT, ERHIFormat::RG16_UINT},
    {33339, ERHIFormat::RG32_SINT, ERHIFormat::RG32_SINT},
    {33340, ERHIFormat::RG32_UINT, ERHIFormat::RG32_UINT},
    {34836, ERHIFormat::RGBA32_FLOAT, ERHIFormat::RGBA32_FLOAT},
    {34837, ERHIFormat::RGB32_FLOAT, ERHIFormat::RGB32_FLOAT},
    {34842, ERHIFormat::RGBA16_FLOAT, ERHIFormat::RGBA16_FLOAT},
    {36208, ERHIFormat::RGBA32_UINT, ERHIFormat::RGBA32_UINT},
    {36214, ERHIFormat::RGBA16_UINT, ERHIFormat::RGBA16_UINT},
    {36220, ERHIFormat::RGBA8_UINT, ERHIFormat::RGBA8_UINT},
    {36226, ERHIFormat::RGBA32_SINT, ERHIFormat::RGBA32_SINT},
    {36232, ERHIFormat::RGBA16_SINT, ERHIFormat::RGBA16_SINT},
    {36238, ERHIFormat::RGBA8_SINT, ERHIFormat::RGBA8_SINT},
    {36756, ERHIFormat::R8_SNORM, ERHIFormat::R8_SNORM},
    {36757, ERHIFormat::RG8_SNORM, ERHIFormat::RG8_SNORM},
    {36759, ERHIFormat::RGBA8_SNORM, ERHIFormat::RGBA8_SNORM},
    {36760, ERHIFormat::R16_SNORM, ERHIFormat::R16_SNORM},
    {36761, ERHIFormat::RG16_SNORM, ERHIFormat::RG16_SNORM},
    {36763, ERHIFormat::RGBA16_SNORM, ERHIFormat::RGBA16_SNORM},
};

std::uint32_t ktxLoad32(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void ktxWriteSize(std::uint32_t outSize[2], std::uint32_t width, std::uint32_t height) {
    if (outSize != nullptr) {
        outSize[0] = width;
        outSize[1] = height;
    }
}

// The bytes from the stream's position to its end; the position is kept.
bool ktxRemaining(io::IReadStream& stream, std::uint64_t* out) {
    const std::uint64_t position = stream.tell();
    if (!stream.seek(0, io::kSeekEnd)) {
        return false;
    }
    const std::uint64_t end = stream.tell();
    if (!stream.seek(static_cast<std::int64_t>(position), io::kSeekSet) || end < position) {
        return false;
    }
    *out = end - position;
    return true;
}

bool ktxEndsWith(const char* text, const char* ending) {
    const std::size_t length = std::strlen(text);
    const std::size_t endingLength = std::strlen(ending);
    return length >= endingLength && std::strcmp(text + length - endingLength, ending) == 0;
}

// One level of one face as a KTX 1.1 file stores it: rows (of every depth slice) of tightly packed texels,
// each row padded to a multiple of 4 bytes, as OpenGL's default unpack alignment has it.
struct KtxLevelRows {
    std::uint64_t rowBytes = 0;    // what a row holds in the texture's sub-resource
    std::uint64_t storedBytes = 0; // what a row takes in the file
    std::uint64_t rows = 0;
    std::uint64_t fileFaceSize() const { return storedBytes * rows; }
};

KtxLevelRows ktxLevelRows(const RHITextureDesc& texture, std::uint32_t level) {
    const ImageExtent extent = imageMipSize({texture.width, texture.height, texture.depth}, level);
    KtxLevelRows rows;
    rows.rowBytes = imageSurfaceSize(extent.width, 1, 1, texture.format);
    rows.storedBytes = (rows.rowBytes + kKtxRowAlignment - 1) / kKtxRowAlignment * kKtxRowAlignment;
    rows.rows = std::uint64_t{extent.height} * extent.depth;
    return rows;
}

// Reads one face into its sub-resource, leaving out the rows' padding; false when the stream ends first.
bool ktxReadFace(io::IReadStream& stream, const KtxLevelRows& rows, std::uint8_t* bytes) {
    if (rows.storedBytes == rows.rowBytes) {
        return stream.read(bytes, rows.fileFaceSize()) == rows.fileFaceSize();
    }
    std::uint8_t padding[kKtxRowAlignment];
    const std::uint64_t paddingBytes = rows.storedBytes - rows.rowBytes;
    for (std::uint64_t row = 0; row < rows.rows; ++row) {
        if (stream.read(bytes + row * rows.rowBytes, rows.rowBytes) != rows.rowBytes ||
            stream.read(padding, paddingBytes) != paddingBytes) {
            return false;
        }
    }
    return true;
}

// Creates a 2-D RGBA8 texture with one level from decoded pixels.
ResourceHandle ktxCreateRgbaTexture(ResourceContext* context, const std::uint8_t* pixels, std::uint32_t width,
                                    std::uint32_t height) {
    ImageDescriptor desc;
    desc.desc.type = ERHITextureType::Texture2D;
    desc.desc.format = ERHIFormat::RGBA8_UNORM;
    desc.desc.width = width;
    desc.desc.height = height;
    RHISubresourceData data;
    data.data = pixels;
    data.rowPitch = std::uint64_t{width} * 4;
    data.byteSize = data.rowPitch * height;
    data.slicePitch = data.byteSize;
    return rsCreateImage(context, desc, &data, 1);
}

} // namespace

ERHIFormat ktxTextureFormat(std::uint32_t glInternalFormat, std::uint32_t glType) {
    const bool unsignedType = glType == 5121 || glType == 5123 || glType == 5125;
    for (const KtxFormatEntry& entry : kKtxFormats) {
        if (entry.internalFormat == glInternalFormat) {
            return unsignedType ? entry.unsignedFormat : entry.otherFormat;
        }
    }
    return ERHIFormat::UNKNOWN;
}

bool ktxReadHeader(io::IReadStream& stream, KtxInfo* out) {
    std::uint8_t header[kKtxHeaderSize];
    if (stream.read(header, sizeof header) != sizeof header || std::memcmp(header, kKtxIdentifier, 12) != 0 ||
        ktxLoad32(header + 12) != kKtxEndianness) {
        return false;
    }
    const std::uint32_t glType = ktxLoad32(header + 16);
    const std::uint32_t internalFormat = ktxLoad32(header + 28);
    const std::uint32_t width = ktxLoad32(header + 36);
    const std::uint32_t height = ktxLoad32(header + 40);
    const std::uint32_t depth = ktxLoad32(header + 44);
    const std::uint32_t arrays = std::max<std::uint32_t>(ktxLoad32(header + 48), 1);
    const std::uint32_t faces = std::max<std::uint32_t>(ktxLoad32(header + 52), 1);
    const std::uint32_t levels = std::max<std::uint32_t>(ktxLoad32(header + 56), 1);
    const std::uint32_t keyValueBytes = ktxLoad32(header + 60);
    if (keyValueBytes != 0 && !stream.seek(keyValueBytes, io::kSeekCurrent)) {
        return false;
    }
    const ERHIFormat format = ktxTextureFormat(internalFormat, glType);
    // Arrays of cube maps and arrays with more than one face are not supported, nor are arrays of 1-D
    // textures (a pixelHeight of 0 makes a texture 1-D, and then it has no depth either); a cube map's faces
    // are square, or no graphics device creates it; sizes beyond what a texture of this program holds are
    // refused before anything is allocated.
    const bool oneDimensional = height == 0;
    if (format == ERHIFormat::UNKNOWN || (arrays > 1 && faces > 1) || (faces != 1 && faces != 6) ||
        (faces == 6 && height != width) || width == 0 || width > kKtxMaxDimension ||
        height > kKtxMaxDimension || depth > kKtxMaxDepthOrLayers || arrays > kKtxMaxDepthOrLayers ||
        levels > 32 || (oneDimensional && (depth != 0 || arrays > 1 || faces > 1))) {
        return false;
    }
    KtxInfo info;
    RHITextureDesc& texture = info.desc.desc;
    texture.format = format;
    texture.width = width;
    texture.height = std::max<std::uint32_t>(height, 1);
    texture.depth = depth < 2 ? 1 : depth;
    texture.mipCount = levels;
    texture.layerCount = arrays * faces;
    if (oneDimensional) {
        texture.type = ERHITextureType::Texture1D;
    } else if (depth < 2) {
        texture.type = faces == 6
                           ? ERHITextureType::TextureCube
                           : (arrays > 1 ? ERHITextureType::Texture2DArray : ERHITextureType::Texture2D);
    } else {
        if (faces > 1 || arrays > 1) {
            return false;
        }
        texture.type = ERHITextureType::Texture3D;
    }
    // No more levels than halvings of the largest dimension down to 1.
    const std::uint32_t largest = std::max(texture.width, std::max(texture.height, texture.depth));
    if (levels > static_cast<std::uint32_t>(std::bit_width(largest)) || imageSizeInBytes(texture) == 0 ||
        imageSizeInBytes(texture) > kKtxMaxBytes) {
        return false;
    }
    info.width = width;
    info.height = height;
    info.facesApart = faces >= 2 && arrays <= 1;
    // Every imageSize is read and checked against the level's size before anything is created: a file that
    // ends early or names other sizes gives no texture.
    const std::uint32_t layers = texture.layerCount;
    std::uint64_t remaining = 0;
    if (!ktxRemaining(stream, &remaining)) {
        return false;
    }
    std::uint64_t expected = 0;
    for (std::uint32_t level = 0; level < levels; ++level) {
        expected += 4 + ktxLevelRows(texture, level).fileFaceSize() * layers;
    }
    if (expected > remaining) {
        return false;
    }
    const std::uint64_t dataStart = stream.tell();
    for (std::uint32_t level = 0; level < levels; ++level) {
        // One imageSize a level, padding of the rows included, followed by every face of every element; a
        // non-array cube map's imageSize is the size of one face. Padded rows leave every face and level a
        // multiple of 4 bytes long, so no padding follows them.
        const std::uint64_t faceSize = ktxLevelRows(texture, level).fileFaceSize();
        const std::uint64_t imageSize = info.facesApart ? faceSize : faceSize * layers;
        std::uint8_t word[4];
        if (stream.read(word, 4) != 4 || ktxLoad32(word) != imageSize ||
            !stream.seek(static_cast<std::int64_t>(faceSize * layers), io::kSeekCurrent)) {
            return false;
        }
    }
    if (!stream.seek(static_cast<std::int64_t>(dataStart), io::kSeekSet)) {
        return false;
    }
    *out = info;
    return true;
}

bool ktxReadData(io::IReadStream& stream, const KtxInfo& info, const ImageLayout& layout) {
    const std::uint32_t levels = info.desc.desc.mipCount;
    const std::uint32_t layers = info.desc.desc.layerCount;
    if (layout.subresources == nullptr || layout.subresourceCount != levels * layers) {
        return false;
    }
    bool complete = true;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const KtxLevelRows rows = ktxLevelRows(info.desc.desc, level);
        for (std::uint32_t layer = 0; layer < layers; ++layer) {
            std::uint8_t word[4];
            if (complete && layer == 0 && stream.read(word, 4) != 4) {
                complete = false;
            }
            const RHISubresourceData& target = layout.subresources[level * layers + layer];
            auto* bytes = static_cast<std::uint8_t*>(const_cast<void*>(target.data));
            if (target.byteSize != rows.rowBytes * rows.rows) {
                return false; // a face must fit its sub-resource exactly
            }
            if (complete && !ktxReadFace(stream, rows, bytes)) {
                complete = false;
            }
            // Nothing unread reaches the GPU.
            if (!complete) {
                std::memset(bytes, 0, target.byteSize);
            }
        }
    }
    return complete;
}

ResourceHandle readKtxTexture(ResourceContext* context, io::IReadStream& stream, std::uint32_t outSize[2]) {
    KtxInfo info;
    if (!ktxReadHeader(stream, &info)) {
        return RENDER_RESOURCE_INVALID;
    }
    ImageLayout layout;
    const ResourceHandle handle = rsCreateImageWithLayout(context, info.desc, &layout);
    if (!handle.valid()) {
        return RENDER_RESOURCE_INVALID;
    }
    if (!ktxReadData(stream, info, layout)) {
        // The stream failed after the checks: the texture goes again.
        const bool queued = rsDestroyResources(1, &handle);
        (void)queued;
        return RENDER_RESOURCE_INVALID;
    }
    ktxWriteSize(outSize, info.width, info.height);
    return handle;
}

ResourceHandle readDdsTexture(ResourceContext* /*context*/, io::IReadStream& stream) {
    std::uint8_t magic[4];
    if (stream.read(magic, 4) == 4 && std::memcmp(magic, "DDS ", 4) == 0) {
        std::uint8_t header[124];
        if (stream.read(header, sizeof header) == sizeof header && std::memcmp(header + 80, "DX10", 4) == 0) {
            std::uint8_t extension[20];
            const std::uint64_t read = stream.read(extension, sizeof extension);
            (void)read;
        }
    }
    return RENDER_RESOURCE_INVALID;
}

ResourceHandle readImageTexture(ResourceContext* context, io::IReadStream& stream, std::uint32_t outSize[2]) {
    std::uint64_t remaining = 0;
    if (!ktxRemaining(stream, &remaining) || remaining == 0 || remaining > kKtxMaxBytes) {
        return RENDER_RESOURCE_INVALID;
    }
    std::vector<std::uint8_t> bytes(remaining);
    if (stream.read(bytes.data(), remaining) != remaining) {
        return RENDER_RESOURCE_INVALID;
    }
    if (io::isPNGData(bytes.data(), bytes.size())) {
        io::PNGImage image = io::decodePNG(nullptr, bytes.data(), bytes.size());
        if (image.pixels == nullptr) {
            return RENDER_RESOURCE_INVALID;
        }
        const ResourceHandle handle = ktxCreateRgbaTexture(context, image.pixels, image.width, image.height);
        ktxWriteSize(outSize, image.width, image.height);
        io::freePNG(&image);
        return handle;
    }
    io::JPEGImage image = io::decodeJPEG(nullptr, bytes.data(), bytes.size(), io::kJPEGPixelRGBA, 0, 0, 0);
    if (image.kind == 0 || image.pixels == nullptr) {
        io::freeDecodedJPEG(&image);
        return RENDER_RESOURCE_INVALID;
    }
    const ResourceHandle handle = ktxCreateRgbaTexture(context, image.pixels, image.width, image.height);
    ktxWriteSize(outSize, image.width, image.height);
    io::freeDecodedJPEG(&image);
    return handle;
}

ResourceHandle loadTextureFromMemory(ResourceContext* context, const void* data, std::uint64_t size,
                                     std::uint32_t outSize[2]) {
    io::BufferRWStream stream(const_cast<void*>(data), size);
    if (size > kKtxHeaderSize && std::memcmp(data, kKtxIdentifier, sizeof kKtxIdentifier) == 0) {
        return readKtxTexture(context, stream, outSize);
    }
    if (size >= 128 && std::memcmp(data, "DDS ", 4) == 0) {
        return readDdsTexture(context, stream);
    }
    return readImageTexture(context, stream, outSize);
}

ResourceHandle loadTextureFile(ResourceContext* context, io::IOManager* ioManager, const char* path,
                               std::uint32_t outSize[2]) {
    io::OpenFile file = ioManager->openFile(path, io::kIOFlagRead);
    if (file.file == nullptr) {
        return RENDER_RESOURCE_INVALID;
    }
    io::FileRWStream stream(file.file, false);
    ResourceHandle handle;
    if (ktxEndsWith(path, ".ktx")) {
        handle = readKtxTexture(context, stream, outSize);
    } else if (ktxEndsWith(path, ".dds")) {
        handle = readDdsTexture(context, stream);
    } else {
        handle = readImageTexture(context, stream, outSize);
    }
    ioManager->closeFile(&file);
    return handle;
}

} // namespace gfx
