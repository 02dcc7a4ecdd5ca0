#pragma once

#include "gfx/gfx_fwd.h"
#include "gfx/render_scene.h"
#include "gfx/render_types.h"
#include "map/map_fwd.h"
#include "map/tile_renderer_view.h"
#include "utils/utils_fwd.h"

#include <cstdint>
#include <vector>

// The map tile renderer: draws the tiles of the tile data provider as textured quads, all zoom levels from
// the provider's one tile texture with one draw call per view. 3-D views lay the tiles on the scene's ground
// (z = 0) through a renderable of the render scene; 2-D views draw into a frame buffer of their own once per
// update. The program creates the renderer after the provider, updates it once per frame after the provider
// and destroys it before the provider. Main thread only.

namespace map {

// Each vertex buffer holds 1,024 quads.
inline constexpr std::uint32_t kTileRendererMaxQuads = 1024;
inline constexpr std::uint32_t kTileRendererBufferBytes =
    kTileRendererMaxQuads * kTileQuadVertices * sizeof(TileVertex);
static_assert(kTileRendererBufferBytes == 147456);
// A 3-D view holds at most 100 tiles: the 3-D buffer has room for ten views, each writing its own slot, so
// that views drawn into the same frame never overwrite each other's quads.
inline constexpr std::uint32_t kTileRendererQuadsPer3DView =
    TileRendererView3D::kWindow * TileRendererView3D::kWindow;
inline constexpr std::uint32_t kTileRendererMax3DViews = kTileRendererMaxQuads / kTileRendererQuadsPer3DView;

// The render scene's side of a 3-D view: render mask 1; drawing updates the view's tile window from the
// render view's camera and then draws its tiles.
class TileRendererRenderable final : public gfx::IRenderable {
public:
    TileRendererRenderable(TileRenderer* renderer, TileRendererView3DImpl* view);

    void onAddedToScene(gfx::RenderScene*) override {}
    void onRemovedFromScene(gfx::RenderScene*) override {}
    void renderToView(const gfx::RenderViewState& state, gfx::RenderViewContext& context) override;
    void update(gfx::RenderScene*, std::uint32_t, std::uint64_t) override {}

private:
    TileRenderer* renderer_;
    TileRendererView3DImpl* view_;
};

class TileRendererView3DImpl final : public TileRendererView3D {
public:
    TileRendererView3DImpl(TileRenderer* renderer, TileDataProvider* provider, std::uint32_t slot);

    TileRendererRenderable* renderable() { return &renderable_; }
    // Which tenth of the 3-D vertex buffer the view writes.
    std::uint32_t bufferSlot() const { return slot_; }

private:
    TileRendererRenderable renderable_;
    std::uint32_t slot_;
};

// Called when a tile of a 2-D view arrived (the view already holds it), during the provider's update while
// it hands out the tile: it must not call back into the provider.
using TileView2DCallback = void (*)(void* user, TileRendererView2D* view, TileSlot* slot);

struct TileRendererView2DDesc {
    // The frame buffer drawn into and its size in pixels (the viewport).
    gfx::ResourceHandle frameBuffer;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TileView2DCallback callback = nullptr;
    void* user = nullptr;
};

// A flat map in a frame buffer. Its tiles are those that cover the target around a centre at one zoom level,
// each drawn tileSize pixels wide; the quads are kept in target units (0 to 1 from the top-left corner) and
// placed with an offset and a scale, so that panning and zooming by hand need no new tiles until the
// window is set again: target point = quad point x scale + offset.
struct TileRendererView2D {
    TileRendererView2DDesc desc;
    bool enabled = true;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float scale = 1.0f;
    std::vector<TileViewEntry> entries;
};

struct TileRenderer {
    utils::IHeap* heap = nullptr;
    TileDataProvider* provider = nullptr;
    gfx::ResourceHandle vertexBuffer2D;
    gfx::ResourceHandle vertexBuffer3D;
    gfx::ResourceHandle shader2D;
    gfx::ResourceHandle shader3D;
    gfx::ResourceHandle sampler;
    gfx::ResourceHandle descriptor;
    std::uint32_t tileSize = 256;
    // With a 3-D tile texture of depth n: 1/n and 0.5/n (the centre of a layer); with a texture array 1 and
    // 0.
    float layerScale = 1.0f;
    float layerOffset = 0.0f;
    std::vector<TileRendererView2D*> views2D;
    TileRendererView3DImpl* views3D[kTileRendererMax3DViews] = {};
    // Quads of the 2-D views written by the last update.
    std::uint32_t quads2D = 0;
};

TileRenderer* TileRendererCreate(utils::IHeap* heap, TileDataProvider* provider);
// Views still alive are destroyed with it.
void TileRendererDestroy(TileRenderer* renderer);

// Null when ten 3-D views exist.
TileRendererView3D* TileRendererCreateView3D(TileRenderer* renderer);
void TileRendererDestroyView3D(TileRenderer* renderer, TileRendererView3D* view);
// The view's renderable, which the scene adds to and removes from its render scene.
gfx::IRenderable* getRenderable(TileRendererView3D* view);

// Draws every enabled 2-D view into its frame buffer.
void TileRendererUpdate(TileRenderer* renderer);
// The 3-D drawing of a view: its quads into the view's slot of the 3-D vertex buffer and one draw.
void TileRendererGenerateCommandBuffer(TileRenderer* renderer, TileRendererView3D* view,
                                       gfx::RenderContext* render, gfx::ResourceContext* resources);

TileRendererView2D* TileRendererCreateView2D(TileRenderer* renderer, const TileRendererView2DDesc& desc);
void TileRendererDestroyView2D(TileRenderer* renderer, TileRendererView2D* view);
// Shows the tiles around a tile coordinate (at its zoom, which must be at most 28) at the target's centre,
// with offset 0 and scale 1; tiles already held are kept, the others are asked for.
void TileRendererSetView2DCentre(TileRenderer* renderer, TileRendererView2D* view,
                                 const TileCoordinate& centre);

} // namespace map
