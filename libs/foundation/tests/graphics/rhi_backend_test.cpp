// Devices on two backends in one process: every call reaches the backend that made the object.

#include "support/fake_rhi.h"
#include "support/gl_records.h"
#include "support/rhi_device_fixture.h"

#include "gfx/rhi/rhi_backend.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testing_support::fake_rhi::Op;

class RhiBackendSeam : public testing_support::RhiTest {};

// Every slot of a backend table is filled; a missing one would crash only when that function is first used.
template<class Table>
bool everyEntryFilled(const Table& table) {
    constexpr std::size_t kSlots = sizeof(Table) / sizeof(void*);
    for (std::size_t i = 0; i < kSlots; ++i) {
        void* slot = nullptr;
        std::memcpy(&slot, reinterpret_cast<const char*>(&table) + i * sizeof(void*), sizeof(void*));
        if (slot == nullptr) {
            return false;
        }
    }
    return true;
}

TEST_F(RhiBackendSeam, EveryTableIsComplete) {
    EXPECT_TRUE(everyEntryFilled(gfx::rhiOpenGLBackend()));
    EXPECT_TRUE(everyEntryFilled(testing_support::fake_rhi::backend()));
    EXPECT_EQ(device->backend, &gfx::rhiOpenGLBackend());
}

TEST_F(RhiBackendSeam, ObjectsOfBothBackendsLiveSideBySide) {
    testing_support::fake_rhi::reset();
    gfx::RHIDevice* fake = gfx::rhiCreateDevice(nullptr, testing_support::fake_rhi::backend());
    ASSERT_NE(fake, nullptr);
    gfx::RHICommandBuffer* fakeCmd = gfx::rhiGetCommandBuffer(gfx::rhiGetCommandContext(fake), 0);

    gfx::RHIBufferDesc desc;
    desc.sizeInBytes = 16;
    gfx::RHIBuffer* real = gfx::rhiCreateBuffer(device, desc);
    gfx::RHIBuffer* recorded = gfx::rhiCreateBuffer(fake, desc);
    ASSERT_NE(real, nullptr);
    ASSERT_NE(recorded, nullptr);
    EXPECT_NE(testing_support::glRecord(real)->name, 0u) << "the OpenGL device made a native buffer";

    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    gfx::rhiBufferUpdateData(cmd, real, bytes, sizeof bytes, 0);
    gfx::rhiBufferUpdateData(fakeCmd, recorded, bytes, sizeof bytes, 4);
    EXPECT_EQ(testing_support::fake_rhi::fakeRecord(recorded)->bytes[4], 1);
    ASSERT_EQ(testing_support::fake_rhi::callsOf(Op::BufferUpdate).size(), 1u)
        << "only the fake's call is recorded";
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::BufferUpdate)[0].object, recorded);

    std::uint8_t readBack[4] = {};
    testing_support::glRecord(device)->gl.GetNamedBufferSubData(testing_support::glRecord(real)->name, 0, 4,
                                                                readBack);
    EXPECT_EQ(std::memcmp(readBack, bytes, 4), 0);

    gfx::rhiDestroyBuffer(recorded);
    gfx::rhiDestroyBuffer(real);
    gfx::rhiDestroyBuffer(nullptr);
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::DestroyBuffer).size(), 1u);
    gfx::rhiDestroyDevice(fake);
}

} // namespace
