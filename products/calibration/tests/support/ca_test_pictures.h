#pragma once
// Render images of the calibration tests as decoded RGBA pictures, so that snapshots can read them back.

#include "data/ca_source_control.h"
#include "io/io_manager.h"

#include <stb/stb_image.h>

#include <cstdint>
#include <map>
#include <vector>

namespace testing_support {

struct CaTestPictures {
    struct Picture {
        std::vector<uint8_t> rgba;
        uint32_t width = 0;
        uint32_t height = 0;
    };
    uint32_t next = 100;
    std::map<uint32_t, Picture> pictures;

    CaSourceControlServices services(io::IOManager* io) {
        CaSourceControlServices s;
        s.io_manager = io;
        s.textures.load = [](void* self, const void* data, uint64_t size, uint32_t outSize[2]) -> uint32_t {
            int w = 0;
            int h = 0;
            int n = 0;
            stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size),
                                                    &w, &h, &n, 4);
            if (pixels == nullptr) {
                return 0;
            }
            auto* owner = static_cast<CaTestPictures*>(self);
            Picture& picture = owner->pictures[++owner->next];
            picture.rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
            picture.width = static_cast<uint32_t>(w);
            picture.height = static_cast<uint32_t>(h);
            stbi_image_free(pixels);
            outSize[0] = picture.width;
            outSize[1] = picture.height;
            return owner->next;
        };
        s.textures.release = [](void*, uint32_t) {};
        s.textures.context = this;
        s.readPixels = [](void* self, uint32_t image, std::vector<uint8_t>* pixels, uint32_t* width,
                          uint32_t* height, uint32_t* pitch) {
            auto* owner = static_cast<CaTestPictures*>(self);
            auto found = owner->pictures.find(image);
            if (found == owner->pictures.end()) {
                return false;
            }
            *pixels = found->second.rgba;
            *width = found->second.width;
            *height = found->second.height;
            *pitch = found->second.width * 4;
            return true;
        };
        s.context = this;
        return s;
    }
};

} // namespace testing_support
