#pragma once

// The OpenGL backend's records behind RHI objects, for tests that look at native names and state.

#include "graphics/rhi/gl/rhi_gl_objects.h"

#include <type_traits>

namespace testing_support {

template<class Head>
struct GLRecordOf;
template<>
struct GLRecordOf<gfx::RHIDevice> {
    using type = gfx::gl::GLDevice;
};
template<>
struct GLRecordOf<gfx::RHIBuffer> {
    using type = gfx::gl::GLBuffer;
};
template<>
struct GLRecordOf<gfx::RHITexture> {
    using type = gfx::gl::GLTexture;
};
template<>
struct GLRecordOf<gfx::RHIRenderPipelineState> {
    using type = gfx::gl::GLPipelineState;
};
template<>
struct GLRecordOf<gfx::RHIFrameBuffer> {
    using type = gfx::gl::GLFrameBuffer;
};
template<>
struct GLRecordOf<gfx::RHISwapChain> {
    using type = gfx::gl::GLSwapChain;
};

template<class Head>
auto* glRecord(Head* object) {
    using Record = typename GLRecordOf<std::remove_const_t<Head>>::type;
    using Result = std::conditional_t<std::is_const_v<Head>, const Record, Record>;
    return static_cast<Result*>(object);
}

} // namespace testing_support
