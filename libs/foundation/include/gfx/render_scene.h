#pragma once

// A small scene layer on the render system: a render scene keeps render views (a camera plus a place to
// draw) and an ordered list of renderables; once per pass it lets every renderable update itself and draws
// every renderable into every view, one render context and one submission per view.
//
// Conventions: right-handed, the camera looks along −Z in view space, clip depth 0 (near) to 1 (far),
// column-major matrices.
//
// Threads: main thread only; the render system's contexts lock themselves.

#include "gfx/gfx_fwd.h"
#include "gfx/render_context.h"
#include "gfx/render_types.h"
#include "io/io_fwd.h"
#include "math/frustum.h"
#include "math/types.h"
#include "utils/utils_fwd.h"

#include <cstdint>

namespace gfx {

inline constexpr std::uint32_t kRenderViewMaxAdditionalContexts = 32;
inline constexpr std::uint32_t kRenderViewMaxDestroyHandles = 2048;
inline constexpr std::uint32_t kRenderSceneMaxRenderables = 16;
inline constexpr std::uint32_t kRenderSceneLayer = 0x10000;

// The block the scene's shaders read (224 bytes).
struct RenderViewConstants {
    math::mat4 view;
    math::mat4 projection;
    math::mat4 viewProjection;
    float viewport[4];       // width, height, width / height, 0 (the time in getShaderConstants)
    float cameraPosition[4]; // x, y, z, 1 (left as the caller had it in getShaderConstants)
};
static_assert(sizeof(RenderViewConstants) == 224);

// The snapshot of a view that renderables receive.
struct RenderViewState {
    math::mat4 view;
    math::mat4 camera; // inverse of the view matrix
    math::mat4 projection;
    math::mat4 viewProjection; // projection × view
    math::vec3 cameraPosition;
    math::Frustum frustum;
    float viewport[6]; // x, y, width, height, minimum depth, maximum depth

    RenderViewConstants getViewConstants() const;
};

struct RenderViewContext {
    ResourceContext* resources = nullptr;
    utils::LinearHeap* scratch = nullptr; // rewound before every renderable
    RenderContext* render = nullptr;
    RenderContext* additional[kRenderViewMaxAdditionalContexts] = {};
    std::uint32_t additionalCount = 0;
    ResourceHandle destroy[kRenderViewMaxDestroyHandles];
    std::uint32_t destroyCount = 0;
    DrawSortParams sort;
    std::uint32_t renderMask = 0xFFFFFFFF;
    void* environment = nullptr;

    // Submitted with the view's key after its own context; false when 32 are listed.
    bool addRenderContext(RenderContext* context);
    // Destroyed after submission; false when 2048 are listed.
    bool addDestroy(ResourceHandle handle);
};

class IRenderable {
public:
    virtual ~IRenderable() = default;
    virtual void onAddedToScene(RenderScene* scene) = 0;
    virtual void onRemovedFromScene(RenderScene* scene) = 0;
    virtual void renderToView(const RenderViewState& state, RenderViewContext& context) = 0;
    virtual void update(RenderScene* scene, std::uint32_t elapsedMs, std::uint64_t sinceStartMs) = 0;

    // Drawn into views whose mask shares a bit with it.
    std::uint32_t renderMask = 0xFFFFFFFF;
};

struct RenderViewDesc {
    std::uint32_t colorFormat = static_cast<std::uint32_t>(ERHIFormat::RGBA8_UNORM);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t sampleCount = 1; // above 1: multisampled
    float clearColor[4] = {0, 0, 0, 1};
    ResourceHandle externalFrameBuffer; // 0: the view creates its own targets
};

struct RenderViewUserData {
    std::uint64_t words[3] = {};
};

class RenderView {
public:
    virtual ~RenderView() = default;
    // Right-handed look-at; the projection goes back to the default perspective.
    virtual void lookAt(const math::vec3& eye, const math::vec3& target, const math::vec3& up) = 0;
    virtual void setViewMatrix(const math::mat4& view) = 0;
    virtual void setProjectionMatrix(const math::mat4& projection) = 0;
    virtual void setPerspective(float fovDegrees, float zNear, float zFar) = 0;
    virtual void setMatrices(const math::mat4& view, const math::mat4& projection) = 0;
    // Zero sizes are ignored; own targets are re-created when the size changes.
    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual ResourceHandle getColorImage() const = 0;
    virtual const ImageDescriptor& getColorImageDescriptor() const = 0;
    virtual math::Frustum getFrustumPlanes() const = 0;
    virtual const math::vec3& getCameraPosition() const = 0;
    virtual const math::mat4& getViewMatrix() const = 0;
    virtual const math::mat4& getCameraMatrix() const = 0;
    virtual const math::mat4& getProjectionMatrix() const = 0;
    // (s, t) from 0 to 1, t down: a ray from the camera through the far plane's point.
    virtual void screenPointToRay(float s, float t, math::vec3& origin, math::vec3& direction) const = 0;
    // Normalised screen point (y down) of a world point; the clip w when asked for.
    virtual math::vec2 projectPoint(const math::vec3& point, float* clipW = nullptr) const = 0;
    virtual std::uint32_t getRenderMask() const = 0;
    virtual void setRenderMask(std::uint32_t mask) = 0;
    // The per-view block with the time in seconds after the aspect; `inout` keeps its camera w.
    virtual void getShaderConstants(RenderViewConstants& inout) const = 0;
    virtual RenderViewUserData& getUserData() = 0;
    virtual const float* getViewport() const = 0;
    virtual ResourceHandle getTargetFramebuffer() const = 0;
    // The view's own framebuffer counts as 0 (own targets); a viewport, when given, is stored as it is.
    virtual void setTargetFramebuffer(ResourceHandle frameBuffer, const float* viewport = nullptr) = 0;
    virtual void setViewState(const RenderViewState&) {}
    virtual RenderViewState getViewState() const { return {}; }
    virtual utils::IHeap* heap() const = 0;
};

struct RenderSceneDesc {
    io::IOManager* ioManager = nullptr;
};

class RenderScene {
public:
    virtual ~RenderScene() = default;
    virtual RenderView* createView(const RenderViewDesc& desc) = 0;
    virtual void destroyView(RenderView* view) = 0;
    virtual std::uint32_t getViewCount() const = 0;
    virtual RenderView* getView(std::uint32_t index) const = 0;
    virtual void update(std::uint32_t elapsedMs, std::uint64_t sinceStartMs) = 0;
    virtual void renderAllViews() = 0;
    virtual void renderView(RenderView* view) = 0;
    // At `index` when below the count (0xFFFFFFFF appends); more than 16 is an internal error.
    virtual void addRenderable(IRenderable* renderable, std::uint32_t index) = 0;
    virtual void removeRenderable(IRenderable* renderable) = 0;
    virtual IRenderable* getRenderable(std::uint32_t index) const = 0;
    virtual std::uint32_t getRenderableCount() const = 0;
    virtual void setEnvironment(void* environment) = 0;
    virtual utils::IHeap* heap() const = 0;
};

RenderScene* createRenderScene(utils::IHeap* heap, const RenderSceneDesc& desc);
RenderView* createRenderView(utils::IHeap* heap, const RenderViewDesc& desc);
void destroyRenderScene(RenderScene* scene);

} // namespace gfx
