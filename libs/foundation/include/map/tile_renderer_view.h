#pragma once

#include "map/location.h"
#include "map/map_fwd.h"
#include "math/types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The tile window of a 3-D map view: from the camera's height it picks a zoom level (20 at the ground, 10
// from 500 m up), keeps the 10 x 10 tiles around the camera referenced in the tile data provider (falling
// back to the covering quarter of the parent tile while a tile is missing) and converts between scene
// coordinates (metres; x east, y north, z up, the map in z = 0) and web-Mercator tile coordinates. Main
// thread only.

namespace map {

struct TileCoordinate {
    double x;
    double y;
    std::uint32_t zoom;
};

struct TileTextureRect {
    float uMin, vMin, uMax, vMax;
};

struct TileQuad {
    double x0, y0, x1, y1;
};

struct TileViewEntry {
    TileLocation key;
    TileSlot* tile;
    TileSlot* parent;
    TileTextureRect parentRect;
    TileQuad quad;
    std::uint64_t frame;
};

// One vertex of a tile quad: position, texture coordinates and the texture layer (24 bytes).
struct TileVertex {
    float x, y, z, u, v, layer;
};
static_assert(sizeof(TileVertex) == 24);
inline constexpr std::uint32_t kTileQuadVertices = 6;

// Asks for the entry's tile when it has none (requests allowed) and, while it is still missing above zoom 1,
// for the covering quarter of its resident parent (no request).
void refreshTileEntry(TileDataProvider* provider, const void* view, TileViewEntry& entry);
// Gives back the tile and parent references of every entry and empties the list.
void releaseTileEntries(TileDataProvider* provider, std::vector<TileViewEntry>& entries);
// Writes six vertices per entry (two triangles over its quad): the whole tile when it is there, else the
// parent's quarter, else the whole placeholder in layer 0; layer = slot x layerScale + layerOffset.
void writeTileQuads(const TileViewEntry* entries, std::size_t count, float layerScale, float layerOffset,
                    TileVertex* out);

// Web-Mercator helpers.
void geoToNormalizedMap(double latitude, double longitude, double* u, double* v);
double tileRowLatitude(double row, std::uint32_t zoom);
double tileGroundWidth(double latitudeRadians, std::uint32_t zoom);
// The zoom a camera at `height` metres uses.
std::uint32_t tileZoomForHeight(float height);

class TileRendererView3D {
public:
    static constexpr int kWindow = 10;

    explicit TileRendererView3D(TileDataProvider* provider);
    // Releases every tile and parent reference.
    virtual ~TileRendererView3D();
    TileRendererView3D(const TileRendererView3D&) = delete;
    TileRendererView3D& operator=(const TileRendererView3D&) = delete;

    virtual void setOrigin(double x, double y, std::uint32_t zoom);
    virtual void update(const math::vec3& camera, const math::mat4& view, const math::mat4& projection);
    virtual bool screenToTile(float sx, float sy, TileCoordinate* out) const;
    virtual bool tileToScreen(const TileCoordinate& tile, float* sx, float* sy) const;
    virtual TileCoordinate localToTile(const math::vec3& point) const;
    virtual math::vec3 tileToLocal(const TileCoordinate& tile) const;

    const std::vector<TileViewEntry>& entries() const { return entries_; }
    std::uint32_t zoom() const { return zoom_; }
    double metresPerTile() const { return metresPerTile_; }
    const math::mat4& viewProjection() const { return viewProjection_; }

private:
    TileDataProvider* provider_;
    math::mat4 viewProjection_{};
    math::mat4 inverseViewProjection_{};
    math::vec3 camera_{0, 0, 0};
    double originX_ = 0;
    double originY_ = 0;
    std::uint32_t originZoom_ = 0;
    double metresPerUnit_ = 1.0;
    double metresPerTile_ = 1.0;
    std::uint32_t zoom_ = 0;
    std::uint64_t frame_ = 0;
    std::vector<TileViewEntry> entries_;
};

} // namespace map
