#pragma once

// A render system on the headless OpenGL device for one test, with an empty shader folder of its own: the
// video transfers and frame pools need images, not programs. Made in a fixture's SetUp, reset in its
// TearDown after whatever uses the render system.

#include "gfx/render_system.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace testing_support {

class HeadlessRenderSystem {
public:
    // `name` tells the shader folders of tests that run side by side apart.
    explicit HeadlessRenderSystem(const std::string& name)
        : folder_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        std::filesystem::create_directories(folder_);
        gfx::RenderSystemDesc desc;
        const std::string folder = folder_.string();
        desc.shaderFolder = folder.c_str();
        rs_ = gfx::rsCreateRenderSystem(nullptr, desc);
    }
    ~HeadlessRenderSystem() {
        if (rs_ != nullptr) {
            gfx::rsExecute();
            gfx::rsDestroyRenderSystem(rs_);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    HeadlessRenderSystem(const HeadlessRenderSystem&) = delete;
    HeadlessRenderSystem& operator=(const HeadlessRenderSystem&) = delete;

    // Null when the device could not be created.
    gfx::RenderSystem* get() const { return rs_; }

private:
    std::filesystem::path folder_;
    gfx::RenderSystem* rs_ = nullptr;
};

} // namespace testing_support
