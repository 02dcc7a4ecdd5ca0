#include "gfx/render_scene.h"
#include "sys/thread_checker.h"

#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "utils/array.h"
#include "utils/assert.h"
#include "utils/memory.h"

namespace gfx {
namespace {

constexpr std::uint64_t kScratchBytes = 4194304;

class RenderSceneImpl final : public RenderScene {
public:
    RenderSceneImpl(utils::IHeap* heap, const RenderSceneDesc&)
        : heap_(heap), scratch_(heap, kScratchBytes, 0) {}
    ~RenderSceneImpl() override;

    RenderView* createView(const RenderViewDesc& desc) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        RenderView* view = createRenderView(heap_, desc);
        views_.pushBack(view);
        return view;
    }
    void destroyView(RenderView* view) override;
    std::uint32_t getViewCount() const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return std::uint32_t(views_.size());
    }
    RenderView* getView(std::uint32_t index) const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return index < views_.size() ? views_[index] : nullptr;
    }
    void update(std::uint32_t elapsedMs, std::uint64_t sinceStartMs) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        for (IRenderable* r : renderables_) {
            r->update(this, elapsedMs, sinceStartMs);
        }
    }
    void renderAllViews() override {
        KV_ASSERT_OWNER_THREAD(thread_);
        for (RenderView* view : views_) {
            render(view, view->getRenderMask());
        }
    }
    void renderView(RenderView* view) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        render(view, 0xFFFFFFFF);
    }
    void addRenderable(IRenderable* renderable, std::uint32_t index) override;
    void removeRenderable(IRenderable* renderable) override;
    IRenderable* getRenderable(std::uint32_t index) const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return index < renderables_.size() ? renderables_[index] : nullptr;
    }
    std::uint32_t getRenderableCount() const override {
        KV_ASSERT_OWNER_THREAD(thread_);
        return std::uint32_t(renderables_.size());
    }
    void setEnvironment(void* environment) override {
        KV_ASSERT_OWNER_THREAD(thread_);
        environment_ = environment;
    }
    utils::IHeap* heap() const override { return heap_; }

private:
    void render(RenderView* view, std::uint32_t passMask);

    utils::IHeap* heap_;
    utils::LinearHeap scratch_;
    utils::InlineArray<RenderView*, 16 * sizeof(void*)> views_;
    utils::InlineArray<IRenderable*, kRenderSceneMaxRenderables * sizeof(void*)> renderables_;
    void* environment_ = nullptr;
    RenderViewContext context_; // reused by every view: 8 KB of lists
    sys::ThreadChecker thread_; // the main thread, where it is made, used and destroyed
};

RenderSceneImpl::~RenderSceneImpl() {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::size_t i = renderables_.size(); i-- > 0;) {
        renderables_[i]->onRemovedFromScene(this);
    }
    renderables_.clear();
    for (RenderView* view : views_) {
        utils::destroyHeapObject(view);
    }
}

void RenderSceneImpl::destroyView(RenderView* view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::size_t i = 0; i < views_.size(); ++i) {
        if (views_[i] == view) {
            views_[i] = views_.back();
            views_.popBack();
            utils::destroyHeapObject(view);
            return;
        }
    }
}

void RenderSceneImpl::addRenderable(IRenderable* renderable, std::uint32_t index) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::size_t n = renderables_.size();
    KV_CHECK(renderables_.capacity() > n);
    if (index < n) {
        IRenderable* value = renderable;
        (void)renderables_.insertRepeated(index, 1, &value);
    } else {
        renderables_.pushBack(renderable);
    }
    renderable->onAddedToScene(this);
}

void RenderSceneImpl::removeRenderable(IRenderable* renderable) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (std::size_t i = 0; i < renderables_.size(); ++i) {
        if (renderables_[i] == renderable) {
            renderables_.erase(i);
            renderable->onRemovedFromScene(this);
            return;
        }
    }
}

void RenderSceneImpl::render(RenderView* view, std::uint32_t passMask) {
    RenderViewContext* context = &context_;
    *context = RenderViewContext{};
    context->render = rsAcquireRenderContext();
    context->resources = rsAcquireResourceContext();
    const RenderViewState state = view->getViewState();
    const ResourceHandle frameBuffer = view->getTargetFramebuffer();
    context->render->addPassBegin(0, frameBuffer, view->getViewport());
    const std::uint64_t key = rsNextSubmitKey(kRenderSceneLayer);
    const std::uint32_t viewMask = view->getRenderMask();
    context->renderMask = passMask;
    context->environment = environment_;
    for (IRenderable* r : renderables_) {
        if (viewMask == 0 || (r->renderMask & viewMask) != 0) {
            scratch_.reset();
            context->scratch = &scratch_;
            r->renderToView(state, *context);
        }
    }
    context->render->addPassEnd(0xFFFFFFFFFFFFFFFF, frameBuffer);
    if (!rsCommitResourceContext(context->resources)) {
        rsDiscardResourceContext(context->resources);
    }
    (void)rsSubmitRenderContext(context->render, key);
    (void)rsSubmitRenderContexts(context->additionalCount, context->additional, key);
    (void)rsDestroyResources(context->destroyCount, context->destroy);
}

} // namespace

bool RenderViewContext::addRenderContext(RenderContext* context) {
    if (additionalCount >= kRenderViewMaxAdditionalContexts) {
        return false;
    }
    additional[additionalCount++] = context;
    return true;
}

bool RenderViewContext::addDestroy(ResourceHandle handle) {
    if (destroyCount >= kRenderViewMaxDestroyHandles) {
        return false;
    }
    destroy[destroyCount++] = handle;
    return true;
}

RenderScene* createRenderScene(utils::IHeap* heap, const RenderSceneDesc& desc) {
    return utils::createHeapObject<RenderSceneImpl>(heap, desc);
}

void destroyRenderScene(RenderScene* scene) {
    utils::destroyHeapObject(scene);
}

} // namespace gfx
