#pragma once

#include <cstdint>
#include <vector>

namespace vg {

// Skyline packer of the glyph atlas: the skyline is a list of horizontal segments covering [0, width) from
// left to right without gaps; a rectangle goes where its bottom edge ends lowest.
class GlyphAtlas {
public:
    struct SkylineNode {
        std::int16_t x = 0, y = 0, width = 0;
    };

    GlyphAtlas(int width, int height);

    // Forgets every placed rectangle: one node (0, 0, width).
    void reset(int width, int height);
    // Places a width x height rectangle; false (nothing changed) when it does not fit.
    bool addRect(int width, int height, int* x, int* y);
    const std::vector<SkylineNode>& nodes() const { return nodes_; }

private:
    // y at which a rectangle of the given size fits starting at node i, or -1.
    int fitAt(std::size_t i, int width, int height) const;
    void insertNode(std::size_t index, int x, int y, int width);
    void mergeNodes();

    int width_ = 0;
    int height_ = 0;
    std::vector<SkylineNode> nodes_;
};

} // namespace vg
