#include "map/tile_renderer.h"

#include "gfx/render_context.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "gfx/shader_registry.h"
#include "map/tile_data_provider.h"
#include "utils/assert.h"
#include "utils/memory.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace map {

namespace {

// Objects of the renderer live on its heap; null when the heap has no room.
template<class T, class... Args>
T* tileRendererNew(utils::IHeap* heap, Args&&... args) {
    void* memory = heap->allocate(sizeof(T), alignof(T));
    return memory != nullptr ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template<class T>
void tileRendererDelete(utils::IHeap* heap, T* object) {
    object->~T();
    heap->dealloc(object);
}

gfx::ResourceHandle tileRendererVertexBuffer(gfx::ResourceContext* context, const char* name) {
    gfx::BufferDescriptor desc;
    desc.type = 0;
    desc.usage = gfx::kBufferUsageDynamic;
    desc.stride = sizeof(TileVertex);
    desc.sizeInBytes = kTileRendererBufferBytes;
    desc.debugName = name;
    return gfx::rsCreateBuffer(context, desc);
}

// The texture's kind decides how a slot becomes the third texture coordinate.
void tileRendererLayerRule(TileRenderer* renderer) {
    gfx::ImageDescriptor image;
    if (!renderer->provider->getTileTexture().valid() ||
        !gfx::rsGetImageDescriptor(renderer->provider->getTileTexture(), &image)) {
        return;
    }
    renderer->tileSize = image.desc.width;
    if (image.desc.type == gfx::ERHITextureType::Texture3D && image.desc.depth > 0) {
        renderer->layerScale = 1.0f / static_cast<float>(image.desc.depth);
        renderer->layerOffset = 0.5f / static_cast<float>(image.desc.depth);
    }
}

// The descriptor of the provider's tile texture and the sampler, made once the provider has made its texture
// (when a view first asks for a tile).
void tileRendererBindTexture(TileRenderer* renderer, gfx::ResourceContext* context) {
    if (context == nullptr || renderer->descriptor.valid() || !renderer->sampler.valid() ||
        !renderer->provider->getTileTexture().valid()) {
        return;
    }
    tileRendererLayerRule(renderer);
    gfx::ResourceDescriptorDescription binding;
    binding.imageCount = 1;
    binding.images[0].image = renderer->provider->getTileTexture();
    binding.samplerCount = 1;
    binding.samplers[0] = renderer->sampler;
    renderer->descriptor = gfx::rsCreateResourceDescriptor(context, binding);
}

// As tileRendererBindTexture, in a resource context of its own.
void tileRendererBindTextureNow(TileRenderer* renderer) {
    if (renderer->descriptor.valid() || !renderer->sampler.valid() ||
        !renderer->provider->getTileTexture().valid()) {
        return;
    }
    gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
    if (context == nullptr) {
        return;
    }
    tileRendererBindTexture(renderer, context);
    if (!gfx::rsCommitResourceContext(context)) {
        gfx::rsDiscardResourceContext(context);
        renderer->descriptor = gfx::RENDER_RESOURCE_INVALID;
    }
}

// Hands a newly uploaded tile to every 2-D entry waiting for it.
void tileRendererOnTileData(void* user, TileSlot* slot, int) {
    auto* renderer = static_cast<TileRenderer*>(user);
    for (TileRendererView2D* view : renderer->views2D) {
        bool taken = false;
        for (TileViewEntry& entry : view->entries) {
            if (entry.tile == nullptr && entry.key.key() == slot->key) {
                entry.tile = slot;
                ++slot->refCount;
                taken = true;
            }
        }
        if (taken && view->desc.callback != nullptr) {
            view->desc.callback(view->desc.user, view, slot);
        }
    }
}

} // namespace

TileRendererRenderable::TileRendererRenderable(TileRenderer* renderer, TileRendererView3DImpl* view)
    : renderer_(renderer), view_(view) {
    renderMask = 1;
}

void TileRendererRenderable::renderToView(const gfx::RenderViewState& state,
                                          gfx::RenderViewContext& context) {
    view_->update(state.cameraPosition, state.view, state.projection);
    TileRendererGenerateCommandBuffer(renderer_, view_, context.render, context.resources);
}

TileRendererView3DImpl::TileRendererView3DImpl(TileRenderer* renderer, TileDataProvider* provider,
                                               std::uint32_t slot)
    : TileRendererView3D(provider), renderable_(renderer, this), slot_(slot) {}

TileRenderer* TileRendererCreate(utils::IHeap* heap, TileDataProvider* provider) {
    heap = heap != nullptr ? heap : utils::defaultHeap();
    auto* renderer = tileRendererNew<TileRenderer>(heap);
    if (renderer == nullptr) {
        return nullptr;
    }
    renderer->heap = heap;
    renderer->provider = provider;
    // The tile texture may come later (tileRendererBindTexture); the views place tiles by this size
    // meanwhile.
    renderer->tileSize = provider->tileSize();
    gfx::ResourceContext* context = gfx::rsAcquireResourceContext();
    if (context != nullptr) {
        renderer->vertexBuffer2D = tileRendererVertexBuffer(context, "map tiles 2-D");
        renderer->vertexBuffer3D = tileRendererVertexBuffer(context, "map tiles 3-D");
        // Tiles meet edge to edge: clamping keeps a tile's border from blending with the opposite one.
        gfx::RHISamplerDesc sampler;
        sampler.minFilter = gfx::ERHIFilter::Linear;
        sampler.magFilter = gfx::ERHIFilter::Linear;
        renderer->sampler = gfx::rsCreateSampler(context, sampler);
        tileRendererBindTexture(renderer, context);
        if (!gfx::rsCommitResourceContext(context)) {
            gfx::rsDiscardResourceContext(context);
            renderer->vertexBuffer2D = renderer->vertexBuffer3D = gfx::RENDER_RESOURCE_INVALID;
            renderer->sampler = renderer->descriptor = gfx::RENDER_RESOURCE_INVALID;
        }
    }
    renderer->shader2D = gfx::rsFindShaderByID(gfx::makeShaderID("tilerender/2d"));
    renderer->shader3D = gfx::rsFindShaderByID(gfx::makeShaderID("tilerender/3d"));
    (void)provider->subscribeTileData(tileRendererOnTileData, renderer);
    return renderer;
}

void TileRendererDestroy(TileRenderer* renderer) {
    if (renderer == nullptr) {
        return;
    }
    renderer->provider->unsubscribeTileData(tileRendererOnTileData, renderer);
    for (TileRendererView3DImpl* view : renderer->views3D) {
        if (view != nullptr) {
            TileRendererDestroyView3D(renderer, view);
        }
    }
    while (!renderer->views2D.empty()) {
        TileRendererDestroyView2D(renderer, renderer->views2D.back());
    }
    const gfx::ResourceHandle handles[] = {renderer->descriptor, renderer->sampler, renderer->vertexBuffer2D,
                                           renderer->vertexBuffer3D};
    (void)gfx::rsDestroyResources(4, handles);
    tileRendererDelete(renderer->heap, renderer);
}

TileRendererView3D* TileRendererCreateView3D(TileRenderer* renderer) {
    for (std::uint32_t slot = 0; slot < kTileRendererMax3DViews; ++slot) {
        if (renderer->views3D[slot] == nullptr) {
            renderer->views3D[slot] =
                tileRendererNew<TileRendererView3DImpl>(renderer->heap, renderer, renderer->provider, slot);
            return renderer->views3D[slot];
        }
    }
    return nullptr;
}

void TileRendererDestroyView3D(TileRenderer* renderer, TileRendererView3D* view) {
    if (view == nullptr) {
        return;
    }
    auto* impl = static_cast<TileRendererView3DImpl*>(view);
    KV_CHECK(renderer->views3D[impl->bufferSlot()] == impl);
    renderer->views3D[impl->bufferSlot()] = nullptr;
    tileRendererDelete(renderer->heap, impl);
}

gfx::IRenderable* getRenderable(TileRendererView3D* view) {
    return static_cast<TileRendererView3DImpl*>(view)->renderable();
}

void TileRendererGenerateCommandBuffer(TileRenderer* renderer, TileRendererView3D* view,
                                       gfx::RenderContext* render, gfx::ResourceContext* resources) {
    const auto* impl = static_cast<const TileRendererView3DImpl*>(view);
    const std::vector<TileViewEntry>& entries = view->entries();
    const auto count =
        static_cast<std::uint32_t>(std::min<std::size_t>(entries.size(), kTileRendererQuadsPer3DView));
    tileRendererBindTexture(renderer, resources);
    if (count == 0 || !renderer->shader3D.valid() || !renderer->descriptor.valid()) {
        return;
    }
    constexpr std::uint32_t kSlotBytes = kTileRendererQuadsPer3DView * kTileQuadVertices * sizeof(TileVertex);
    const std::uint32_t bytes = count * kTileQuadVertices * sizeof(TileVertex);
    void* room = gfx::rsUpdateBuffer(resources, renderer->vertexBuffer3D, impl->bufferSlot() * kSlotBytes,
                                     bytes, nullptr);
    if (room == nullptr) {
        return;
    }
    writeTileQuads(entries.data(), count, renderer->layerScale, renderer->layerOffset,
                   static_cast<TileVertex*>(room));
    gfx::DrawCall draw;
    draw.elementCount = count * kTileQuadVertices;
    draw.firstElement = impl->bufferSlot() * kTileRendererQuadsPer3DView * kTileQuadVertices;
    draw.shader = renderer->shader3D;
    draw.vertexBuffers[0] = renderer->vertexBuffer3D;
    draw.vertexStrides[0] = sizeof(TileVertex);
    draw.constants[0] = gfx::rsWriteConstantData(render, &view->viewProjection(), sizeof(math::mat4));
    draw.resourceDescriptors[0] = renderer->descriptor;
    (void)render->addDrawCall(gfx::DrawSortParams{}, draw, 0.0f);
}

TileRendererView2D* TileRendererCreateView2D(TileRenderer* renderer, const TileRendererView2DDesc& desc) {
    auto* view = tileRendererNew<TileRendererView2D>(renderer->heap);
    if (view == nullptr) {
        return nullptr;
    }
    view->desc = desc;
    view->entries.reserve(196);
    renderer->views2D.push_back(view);
    return view;
}

void TileRendererDestroyView2D(TileRenderer* renderer, TileRendererView2D* view) {
    if (view == nullptr) {
        return;
    }
    const auto found = std::find(renderer->views2D.begin(), renderer->views2D.end(), view);
    KV_CHECK(found != renderer->views2D.end());
    renderer->views2D.erase(found);
    releaseTileEntries(renderer->provider, view->entries);
    tileRendererDelete(renderer->heap, view);
}

void TileRendererSetView2DCentre(TileRenderer* renderer, TileRendererView2D* view,
                                 const TileCoordinate& centre) {
    KV_CHECK(centre.zoom <= 28);
    view->offsetX = 0.0f;
    view->offsetY = 0.0f;
    view->scale = 1.0f;
    const double width = std::max<std::uint32_t>(view->desc.width, 1);
    const double height = std::max<std::uint32_t>(view->desc.height, 1);
    const double tile = std::max<std::uint32_t>(renderer->tileSize, 1);
    const double side = std::ldexp(1.0, static_cast<int>(centre.zoom));
    const double halfColumns = width / 2.0 / tile;
    const double halfRows = height / 2.0 / tile;
    const auto firstColumn = static_cast<std::int64_t>(std::max(0.0, std::floor(centre.x - halfColumns)));
    const auto lastColumn = static_cast<std::int64_t>(std::min(side, std::ceil(centre.x + halfColumns)) - 1);
    const auto firstRow = static_cast<std::int64_t>(std::max(0.0, std::floor(centre.y - halfRows)));
    const auto lastRow = static_cast<std::int64_t>(std::min(side, std::ceil(centre.y + halfRows)) - 1);

    std::vector<TileViewEntry> kept;
    kept.reserve(view->entries.size());
    for (TileViewEntry& entry : view->entries) {
        const std::int64_t i = entry.key.tileX();
        const std::int64_t j = entry.key.tileY();
        if (entry.key.zoomLevel() == centre.zoom && i >= firstColumn && i <= lastColumn && j >= firstRow &&
            j <= lastRow) {
            kept.push_back(entry);
        } else {
            renderer->provider->releaseTile(entry.parent);
            renderer->provider->releaseTile(entry.tile);
        }
    }
    view->entries.clear();
    for (std::int64_t j = firstRow; j <= lastRow; ++j) {
        for (std::int64_t i = firstColumn; i <= lastColumn; ++i) {
            const TileLocation key(centre.zoom, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
            const auto found = std::find_if(kept.begin(), kept.end(),
                                            [&](const TileViewEntry& entry) { return entry.key == key; });
            TileViewEntry entry{};
            if (found != kept.end()) {
                entry = *found;
            } else {
                entry.key = key;
            }
            entry.quad = {0.5 + (static_cast<double>(i) - centre.x) * tile / width,
                          0.5 + (static_cast<double>(j) - centre.y) * tile / height,
                          0.5 + (static_cast<double>(i) + 1 - centre.x) * tile / width,
                          0.5 + (static_cast<double>(j) + 1 - centre.y) * tile / height};
            view->entries.push_back(entry);
        }
    }
    for (TileViewEntry& entry : view->entries) {
        refreshTileEntry(renderer->provider, view, entry);
    }
}

void TileRendererUpdate(TileRenderer* renderer) {
    renderer->quads2D = 0;
    if (!renderer->views2D.empty()) {
        tileRendererBindTextureNow(renderer);
    }
    if (renderer->views2D.empty() || !renderer->shader2D.valid() || !renderer->descriptor.valid()) {
        return;
    }
    struct Placed {
        TileRendererView2D* view;
        std::uint32_t first;
        std::uint32_t quads;
    };
    std::vector<Placed> placed;
    std::uint32_t total = 0;
    for (TileRendererView2D* view : renderer->views2D) {
        if (!view->enabled || view->entries.empty() || !view->desc.frameBuffer.valid()) {
            continue;
        }
        // Tiles that have not arrived are asked for again; their parents stand in meanwhile.
        for (TileViewEntry& entry : view->entries) {
            refreshTileEntry(renderer->provider, view, entry);
        }
        const auto quads = static_cast<std::uint32_t>(
            std::min<std::size_t>(view->entries.size(), kTileRendererMaxQuads - total));
        if (quads == 0) {
            break;
        }
        placed.push_back({view, total, quads});
        total += quads;
    }
    if (placed.empty()) {
        return;
    }
    gfx::ResourceContext* resources = gfx::rsAcquireResourceContext();
    if (resources == nullptr) {
        return;
    }
    void* room = gfx::rsUpdateBuffer(resources, renderer->vertexBuffer2D, 0,
                                     total * kTileQuadVertices * sizeof(TileVertex), nullptr);
    if (room == nullptr) {
        gfx::rsDiscardResourceContext(resources);
        return;
    }
    for (const Placed& p : placed) {
        writeTileQuads(p.view->entries.data(), p.quads, renderer->layerScale, renderer->layerOffset,
                       static_cast<TileVertex*>(room) + std::size_t{p.first} * kTileQuadVertices);
    }
    if (!gfx::rsCommitResourceContext(resources)) {
        gfx::rsDiscardResourceContext(resources);
        return;
    }
    renderer->quads2D = total;
    for (const Placed& p : placed) {
        gfx::RenderContext* render = gfx::rsAcquireRenderContext();
        if (render == nullptr) {
            return;
        }
        const TileRendererView2DDesc& desc = p.view->desc;
        const float viewport[6] = {
            0.0f, 0.0f, static_cast<float>(desc.width), static_cast<float>(desc.height), 0.0f, 1.0f};
        (void)render->addPassBegin(0, desc.frameBuffer, viewport);
        const std::uint32_t firstVertex = p.first * kTileQuadVertices;
        const float placement[4] = {p.view->offsetX, p.view->offsetY, p.view->scale,
                                    static_cast<float>(firstVertex)};
        gfx::DrawCall draw;
        draw.elementCount = p.quads * kTileQuadVertices;
        draw.firstElement = firstVertex;
        draw.shader = renderer->shader2D;
        draw.vertexBuffers[0] = renderer->vertexBuffer2D;
        draw.vertexStrides[0] = sizeof(TileVertex);
        draw.constants[0] = gfx::rsWriteConstantData(render, placement, sizeof placement);
        draw.resourceDescriptors[0] = renderer->descriptor;
        (void)render->addDrawCall(gfx::DrawSortParams{}, draw, 0.0f);
        (void)render->addPassEnd(0xFFFFFFFFFFFFFFFF, desc.frameBuffer);
        (void)gfx::rsSubmitRenderContext(render, gfx::rsNextSubmitKey(gfx::kRenderSceneLayer));
    }
}

} // namespace map
