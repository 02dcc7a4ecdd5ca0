// KTX 1.1 textures from arbitrary bytes: the header check either refuses the file or describes a texture
// whose every level and layer is read into buffers of exactly the sizes the render system lays out.
#include "gfx/image_size.h"
#include "io/ktx_reader.h"
#include "io/stream.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    io::BufferRWStream stream(const_cast<std::uint8_t*>(data), size);
    gfx::KtxInfo info;
    if (!gfx::ktxReadHeader(stream, &info)) {
        return 0;
    }
    const gfx::RHITextureDesc& d = info.desc.desc;
    std::vector<std::vector<std::uint8_t>> faces;
    for (std::uint32_t level = 0; level < d.mipCount; ++level) {
        const gfx::ImageExtent e = gfx::imageMipSize({d.width, d.height, d.depth}, level);
        for (std::uint32_t layer = 0; layer < d.layerCount; ++layer) {
            faces.emplace_back(gfx::imageSurfaceSize(e.width, e.height, e.depth, d.format));
        }
    }
    std::vector<gfx::RHISubresourceData> records(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        records[i].data = faces[i].data();
        records[i].byteSize = faces[i].size();
    }
    const gfx::ImageLayout layout{d.width,       d.height,   d.depth,
                                  d.layerCount,  d.mipCount, static_cast<std::uint32_t>(records.size()),
                                  records.data()};
    gfx::ktxReadData(stream, info, layout);
    return 0;
}
