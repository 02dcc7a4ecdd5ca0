#pragma once
// Forward declarations of the types the map headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

namespace map {

struct AttributionLogo;
struct MapAttribution;
struct MapProviderStatus;
class MissingTileMemory;
class TileCache;
struct TileCacheIndexEntry;
struct TileCacheLogo;
struct TileCacheLogoEntry;
struct TileContingent;
struct TileCoordinate;
class TileDataProvider;
struct TileDataProviderDesc;
struct TileImage;
class TileLocation;
struct TileQuad;
struct TileRenderer;
class TileRendererRenderable;
struct TileRendererView2D;
struct TileRendererView2DDesc;
class TileRendererView3D;
class TileRendererView3DImpl;
struct TileSlot;
struct TileTextureRect;
struct TileVertex;
struct TileViewEntry;

} // namespace map
