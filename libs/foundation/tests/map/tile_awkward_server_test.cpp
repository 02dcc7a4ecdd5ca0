#include "map/map_proxy_fixture.h"
#include "map/tile_cache.h"
#include "map/tile_data_provider.h"
#include "map/tile_renderer_view.h"
#include "math/mat4.h"

#include "mapproxy/map_proxy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

// The tile data provider against a tile server that answers as real ones sometimes do: pictures cut short,
// error pages with status 200, refusals for now with Retry-After, and a cache file damaged on disk.

namespace {

class TileAwkwardServerTest : public map_test::MapProxyTest {
protected:
    // Asks for the tile every frame until the proxy's answer to it has been handled.
    bool askUntilAnswered(map::TileLocation key, std::int32_t status) {
        const int before = proxy_->tileRequests();
        return frameUntil([&] {
            provider_->acquireTile(this, key, 0, false, false);
            return proxy_->tileRequests() > before && provider_->tilesInFlight() == 0 &&
                   provider_->status().httpStatus == status;
        });
    }
    // Frames in which a view keeps asking for the tile; true when none of them sent a request.
    bool framesSendNothing(map::TileLocation key, int frames) {
        for (int i = 0; i < frames; ++i) {
            provider_->acquireTile(this, key, 0, false, false);
            frame();
            if (provider_->tilesInFlight() != 0) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(TileAwkwardServerTest, AnswersThatAreNoWholeTileAreNeitherDrawnNorCached) {
    struct Case {
        const char* name;
        mapproxy::TileFormat format;
        mapproxy::TileAnswer answer;
        std::int32_t status;
    };
    const Case cases[] = {
        {"png cut short", mapproxy::TileFormat::Png, mapproxy::TileAnswer::Damaged, 200},
        {"jpeg cut short", mapproxy::TileFormat::Jpeg, mapproxy::TileAnswer::Damaged, 200},
        {"png without its last eighth", mapproxy::TileFormat::Png, mapproxy::TileAnswer::CutShort, 200},
        {"jpeg without its last eighth", mapproxy::TileFormat::Jpeg, mapproxy::TileAnswer::CutShort, 200},
        {"html error page", mapproxy::TileFormat::Png, mapproxy::TileAnswer::HtmlPage, 200},
        {"json body", mapproxy::TileFormat::Jpeg, mapproxy::TileAnswer::JsonBody, 200},
        {"connection dropped mid-body", mapproxy::TileFormat::Jpeg, mapproxy::TileAnswer::DroppedMidBody, -1},
        {"redirect to another host", mapproxy::TileFormat::Png, mapproxy::TileAnswer::Redirect, 302},
    };
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    std::uint32_t y = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy_->setTileFormat(c.format);
        proxy_->setTileAnswer(c.answer);
        const map::TileLocation key(11, 700, y++);
        ASSERT_TRUE(askUntilAnswered(key, c.status));
        EXPECT_TRUE(listener_.uploaded.empty()) << "a damaged answer was drawn as a tile";
        EXPECT_EQ(provider_->acquireTile(this, key, 0, true, true), nullptr);
        // Nothing of it was cached: the good tile comes from the proxy once it answers properly.
        proxy_->setTileAnswer(mapproxy::TileAnswer::Picture);
        const int before = proxy_->tileRequests();
        ASSERT_TRUE(fetch(key));
        EXPECT_EQ(proxy_->tileRequests(), before + 1);
        for (map::TileSlot* slot : listener_.held) {
            provider_->releaseTile(slot);
        }
        listener_.held.clear();
        listener_.uploaded.clear();
    }
}

TEST_F(TileAwkwardServerTest, ATileDamagedInTheCacheFileIsFetchedAgain) {
    const map::TileLocation key(13, 4100, 2700);
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    ASSERT_TRUE(fetch(key));
    destroyProvider();

    // Overwrite the middle of the cached picture, as a damaged disk block would.
    map::TileCacheIndexEntry entry{};
    {
        const map::TileDataProviderDesc desc = describe();
        map::TileCache cache(nullptr, &io_, desc.maxCacheTiles, desc.maxCacheTileBytes, desc.maxLogos,
                             desc.maxLogoBytes);
        ASSERT_TRUE(cache.open(cachePath_.c_str()));
        std::uint32_t i = 0;
        while (cache.indexEntry(i, &entry) && entry.key != key.key()) {
            ++i;
        }
        ASSERT_EQ(entry.key, key.key());
    }
    {
        std::fstream file(cachePath_, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(entry.dataOffset + entry.sizeInBytes / 2);
        const std::string garbage(16, '\x5A');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }

    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    const int before = proxy_->tileRequests();
    ASSERT_TRUE(fetch(key)) << "the damaged cache entry kept the tile from being fetched";
    EXPECT_EQ(proxy_->tileRequests(), before + 1);
}

TEST_F(TileAwkwardServerTest, ARefusalForNowHoldsRequestsBackForTheTimeTheServerAsks) {
    struct Case {
        const char* name;
        int status;
        const char* retryAfter;
        std::uint64_t holdMs;
    };
    // The fixture's Unix clock stands at 1700000000 (Tue, 14 Nov 2023 22:13:20 GMT).
    const Case cases[] = {
        {"429, delta seconds", 429, "120", 120000},
        {"503, HTTP date", 503, "Tue, 14 Nov 2023 22:18:20 GMT", 300000},
        {"503 without Retry-After", 503, "", 2000},
    };
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    std::uint32_t y = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy_->setTileAnswer(mapproxy::TileAnswer::Status, c.status);
        proxy_->setRetryAfter(c.retryAfter);
        const map::TileLocation key(12, 900, y++);
        ASSERT_TRUE(askUntilAnswered(key, c.status));
        proxy_->setTileAnswer(mapproxy::TileAnswer::Picture);
        const int requests = proxy_->tileRequests();
        EXPECT_TRUE(framesSendNothing(key, 20)) << "the refusing server is asked again at once";
        clock_.advanceMs(c.holdMs - 1);
        EXPECT_TRUE(framesSendNothing(key, 5)) << "asked before the time the server gave";
        EXPECT_EQ(proxy_->tileRequests(), requests);
        clock_.advanceMs(1);
        ASSERT_TRUE(fetch(key)) << "not asked again once the time has passed";
        EXPECT_EQ(proxy_->tileRequests(), requests + 1);
    }
}

// The provider's status after the posted changes have been applied.
bool tileAwkwardProviderOk(map::TileDataProvider& provider) {
    const map::MapProviderStatus status = provider.status();
    return (status.flags & map::kMapGoodTileAnswerFlags) == map::kMapGoodTileAnswerFlags &&
           status.httpStatus == 200;
}

void tileAwkwardLookNorth(map::TileRendererView3D& view) {
    math::mat4 viewMatrix;
    math::mat4 projection;
    math::mat4LookAt(viewMatrix, {0, 0, 500}, {0, 1000, 300}, {0, 0, 1});
    math::mat4Perspective(projection, 1.0f, 1.5f, 1.0f, 100000.0f);
    view.update({0, 0, 500}, viewMatrix, projection);
}

TEST_F(TileAwkwardServerTest, AMapWithHolesAsksForEachMissingTileOncePerPeriod) {
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    // The server covers zoom levels up to 9; the view shows 100 tiles of zoom 10.
    proxy_->setCoverageMaxZoom(9);
    map::TileRendererView3D view(provider_.get());
    view.setOrigin(0.3, 0.3, 0);
    tileAwkwardLookNorth(view);
    ASSERT_EQ(view.zoom(), 10u);
    const int shown = static_cast<int>(view.entries().size());
    ASSERT_EQ(shown, 100);
    const int before = proxy_->tileRequests();
    auto viewFrames = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            tileAwkwardLookNorth(view);
            frame();
        }
    };
    auto settled = [&](int requests) {
        return frameUntil([&] {
            tileAwkwardLookNorth(view);
            return proxy_->tileRequests() - before >= requests && provider_->tilesInFlight() == 0;
        });
    };
    ASSERT_TRUE(settled(shown));
    viewFrames(60);
    EXPECT_EQ(proxy_->tileRequests() - before, shown) << "missing tiles are asked for again at once";
    EXPECT_TRUE(tileAwkwardProviderOk(*provider_)) << "a tile outside the coverage counts as a failure";

    // A good answer for another tile (the parent of the first tile shown) is drawn in place of its missing
    // children and asks for none of them again.
    const map::TileLocation parent = view.entries().front().key.parent();
    ASSERT_TRUE(fetch(parent));
    viewFrames(30);
    EXPECT_EQ(proxy_->tileRequests() - before, shown + 1);
    int withParent = 0;
    for (const map::TileViewEntry& entry : view.entries()) {
        EXPECT_EQ(entry.tile, nullptr);
        withParent += entry.key.parent() == parent && entry.parent != nullptr ? 1 : 0;
    }
    EXPECT_GE(withParent, 1);

    // Once the period has passed, each hole is asked for once more.
    clock_.advanceMs(map::TileDataProvider::kMissingTileRetryMs - 1);
    viewFrames(20);
    EXPECT_EQ(proxy_->tileRequests() - before, shown + 1);
    clock_.advanceMs(1);
    ASSERT_TRUE(settled(2 * shown + 1));
    viewFrames(60);
    EXPECT_EQ(proxy_->tileRequests() - before, 2 * shown + 1);
    EXPECT_TRUE(tileAwkwardProviderOk(*provider_));
}

TEST_F(TileAwkwardServerTest, AMissingTileThatAppearsOnTheServerIsFetchedAfterThePeriod) {
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    proxy_->setCoverageMaxZoom(12);
    const map::TileLocation missing(13, 4000, 3000);
    const int before = proxy_->tileRequests();
    ASSERT_TRUE(frameUntil([&] {
        provider_->acquireTile(this, missing, 0, false, false);
        return proxy_->tileRequests() > before && provider_->tilesInFlight() == 0;
    }));
    EXPECT_TRUE(framesSendNothing(missing, 30));
    ASSERT_TRUE(fetch(map::TileLocation(12, 2000, 1500)));
    EXPECT_TRUE(framesSendNothing(missing, 30)) << "a good answer for another tile ended the wait";
    EXPECT_EQ(proxy_->tileRequests(), before + 2);
    EXPECT_TRUE(frameUntil([&] { return tileAwkwardProviderOk(*provider_); }));

    proxy_->setCoverageMaxZoom(-1);
    clock_.advanceMs(map::TileDataProvider::kMissingTileRetryMs / 2);
    EXPECT_TRUE(framesSendNothing(missing, 10));
    clock_.advanceMs(map::TileDataProvider::kMissingTileRetryMs / 2);
    ASSERT_TRUE(fetch(missing)) << "the tile was not asked for again after the period";
    EXPECT_EQ(proxy_->tileRequests(), before + 3);
    EXPECT_EQ(listener_.uploaded.back(), missing.key());
}

TEST_F(TileAwkwardServerTest, AnswersThatAreNoPictureDoNotUseTheDailyContingent) {
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    ASSERT_TRUE(frameUntil([&] { return provider_->contingent().dayStart != 0; }));
    // More error pages than the contingent's limit (3).
    proxy_->setTileAnswer(mapproxy::TileAnswer::HtmlPage);
    for (std::uint32_t x = 0; x < 5; ++x) {
        ASSERT_TRUE(askUntilAnswered(map::TileLocation(11, x, 600), 200));
    }
    EXPECT_EQ(provider_->contingent().count, 0);
    EXPECT_TRUE(listener_.uploaded.empty());
    proxy_->setTileAnswer(mapproxy::TileAnswer::Picture);
    ASSERT_TRUE(fetch(map::TileLocation(11, 0, 601)));
    // The last error page's tile may still be asked again once and now get a picture: every picture
    // received counts, nothing else does.
    EXPECT_GE(listener_.uploaded.size(), 1u);
    EXPECT_EQ(std::size_t(provider_->contingent().count), listener_.uploaded.size());
    EXPECT_EQ(proxy_->contingentReports(), 0);
}

TEST(TileViewPoles, LatitudesBeyondTheMapAreClampedToItsEdge) {
    const std::pair<double, double> cases[] = {{90.0, 0.0}, {89.0, 0.0}, {-89.5, 1.0}, {-90.0, 1.0}};
    for (const auto& [latitude, edge] : cases) {
        double u = 0;
        double v = 0;
        map::geoToNormalizedMap(latitude, 179.0, &u, &v);
        EXPECT_NEAR(v, edge, 1e-9) << latitude;
    }
}

TEST_F(TileAwkwardServerTest, AViewOverAPoleDrawsTheTilesAtTheMapsEdge) {
    map::TileDataProviderDesc desc = describe();
    desc.proxyBaseURL = nullptr;
    createProvider(desc);
    double u = 0;
    double v = 0;
    map::geoToNormalizedMap(-90.0, 179.9, &u, &v);
    map::TileRendererView3D view(provider_.get());
    view.setOrigin(u, v, 0);
    math::mat4 viewMatrix;
    math::mat4 projection;
    math::mat4LookAt(viewMatrix, {0, 0, 500}, {0, 1000, 300}, {0, 0, 1});
    math::mat4Perspective(projection, 1.0f, 1.5f, 1.0f, 100000.0f);
    view.update({0, 0, 500}, viewMatrix, projection);
    ASSERT_EQ(view.zoom(), 10u);
    // The camera stands on the last tile of the grid (row and column 1023): the window keeps the last six
    // rows and columns.
    ASSERT_EQ(view.entries().size(), 36u);
    for (const map::TileViewEntry& entry : view.entries()) {
        EXPECT_GE(entry.key.tileY(), 1018u);
        EXPECT_GE(entry.key.tileX(), 1018u);
        EXPECT_TRUE(std::isfinite(entry.quad.x0) && std::isfinite(entry.quad.y0));
    }
}

} // namespace
