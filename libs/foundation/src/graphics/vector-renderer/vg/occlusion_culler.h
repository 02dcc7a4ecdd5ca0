#pragma once

// Meshes drawn into the retained target that a later mesh of the same pass hides: a mesh whose pixels
// (inside the damage, in a frame drawn by damage) all lie inside a later solid, opaque, unclipped rectangle
// cannot change what the frame shows, since that rectangle writes each of those pixels with a colour of its
// own. Screens stack opaque backgrounds (the window's, the screen's, a panel's), often in one batched draw,
// and a software rasteriser pays for every pixel of each. A mesh that later rectangles together cover in
// portion is drawn scissored to the bounds of what they leave, and a draw whose meshes are hidden or limited
// so is drawn as runs of its indices. Main thread only.

#include "graphics/vector-renderer/vg/context_impl.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <vector>

namespace vg {

class DamageTracker;

class OcclusionCuller {
public:
    // A run of a draw's indices: first (from the draw's first index) and count, and when `limited` the
    // scissor its pixels stay inside.
    struct IndexRun {
        std::uint32_t first;
        std::uint32_t count;
        bool limited;
        CanvasRect limit;
    };

    void beginFrame() { meshes_.clear(); }
    // A mesh of the target, appended to draw `command` at index `firstIndex` of it with `m` indices, with its
    // bounds inside the draw's scissor.
    void addMesh(std::uint32_t command, const DrawCommand& cmd, std::uint32_t firstIndex,
                 const MeshBounds& bounds, const float* positions, std::uint32_t n,
                 const std::uint32_t* colors, std::uint32_t numColors, const std::uint16_t* indices,
                 std::uint32_t m);

    // Finds the frame's hidden meshes, pass by pass from the last to the first.
    void findHidden(const DrawCommand* commands, std::uint32_t count, const DamageTracker& damage);
    // The runs of `command`'s indices left to draw, in order; empty when all of its meshes are hidden. A draw
    // with no hidden mesh is one run of all its indices.
    const std::vector<IndexRun>& visibleRuns(std::uint32_t command, const DrawCommand& cmd);
    // Meshes found hidden in this frame.
    std::uint32_t hiddenMeshes() const { return hiddenCount_; }

    // Pixel columns [x0, x1) and rows [y0, y1).
    struct PixelRect {
        int x0, y0, x1, y1;
    };

private:
    struct Mesh {
        std::uint32_t command;
        std::uint32_t firstIndex;
        std::uint32_t count;
        MeshBounds bounds;
        bool opaque;
        MeshBounds rect; // the opaque rectangle inside the scissor
        bool hidden;
        bool limited;
        CanvasRect limit;
    };
    static constexpr std::size_t kMaxOccluders = 16;
    // Fragments of a mesh left uncovered that are followed one by one; beyond them the mesh is drawn whole.
    static constexpr std::size_t kMaxFragments = 16;

    static bool opaqueRectangle(const DrawCommand& cmd, const float* positions, std::uint32_t n,
                                const std::uint32_t* colors, std::uint32_t numColors,
                                const std::uint16_t* indices, std::uint32_t m, MeshBounds& rect);
    void findHiddenInPass(std::size_t begin, std::size_t end, float ratio, const DamageTracker& damage);
    // What the occluders leave of `reach`: false when too many fragments are left to follow.
    bool uncovered(const PixelRect& reach);
    void addOccluder(const PixelRect& rect);
    void addRun(const Mesh& mesh);

    std::vector<Mesh> meshes_; // in drawing order
    std::vector<PixelRect> occluders_;
    std::vector<PixelRect> fragments_;
    std::vector<PixelRect> cut_;
    std::vector<IndexRun> runs_;
    std::size_t cursor_ = 0; // the first mesh of the next draw asked for
    std::uint32_t hiddenCount_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace vg
