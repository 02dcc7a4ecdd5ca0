#include "graphics/vector-renderer/vg/glyph_atlas.h"

namespace vg {

GlyphAtlas::GlyphAtlas(int width, int height) {
    nodes_.reserve(256);
    reset(width, height);
}

void GlyphAtlas::reset(int width, int height) {
    width_ = width;
    height_ = height;
    nodes_.clear();
    nodes_.push_back({0, 0, static_cast<std::int16_t>(width)});
}

int GlyphAtlas::fitAt(std::size_t i, int width, int height) const {
    const int x = nodes_[i].x;
    if (x + width > width_) {
        return -1;
    }
    int y = nodes_[i].y;
    int remaining = width;
    for (std::size_t j = i; remaining > 0; ++j) {
        if (j == nodes_.size()) {
            return -1;
        }
        y = y > nodes_[j].y ? y : nodes_[j].y;
        if (y + height > height_) {
            return -1;
        }
        remaining -= nodes_[j].width;
    }
    return y;
}

bool GlyphAtlas::addRect(int width, int height, int* x, int* y) {
    int bestHeight = height_;
    int bestWidth = width_;
    int bestIndex = -1;
    int bestX = -1;
    int bestY = -1;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const int fitY = fitAt(i, width, height);
        if (fitY < 0) {
            continue;
        }
        const int bottom = fitY + height;
        if (bottom < bestHeight || (bottom == bestHeight && nodes_[i].width < bestWidth)) {
            bestIndex = static_cast<int>(i);
            bestWidth = nodes_[i].width;
            bestHeight = bottom;
            bestX = nodes_[i].x;
            bestY = fitY;
        }
    }
    if (bestIndex < 0) {
        return false;
    }
    insertNode(static_cast<std::size_t>(bestIndex), bestX, bestY + height, width);
    *x = bestX;
    *y = bestY;
    return true;
}

void GlyphAtlas::insertNode(std::size_t index, int x, int y, int width) {
    nodes_.insert(
        nodes_.begin() + static_cast<std::ptrdiff_t>(index),
        {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(width)});
    // Trim the nodes the new one covers.
    for (std::size_t i = index + 1; i < nodes_.size();) {
        SkylineNode& previous = nodes_[i - 1];
        SkylineNode& node = nodes_[i];
        const int previousEnd = previous.x + previous.width;
        if (node.x >= previousEnd) {
            break;
        }
        const int shrink = previousEnd - node.x;
        node.x = static_cast<std::int16_t>(node.x + shrink);
        node.width = static_cast<std::int16_t>(node.width - shrink);
        if (node.width > 0) {
            break;
        }
        nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    mergeNodes();
}

void GlyphAtlas::mergeNodes() {
    for (std::size_t i = 0; i + 1 < nodes_.size();) {
        if (nodes_[i].y == nodes_[i + 1].y) {
            nodes_[i].width = static_cast<std::int16_t>(nodes_[i].width + nodes_[i + 1].width);
            nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i + 1));
        } else {
            ++i;
        }
    }
}

} // namespace vg
