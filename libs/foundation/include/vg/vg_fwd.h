#pragma once
// Forward declarations of the types the vg headers define, with the tags of their
// definitions. Written by scripts/generate-forward-headers.py; do not edit.

namespace vg {

class AllocatorI;
class AtlasTextureSink;
struct CanvasRect;
struct CommandListHandle;
struct CommandListStats;
struct ContextConfig;
struct DamageStats;
class DefaultAllocator;
struct FallbackEntry;
class FontAtlasImages;
struct FontHandle;
struct FrameCounts;
struct GlyphLookup;
struct GradientHandle;
struct ImageHandle;
struct ImagePatternHandle;
struct Mesh;
class Path;
struct StashFont;
struct StashGlyph;
struct StashQuad;
struct StashState;
struct StashString;
struct StringHandle;
class Stroker;
struct SubPath;
struct TessAlloc;
class Tessellator;
struct TextConfig;
struct TextIterator;
struct TextMeasure;
class TextStash;
struct TextStashParams;
struct ViewportRect;

} // namespace vg

namespace vg_rs {

struct GlyphPosition;
struct ImageHandle;
struct Renderer;
struct RendererLimits;
struct Surface;
struct TextQueryContext;
struct TextRow;
struct TextureUpdate;
struct VertexLayout;

} // namespace vg_rs
