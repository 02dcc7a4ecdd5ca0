#pragma once

// Damage of the one render target whose pixels stay from frame to frame (a window's back buffer): every mesh
// drawn into it is kept as a key (its geometry, colours, paint, texture content, scissor and clip) with its
// bounds. At the end of a frame the keys are matched in order against the last frame's; the bounds of every
// mesh without a partner, in either frame, make the damage, and only the draws that reach it are drawn
// again, scissored to it. Pixels outside the damage are covered in both frames by the same meshes in the
// same order, so they already hold what a whole redraw would give. Main thread only.

#include "graphics/vector-renderer/vg/mesh_bounds.h"
#include "sys/thread_checker.h"
#include "vg/vg.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vg {

class DamageTracker {
public:
    // The pass id (framebuffer) whose pixels stay; 0 for none. A new target is drawn whole first.
    void setTarget(std::uint32_t passID);
    void invalidate() { hasHistory_ = false; }

    void beginFrame();
    // Whether the pass draws into the target. Its frame is drawn by damage when the first pass into the
    // target clears it with an opaque colour at a whole-number pixel ratio whose canvas covers the viewport
    // (scissors then map to pixels exactly); any other drawing into the target forgets the last frame.
    bool beginPass(std::uint32_t passID, const float* clearColor, const ViewportRect& viewport,
                   std::uint16_t canvasWidth, std::uint16_t canvasHeight, float devicePixelRatio);
    void endPass() { recording_ = false; }
    // Whether meshes drawn now go into the target in a frame drawn by damage.
    bool recording() const { return recording_; }
    // A mesh of the target; key 0 is a mesh whose pixels may change with nothing else changing (an image
    // whose content nobody reports): it is drawn again in every frame.
    void addMesh(std::uint64_t key, const MeshBounds& bounds);

    // Clip meshes of the frame, by clip command: a clip state's key is made of its meshes' keys.
    bool hasTarget() const { return target_ != 0; }
    void addClipMesh(std::uint32_t clipCommand, std::uint64_t key);
    std::uint64_t clipKey(std::uint32_t rule, std::uint32_t firstCommand, std::uint32_t count);

    // Computes the frame's damage; the target's draws are then limited to it (limits()).
    void endFrame();
    bool isTarget(std::uint32_t passID) const { return passID != 0 && passID == target_; }
    // Whether this frame's draws into the target are limited to the damage.
    bool limits() const { return limits_; }
    // The damage (all 0 when nothing changed).
    const CanvasRect& damage() const { return damage_; }
    // Whether a draw with these bounds reaches the damage.
    bool reaches(const MeshBounds& bounds) const { return bounds.meets(damage_); }
    // The portion of a scissor inside the damage.
    CanvasRect limitScissor(const CanvasRect& scissor) const;
    // A draw submitted or skipped (outside the damage, or all of its meshes hidden).
    void countDraw(bool drawn);
    // The frame's meshes left out of their draws, hidden under later opaque rectangles.
    void countHiddenMeshes(std::uint32_t count);
    DamageStats stats() const { return stats_; }

private:
    struct Mesh {
        std::uint64_t key;
        MeshBounds bounds;
    };

    void unite(const MeshBounds& bounds);
    void matchMeshes(std::vector<bool>& matchedPrevious, std::vector<bool>& matchedCurrent) const;

    std::uint32_t target_ = 0;
    bool hasHistory_ = false;
    bool seen_ = false;
    bool tracked_ = false;
    bool recording_ = false;
    bool limits_ = false;
    std::uint16_t canvas_[2] = {};
    CanvasRect damage_;
    MeshBounds united_;
    bool any_ = false;
    std::vector<Mesh> previous_;
    std::vector<Mesh> current_;
    // Key of a mesh, made unique by its occurrence in the frame, to its index in previous_ / current_.
    std::unordered_map<std::uint64_t, std::uint32_t> previousIndex_;
    std::unordered_map<std::uint64_t, std::uint32_t> currentIndex_;
    std::vector<std::uint64_t> clipKeys_;
    // The last clip state asked for: rule, first command, count, and its key.
    std::uint32_t lastClip_[3] = {0, ~0u, 0};
    std::uint64_t lastClipKey_ = 0;
    DamageStats stats_{};
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// The portion of scissor `a` inside scissor `b`; width or height 0 when they do not meet.
CanvasRect intersectScissors(const CanvasRect& a, const CanvasRect& b);

} // namespace vg
