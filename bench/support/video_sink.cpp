#include "support/video_sink.h"

#include "gfx/render_system.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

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

} // namespace

std::vector<uint8_t> readImageRows(uint32_t image, uint32_t rowBytes, uint32_t rows) {
    std::vector<uint8_t> out;
    gfx::ImageMapData data;
    gfx::ImageMapping* mapping = gfx::rsMapImage(gfx::ResourceHandle{image}, &data);
    if (mapping == nullptr) {
        return out;
    }
    out.resize(size_t(rowBytes) * rows);
    for (uint32_t y = 0; y < rows; ++y) {
        std::memcpy(out.data() + size_t(y) * rowBytes,
                    static_cast<const uint8_t*>(data.data) + y * data.rowPitch, rowBytes);
    }
    gfx::rsUnmapImage(mapping);
    return out;
}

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
    // NV12's bytes: the luma rows, then Cb and Cr interleaved.
    Nv12Hash hash;
    const uint32_t chromaWidth = frame->width / 2;
    const std::vector<uint8_t> luma = readImageRows(frame->texturePlane, frame->width, frame->height);
    const std::vector<uint8_t> cb = readImageRows(frame->texturePlaneChroma, chromaWidth, frame->height / 2);
    const std::vector<uint8_t> cr = readImageRows(frame->texturePlaneCr, chromaWidth, frame->height / 2);
    hash.add(luma.data(), luma.size());
    for (size_t i = 0; i < cb.size() && i < cr.size(); ++i) {
        const uint8_t pair[2] = {cb[i], cr[i]};
        hash.add(pair, 2);
    }
    scheduler_.returnFrame(frame);
    return hash.value;
}

} // namespace bench_support
