#include "map/tile_renderer_view.h"

#include "map/tile_data_provider.h"
#include "math/mat4.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace map {

namespace {

constexpr double kTileViewEarthCircumference = 40075016.686;
constexpr double kTileViewPi = 3.14159265358979323846;
// The web-Mercator map ends at this latitude north and south: the square map of zoom 0.
constexpr double kTileViewMaxLatitude = 85.051128779806592;
constexpr std::int64_t kTileViewWindowReach = 16;

math::vec4 tileViewTransform(const math::mat4& m, double x, double y, double z, double w) {
    math::vec4 out;
    out.x = static_cast<float>(m.at(0, 0) * x + m.at(0, 1) * y + m.at(0, 2) * z + m.at(0, 3) * w);
    out.y = static_cast<float>(m.at(1, 0) * x + m.at(1, 1) * y + m.at(1, 2) * z + m.at(1, 3) * w);
    out.z = static_cast<float>(m.at(2, 0) * x + m.at(2, 1) * y + m.at(2, 2) * z + m.at(2, 3) * w);
    out.w = static_cast<float>(m.at(3, 0) * x + m.at(3, 1) * y + m.at(3, 2) * z + m.at(3, 3) * w);
    return out;
}

// A far-plane point (normalised device coordinates, depth 0 to 1) in scene space.
math::vec3 tileViewFarPoint(const math::mat4& inverse, double ndcX, double ndcY) {
    const math::vec4 p = tileViewTransform(inverse, ndcX, ndcY, 1.0, 1.0);
    return {p.x / p.w, p.y / p.w, p.z / p.w};
}

// The whole number below a camera row or column, kept within a window's reach of the grid: a camera far off
// the map, or an origin no latitude gives, leaves no value that cannot be converted.
std::int64_t tileViewGridIndex(double value, std::int64_t side) {
    if (!(value > -static_cast<double>(kTileViewWindowReach))) {
        return -kTileViewWindowReach;
    }
    if (!(value < static_cast<double>(side + kTileViewWindowReach))) {
        return side + kTileViewWindowReach;
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

// Latitudes beyond the map's edge (the poles, where the formula has no finite value) are clamped to it.
void geoToNormalizedMap(double latitude, double longitude, double* u, double* v) {
    const double lat =
        std::clamp(latitude, -kTileViewMaxLatitude, kTileViewMaxLatitude) * kTileViewPi / 180.0;
    *u = (longitude + 180.0) / 360.0;
    *v = (1.0 - std::log(1.0 / std::cos(lat) + std::tan(lat)) / kTileViewPi) / 2.0;
}

double tileRowLatitude(double row, std::uint32_t zoom) {
    return std::atan(
        std::sinh(kTileViewPi - 2.0 * kTileViewPi * row / std::ldexp(1.0, static_cast<int>(zoom))));
}

double tileGroundWidth(double latitudeRadians, std::uint32_t zoom) {
    return std::cos(latitudeRadians) * kTileViewEarthCircumference / std::ldexp(1.0, static_cast<int>(zoom));
}

std::uint32_t tileZoomForHeight(float height) {
    const float e = std::clamp(height / 500.0f, 0.0f, 1.0f);
    return static_cast<std::uint32_t>((1.0f - e) * 20.0f + e * 10.0f);
}

void refreshTileEntry(TileDataProvider* provider, const void* view, TileViewEntry& entry) {
    if (entry.tile == nullptr) {
        entry.tile = provider->acquireTile(view, entry.key, 0, false, false);
    }
    if (entry.tile != nullptr || entry.parent != nullptr || entry.key.zoomLevel() <= 1) {
        return;
    }
    entry.parent = provider->acquireTile(view, entry.key.parent(), 0, true, false);
    if (entry.parent != nullptr) {
        const bool oddColumn = (entry.key.tileX() & 1) != 0;
        const bool oddRow = (entry.key.tileY() & 1) != 0;
        entry.parentRect = {oddColumn ? 0.5f : 0.0f, oddRow ? 0.5f : 0.0f, oddColumn ? 1.0f : 0.5f,
                            oddRow ? 1.0f : 0.5f};
    }
}

void releaseTileEntries(TileDataProvider* provider, std::vector<TileViewEntry>& entries) {
    for (TileViewEntry& entry : entries) {
        provider->releaseTile(entry.parent);
        provider->releaseTile(entry.tile);
    }
    entries.clear();
}

void writeTileQuads(const TileViewEntry* entries, std::size_t count, float layerScale, float layerOffset,
                    TileVertex* out) {
    for (std::size_t k = 0; k < count; ++k) {
        const TileViewEntry& entry = entries[k];
        TileTextureRect rect{0.0f, 0.0f, 1.0f, 1.0f};
        std::uint32_t slot = 0;
        if (entry.tile != nullptr) {
            slot = entry.tile->slotIdx;
        } else if (entry.parent != nullptr) {
            slot = entry.parent->slotIdx;
            rect = entry.parentRect;
        }
        const float layer = static_cast<float>(slot) * layerScale + layerOffset;
        const auto x0 = static_cast<float>(entry.quad.x0);
        const auto y0 = static_cast<float>(entry.quad.y0);
        const auto x1 = static_cast<float>(entry.quad.x1);
        const auto y1 = static_cast<float>(entry.quad.y1);
        TileVertex* v = out + k * kTileQuadVertices;
        v[0] = {x0, y0, 0.0f, rect.uMin, rect.vMin, layer};
        v[1] = {x1, y0, 0.0f, rect.uMax, rect.vMin, layer};
        v[2] = {x0, y1, 0.0f, rect.uMin, rect.vMax, layer};
        v[3] = v[2];
        v[4] = v[1];
        v[5] = {x1, y1, 0.0f, rect.uMax, rect.vMax, layer};
    }
}

TileRendererView3D::TileRendererView3D(TileDataProvider* provider) : provider_(provider) {
    entries_.reserve(196);
}

TileRendererView3D::~TileRendererView3D() {
    releaseTileEntries(provider_, entries_);
}

void TileRendererView3D::setOrigin(double x, double y, std::uint32_t zoom) {
    originX_ = x;
    originY_ = y;
    originZoom_ = zoom;
    metresPerUnit_ = tileGroundWidth(tileRowLatitude(y, zoom), zoom);
}

TileCoordinate TileRendererView3D::localToTile(const math::vec3& point) const {
    return {point.x / metresPerUnit_ + originX_, originY_ - point.y / metresPerUnit_, originZoom_};
}

math::vec3 TileRendererView3D::tileToLocal(const TileCoordinate& tile) const {
    const double scale = std::ldexp(1.0, static_cast<int>(originZoom_) - static_cast<int>(tile.zoom));
    const double x = tile.x * scale;
    const double y = tile.y * scale;
    return {static_cast<float>((x - originX_) * metresPerUnit_),
            static_cast<float>(-(y - originY_) * metresPerUnit_), 0.0f};
}

void TileRendererView3D::update(const math::vec3& camera, const math::mat4& view,
                                const math::mat4& projection) {
    math::mat4Multiply(viewProjection_, projection, view);
    math::mat4Inverse(inverseViewProjection_, viewProjection_);
    camera_ = camera;

    zoom_ = tileZoomForHeight(camera.z);
    const double scale = std::ldexp(1.0, static_cast<int>(zoom_) - static_cast<int>(originZoom_));
    const double g = originX_ * scale;
    const double r = originY_ * scale;
    metresPerTile_ = tileGroundWidth(tileRowLatitude(r, zoom_), zoom_);
    const auto side = std::int64_t{1} << zoom_;
    const std::int64_t row = tileViewGridIndex(r - camera.y / metresPerTile_, side);
    const std::int64_t column = tileViewGridIndex(camera.x / metresPerTile_ + g, side);

    ++frame_;
    const std::int64_t firstRow = row < 5 ? 0 : row - 5;
    const std::int64_t firstColumn = column < 5 ? 0 : column - 5;
    for (std::int64_t j = firstRow; j < firstRow + kWindow && j < side; ++j) {
        for (std::int64_t i = firstColumn; i < firstColumn + kWindow && i < side; ++i) {
            const TileLocation key(zoom_, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
            const auto found = std::find_if(entries_.begin(), entries_.end(),
                                            [&](const TileViewEntry& entry) { return entry.key == key; });
            if (found != entries_.end()) {
                found->frame = frame_;
                continue;
            }
            TileViewEntry entry{};
            entry.key = key;
            entry.tile = provider_->acquireTile(this, key, 0, false, false);
            entry.quad = {(static_cast<double>(i) - g) * metresPerTile_,
                          -(static_cast<double>(j) - r) * metresPerTile_,
                          (static_cast<double>(i) + 1 - g) * metresPerTile_,
                          -(static_cast<double>(j) + 1 - r) * metresPerTile_};
            entry.frame = frame_;
            entries_.push_back(entry);
        }
    }
    for (std::size_t k = 0; k < entries_.size();) {
        TileViewEntry& entry = entries_[k];
        if (entry.frame != frame_) {
            provider_->releaseTile(entry.parent);
            provider_->releaseTile(entry.tile);
            entry = entries_.back();
            entries_.pop_back();
            continue;
        }
        refreshTileEntry(provider_, this, entry);
        ++k;
    }
}

bool TileRendererView3D::screenToTile(float sx, float sy, TileCoordinate* out) const {
    const math::vec3 topLeft = tileViewFarPoint(inverseViewProjection_, -1.0, 1.0);
    const math::vec3 topRight = tileViewFarPoint(inverseViewProjection_, 1.0, 1.0);
    const math::vec3 bottomLeft = tileViewFarPoint(inverseViewProjection_, -1.0, -1.0);
    const double px = topLeft.x + sx * (topRight.x - topLeft.x) + sy * (bottomLeft.x - topLeft.x);
    const double py = topLeft.y + sx * (topRight.y - topLeft.y) + sy * (bottomLeft.y - topLeft.y);
    const double pz = topLeft.z + sx * (topRight.z - topLeft.z) + sy * (bottomLeft.z - topLeft.z);
    double dx = px - camera_.x;
    double dy = py - camera_.y;
    double dz = pz - camera_.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (length == 0.0) {
        return false;
    }
    dx /= length;
    dy /= length;
    dz /= length;
    if (std::fabs(dz) < FLT_MIN) {
        return false;
    }
    const double t = -camera_.z / dz;
    if (t < 0.0) {
        return false;
    }
    *out =
        localToTile({static_cast<float>(camera_.x + t * dx), static_cast<float>(camera_.y + t * dy), 0.0f});
    return true;
}

bool TileRendererView3D::tileToScreen(const TileCoordinate& tile, float* sx, float* sy) const {
    const math::vec3 local = tileToLocal(tile);
    const math::vec4 clip = tileViewTransform(viewProjection_, local.x, local.y, local.z, 1.0);
    if (clip.w == 0.0f) {
        return false;
    }
    const float x = clip.x / clip.w * 0.5f + 0.5f;
    const float y = 1.0f - (clip.y / clip.w * 0.5f + 0.5f);
    if (!(x >= 0.0f && x <= 1.0f && y >= 0.0f && y < 1.0f)) {
        return false;
    }
    *sx = x;
    *sy = y;
    return true;
}

} // namespace map
