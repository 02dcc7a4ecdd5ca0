#pragma once

#include "gfx/rhi/rhi.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace testing_support {

// A headless device (EGL, llvmpipe) and its command buffer. Failed checks go to stderr without a dialog, so
// death tests can match them.
class RhiTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        device = gfx::rhiCreateDevice(nullptr);
        ASSERT_NE(device, nullptr);
        cmd = gfx::rhiGetCommandBuffer(gfx::rhiGetCommandContext(device), 0);
    }
    void TearDown() override { gfx::rhiDestroyDevice(device); }

    gfx::RHIDevice* device = nullptr;
    gfx::RHICommandBuffer* cmd = nullptr;
};

} // namespace testing_support
