#include "support/video_sink.h"

#include "gfx/render_system.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

namespace bench_support {
namespace {

struct RenderSystem {
    RenderSystem() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        folder = std::filesystem::temp_directory_path() / ("kv-video-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        gfx::RenderSystemDesc desc;
        const std::string path = folder.string();
        desc.shaderFolder = path.c_str();
        rs = gfx::rsCreateRenderSystem(nullptr, desc);
    }
    ~RenderSystem() {
        if (rs != nullptr) {
            gfx::rsDestroyRenderSystem(rs);
        }
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    gfx::RenderSystem* rs = nullptr;
};

void hashPlane(Nv12Hash& hash, uint32_t image, uint32_t rowBytes, uint32_t rows, uint8_t offset) {
    gfx::ImageMapData data;
    gfx::ImageMapping* mapping = gfx::rsMapImage(gfx::ResourceHandle{image}, &data);
    if (mapping == nullptr) {
        return;
    }
    for (uint32_t y = 0; y < rows; ++y) {
        hash.add(static_cast<const uint8_t*>(data.data) + y * data.rowPitch, rowBytes, offset);
    }
    gfx::rsUnmapImage(mapping);
}

} // namespace

bool haveRenderSystem() {
    static RenderSystem instance;
    return instance.rs != nullptr;
}

void CountingSink::scheduleFrame(video::VideoFrame* frame, uint32_t) {
    std::unique_lock lock(mutex_);
    ++delivered_;
    if (keepLast.load()) {
        std::swap(frame, last_);
    }
    lock.unlock();
    changed_.notify_all();
    if (frame != nullptr) {
        scheduler_.returnFrame(frame);
    }
}

bool CountingSink::waitFor(size_t count, std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return delivered_ >= count; });
}

size_t CountingSink::delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
}

uint64_t CountingSink::takeLast() {
    std::unique_lock lock(mutex_);
    video::VideoFrame* frame = std::exchange(last_, nullptr);
    lock.unlock();
    if (frame == nullptr) {
        return 0;
    }
    Nv12Hash hash;
    hashPlane(hash, frame->texturePlane, frame->width, frame->height, 0);
    hashPlane(hash, frame->texturePlaneChroma, (frame->width / 2) * 2, frame->height / 2, 128);
    scheduler_.returnFrame(frame);
    return hash.value;
}

} // namespace bench_support
