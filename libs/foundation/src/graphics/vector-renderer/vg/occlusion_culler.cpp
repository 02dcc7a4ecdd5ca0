#include "graphics/vector-renderer/vg/occlusion_culler.h"

#include "graphics/vector-renderer/vg/damage_tracker.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vg {

namespace {

// Rasterisers place pixel centres at half units and snap vertices to a fraction of a pixel: an edge within
// this distance of a centre may fall either way, so the culler takes the side that hides less.
constexpr float kCentreTolerance = 1.0f / 64.0f;

constexpr std::uint32_t kOpaqueAlpha = 0xffu << 24;

bool opaqueColours(const std::uint32_t* colors, std::uint32_t numColors) {
    return std::all_of(colors, colors + numColors,
                       [](std::uint32_t c) { return (c & kOpaqueAlpha) == kOpaqueAlpha; });
}

// The corner of a rectangle with these edges a vertex stands on: bit 0 right, bit 1 bottom; -1 for none.
int cornerOf(const float* p, const MeshBounds& box) {
    const bool left = p[0] == box.x0;
    const bool right = p[0] == box.x1;
    const bool top = p[1] == box.y0;
    const bool bottom = p[1] == box.y1;
    if (!(left || right) || !(top || bottom)) {
        return -1;
    }
    return (right ? 1 : 0) | (bottom ? 2 : 0);
}

// Whether four vertices on the four corners and two triangles fill the rectangle whole: each triangle leaves
// out one corner, and the two leave out opposite corners (corner numbers that differ in both bits).
bool fillsRectangle(const int corners[4], const std::uint16_t* indices) {
    int seen = 0;
    for (int v = 0; v < 4; ++v) {
        seen |= 1 << corners[v];
    }
    if (seen != 0xf) {
        return false;
    }
    int leftOut[2] = {0, 0};
    for (int t = 0; t < 2; ++t) {
        int used = 0;
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t index = indices[3 * t + k];
            if (index >= 4) {
                return false;
            }
            used |= 1 << corners[index];
        }
        if (std::popcount(static_cast<unsigned>(used)) != 3) {
            return false;
        }
        leftOut[t] = std::countr_zero(static_cast<unsigned>(~used & 0xf));
    }
    return (leftOut[0] ^ leftOut[1]) == 3;
}

// The pixels a mesh within these bounds may reach: every one whose centre lies within them, edges included.
OcclusionCuller::PixelRect pixelsReached(const MeshBounds& b, float ratio) {
    return {static_cast<int>(std::ceil(b.x0 * ratio - 0.5f - kCentreTolerance)),
            static_cast<int>(std::ceil(b.y0 * ratio - 0.5f - kCentreTolerance)),
            static_cast<int>(std::floor(b.x1 * ratio - 0.5f + kCentreTolerance)) + 1,
            static_cast<int>(std::floor(b.y1 * ratio - 0.5f + kCentreTolerance)) + 1};
}

// The pixels a filled rectangle surely writes: those whose centres lie inside it (the left and top edges
// count, the right and bottom ones do not).
OcclusionCuller::PixelRect pixelsCovered(const MeshBounds& r, float ratio) {
    return {static_cast<int>(std::ceil(r.x0 * ratio - 0.5f + kCentreTolerance)),
            static_cast<int>(std::ceil(r.y0 * ratio - 0.5f + kCentreTolerance)),
            static_cast<int>(std::ceil(r.x1 * ratio - 0.5f - kCentreTolerance)),
            static_cast<int>(std::ceil(r.y1 * ratio - 0.5f - kCentreTolerance))};
}

// A scissor of whole canvas units that holds every pixel of `box`.
CanvasRect scissorAround(const OcclusionCuller::PixelRect& box, float ratio) {
    const auto down = [&](int pixel) { return std::max(0, static_cast<int>(std::floor(pixel / ratio))); };
    const auto up = [&](int pixel) { return std::max(0, static_cast<int>(std::ceil(pixel / ratio))); };
    const auto x = static_cast<std::uint16_t>(down(box.x0));
    const auto y = static_cast<std::uint16_t>(down(box.y0));
    return {x, y, static_cast<std::uint16_t>(up(box.x1) - x), static_cast<std::uint16_t>(up(box.y1) - y)};
}

} // namespace

bool OcclusionCuller::opaqueRectangle(const DrawCommand& cmd, const float* positions, std::uint32_t n,
                                      const std::uint32_t* colors, std::uint32_t numColors,
                                      const std::uint16_t* indices, std::uint32_t m, MeshBounds& rect) {
    if (cmd.m_Type != DrawCommand::Solid || cmd.m_Alpha != 1.0f || cmd.m_ClipState.m_NumCmds != 0 || n != 4 ||
        m != 6 || !opaqueColours(colors, numColors)) {
        return false;
    }
    MeshBounds box{positions[0], positions[1], positions[0], positions[1]};
    for (std::uint32_t i = 1; i < 4; ++i) {
        box.x0 = std::min(box.x0, positions[2 * i]);
        box.y0 = std::min(box.y0, positions[2 * i + 1]);
        box.x1 = std::max(box.x1, positions[2 * i]);
        box.y1 = std::max(box.y1, positions[2 * i + 1]);
    }
    int corners[4];
    for (std::uint32_t i = 0; i < 4; ++i) {
        corners[i] = cornerOf(positions + 2 * i, box);
        if (corners[i] < 0) {
            return false;
        }
    }
    if (box.empty() || !fillsRectangle(corners, indices)) {
        return false;
    }
    // What the scissor lets through.
    rect = box.clippedTo(cmd.m_ScissorRect);
    return !rect.empty();
}

void OcclusionCuller::addMesh(std::uint32_t command, const DrawCommand& cmd, std::uint32_t firstIndex,
                              const MeshBounds& bounds, const float* positions, std::uint32_t n,
                              const std::uint32_t* colors, std::uint32_t numColors,
                              const std::uint16_t* indices, std::uint32_t m) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Mesh mesh{};
    mesh.command = command;
    mesh.firstIndex = firstIndex;
    mesh.count = m;
    mesh.bounds = bounds;
    mesh.opaque = opaqueRectangle(cmd, positions, n, colors, numColors, indices, m, mesh.rect);
    meshes_.push_back(mesh);
}

void OcclusionCuller::findHidden(const DrawCommand* commands, std::uint32_t count,
                                 const DamageTracker& damage) {
    KV_ASSERT_OWNER_THREAD(thread_);
    cursor_ = 0;
    hiddenCount_ = 0;
    std::size_t mesh = 0;
    float ratio = 1.0f;
    std::size_t passBegin = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t type = commands[i].m_Type;
        if (type != DrawCommand::BeginPass && type != DrawCommand::EndPass) {
            continue;
        }
        while (mesh < meshes_.size() && meshes_[mesh].command < i) {
            ++mesh;
        }
        findHiddenInPass(passBegin, mesh, ratio, damage);
        passBegin = mesh;
        if (type == DrawCommand::BeginPass) {
            ratio = commands[i].m_DevicePixelRatio;
        }
    }
    findHiddenInPass(passBegin, meshes_.size(), ratio, damage);
}

void OcclusionCuller::findHiddenInPass(std::size_t begin, std::size_t end, float ratio,
                                       const DamageTracker& damage) {
    occluders_.clear();
    const bool limited = damage.limits();
    for (std::size_t i = end; i-- > begin;) {
        Mesh& mesh = meshes_[i];
        const PixelRect reach =
            pixelsReached(limited ? mesh.bounds.clippedTo(damage.damage()) : mesh.bounds, ratio);
        mesh.limited = false;
        mesh.hidden = reach.x1 <= reach.x0 || reach.y1 <= reach.y0;
        if (mesh.hidden) {
            continue; // outside the damage: drawn nowhere
        }
        if (uncovered(reach)) {
            mesh.hidden = fragments_.empty();
            if (mesh.hidden) {
                ++hiddenCount_;
                continue;
            }
            PixelRect box = fragments_.front();
            for (const PixelRect& fragment : fragments_) {
                box = {std::min(box.x0, fragment.x0), std::min(box.y0, fragment.y0),
                       std::max(box.x1, fragment.x1), std::max(box.y1, fragment.y1)};
            }
            if (box.x0 > reach.x0 || box.y0 > reach.y0 || box.x1 < reach.x1 || box.y1 < reach.y1) {
                mesh.limited = true;
                mesh.limit = scissorAround(box, ratio);
            }
        }
        if (mesh.opaque) {
            addOccluder(pixelsCovered(mesh.rect, ratio));
        }
    }
}

bool OcclusionCuller::uncovered(const PixelRect& reach) {
    fragments_.clear();
    if (reach.x1 <= reach.x0 || reach.y1 <= reach.y0) {
        return true;
    }
    fragments_.push_back(reach);
    for (const PixelRect& o : occluders_) {
        cut_.clear();
        for (const PixelRect& p : fragments_) {
            if (o.x0 >= p.x1 || o.x1 <= p.x0 || o.y0 >= p.y1 || o.y1 <= p.y0) {
                cut_.push_back(p);
                continue;
            }
            // Above and below the occluder across the fragment, then left and right of it between.
            const int top = std::max(p.y0, o.y0);
            const int bottom = std::min(p.y1, o.y1);
            if (p.y0 < o.y0) {
                cut_.push_back({p.x0, p.y0, p.x1, o.y0});
            }
            if (o.y1 < p.y1) {
                cut_.push_back({p.x0, o.y1, p.x1, p.y1});
            }
            if (p.x0 < o.x0) {
                cut_.push_back({p.x0, top, o.x0, bottom});
            }
            if (o.x1 < p.x1) {
                cut_.push_back({o.x1, top, p.x1, bottom});
            }
        }
        if (cut_.size() > kMaxFragments) {
            return false;
        }
        fragments_.swap(cut_);
        if (fragments_.empty()) {
            return true;
        }
    }
    return true;
}

// The largest occluders stay when there are too many to test against.
void OcclusionCuller::addOccluder(const PixelRect& rect) {
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0) {
        return;
    }
    const auto area = [](const PixelRect& r) {
        return static_cast<long>(r.x1 - r.x0) * static_cast<long>(r.y1 - r.y0);
    };
    if (occluders_.size() < kMaxOccluders) {
        occluders_.push_back(rect);
        return;
    }
    const auto smallest =
        std::min_element(occluders_.begin(), occluders_.end(),
                         [&](const PixelRect& a, const PixelRect& b) { return area(a) < area(b); });
    if (area(*smallest) < area(rect)) {
        *smallest = rect;
    }
}

const std::vector<OcclusionCuller::IndexRun>& OcclusionCuller::visibleRuns(std::uint32_t command,
                                                                           const DrawCommand& cmd) {
    KV_ASSERT_OWNER_THREAD(thread_);
    runs_.clear();
    while (cursor_ < meshes_.size() && meshes_[cursor_].command < command) {
        ++cursor_;
    }
    if (cursor_ >= meshes_.size() || meshes_[cursor_].command != command) {
        runs_.push_back({0, cmd.m_NumIndices, false, {}});
        return runs_;
    }
    for (; cursor_ < meshes_.size() && meshes_[cursor_].command == command; ++cursor_) {
        const Mesh& mesh = meshes_[cursor_];
        if (!mesh.hidden && mesh.count > 0) {
            addRun(mesh);
        }
    }
    return runs_;
}

// A mesh joins the run before it when it follows it and is limited the same way.
void OcclusionCuller::addRun(const Mesh& mesh) {
    if (!runs_.empty()) {
        IndexRun& last = runs_.back();
        const bool sameLimit = last.limited == mesh.limited && (!mesh.limited || mesh.limit == last.limit);
        if (sameLimit && last.first + last.count == mesh.firstIndex) {
            last.count += mesh.count;
            return;
        }
    }
    runs_.push_back({mesh.firstIndex, mesh.count, mesh.limited, mesh.limit});
}

} // namespace vg
