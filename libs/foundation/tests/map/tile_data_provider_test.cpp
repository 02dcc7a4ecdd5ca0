#include "map/map_proxy_fixture.h"
#include "map/tile_data_provider.h"
#include "map/tile_renderer_view.h"
#include "math/mat4.h"

#include "gfx/render_system.h"
#include "mapproxy/map_proxy.h"
#include "support/fake_rhi.h"
#include "support/fixed_space_io_manager.h"
#include "support/http_test_env.h"
#include "support/local_http_server.h"
#include "support/wait.h"
#include "sys/clock.h"
#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

class TileDataProviderTest : public map_test::MapProxyTest {};

using map_test::kTileProviderTestTileSize;

TEST_F(TileDataProviderTest, TilesAreFetchedDecodedAndServedFromTheCacheAfterARestart) {
    for (const mapproxy::TileFormat format : {mapproxy::TileFormat::Png, mapproxy::TileFormat::Jpeg}) {
        SCOPED_TRACE(format == mapproxy::TileFormat::Png ? "png" : "jpeg");
        std::filesystem::remove(cachePath_);
        listener_.uploaded.clear();
        proxy_->setTileFormat(format);
        createProvider();
        ASSERT_TRUE(providerInfoArrived());
        const map::TileLocation base(15, 17500, 11000);
        const map::TileLocation aerial(16, 35000, 22001);
        const int requestsBefore = proxy_->tileRequests();
        ASSERT_TRUE(fetch(base));
        ASSERT_TRUE(fetch(aerial));
        EXPECT_EQ(proxy_->tileRequests(), requestsBefore + 2);
        const std::vector<std::string> queries = proxy_->tileQueries();
        ASSERT_GE(queries.size(), 2u);
        EXPECT_NE(queries[queries.size() - 2].find(
                      "clientId=kelvara-devtest&provider=7&limit=3&x=17500&y=11000&z=15"
                      "&type=base&locale=de-de"),
                  std::string::npos)
            << queries[queries.size() - 2];
        EXPECT_NE(queries.back().find("&type=aeri&"), std::string::npos) << queries.back();
        // Held by the listener: asking again takes another reference without any traffic.
        map::TileSlot* slot = provider_->acquireTile(this, base, 0, false, false);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->key, base.key());
        EXPECT_EQ(slot->refCount, 2);
        provider_->releaseTile(slot);
        destroyProvider();

        // The cache file hands both tiles back without asking the proxy.
        createProvider();
        ASSERT_TRUE(providerInfoArrived());
        ASSERT_TRUE(fetch(base));
        ASSERT_TRUE(fetch(aerial));
        EXPECT_EQ(proxy_->tileRequests(), requestsBefore + 2);
        destroyProvider();
    }
}

TEST_F(TileDataProviderTest, AReleasedTileComesBackFromItsSlotWithoutTraffic) {
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    listener_.hold = false;
    const map::TileLocation key(12, 2000, 1300);
    ASSERT_TRUE(fetch(key));
    const int requests = proxy_->tileRequests();
    map::TileSlot* slot = provider_->acquireTile(this, key, 0, true, true);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->refCount, 1);
    provider_->releaseTile(slot);
    EXPECT_EQ(provider_->acquireTile(this, key, 0, true, true), slot);
    provider_->releaseTile(slot);
    EXPECT_EQ(proxy_->tileRequests(), requests);
}

TEST_F(TileDataProviderTest, FailedAnswersChangeTheStatusAndLeaveTheTileToBeAskedAgain) {
    struct Case {
        const char* name;
        mapproxy::TileAnswer answer;
        int status;
        std::uint32_t clearedFlag;
    };
    const Case cases[] = {
        {"service unavailable", mapproxy::TileAnswer::Status, 503, map::kMapServiceAvailable},
        {"server error", mapproxy::TileAnswer::Status, 500, map::kMapProviderOk},
        {"damaged picture", mapproxy::TileAnswer::Damaged, 200, 0},
        {"picture of another size", mapproxy::TileAnswer::WrongSize, 200, 0},
    };
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    std::uint32_t y = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy_->setTileAnswer(c.answer, c.status);
        const map::TileLocation key(10, 500, y++);
        const int before = proxy_->tileRequests();
        ASSERT_TRUE(frameUntil([&] {
            provider_->acquireTile(this, key, 0, false, false);
            return proxy_->tileRequests() > before && provider_->tilesInFlight() == 0 &&
                   provider_->status().httpStatus == c.status;
        }));
        // Past any hold a refusal for now asks for.
        clock_.advanceMs(10 * 60 * 1000);
        if (c.clearedFlag != 0) {
            EXPECT_EQ(provider_->status().flags & c.clearedFlag, 0u);
        }
        EXPECT_EQ(provider_->acquireTile(this, key, 0, true, true), nullptr);
        // Once the proxy answers again, the same tile arrives.
        proxy_->setTileAnswer(mapproxy::TileAnswer::Picture);
        ASSERT_TRUE(fetch(key));
        // The answer's status is posted after its tile is handed over: it may take another frame.
        EXPECT_TRUE(frameUntil([&] {
            return (provider_->status().flags & map::kMapGoodTileAnswerFlags) == map::kMapGoodTileAnswerFlags;
        }));
    }
}

TEST_F(TileDataProviderTest, ASlowProxyKeepsAtMostSixteenTilesInFlight) {
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    proxy_->setDelayMs(1500);
    for (std::uint32_t x = 0; x < 20; ++x) {
        provider_->acquireTile(this, map::TileLocation(8, x, 3), 0, false, false);
    }
    frame();
    EXPECT_EQ(provider_->tilesInFlight(), 16);
    EXPECT_EQ(provider_->queuedRequests(), 4);
    frame();
    EXPECT_EQ(provider_->queuedRequests(), 4);
    proxy_->setDelayMs(0);
    ASSERT_TRUE(frameUntil([&] { return listener_.uploaded.size() == 20; }))
        << listener_.uploaded.size() << " tiles uploaded";
}

TEST_F(TileDataProviderTest, TheContingentIsReportedOncePerDay) {
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    // The reachability answer starts the first day.
    ASSERT_TRUE(frameUntil([&] { return provider_->contingent().dayStart != 0; }));
    EXPECT_EQ(proxy_->reachabilityRequests(), 1);
    EXPECT_NE(provider_->status().flags & map::kMapContingentReportArmed, 0u);
    std::uint32_t x = 0;
    for (; x < 5; ++x) {
        ASSERT_TRUE(fetch(map::TileLocation(14, x, 9)));
    }
    EXPECT_EQ(provider_->contingent().count, 5);
    ASSERT_TRUE(testing_support::waitUntil([&] { return proxy_->contingentReports() == 1; }));
    // The next day begins when the timer fires: counting starts again and the report is armed again.
    clock_.advanceMs(map::kMapContingentDayMs + 1);
    timed_->clockAdvanced();
    ASSERT_TRUE(frameUntil([&] { return provider_->contingent().count == 0; }));
    EXPECT_NE(provider_->status().flags & map::kMapContingentReportArmed, 0u);
    for (; x < 9; ++x) {
        ASSERT_TRUE(fetch(map::TileLocation(14, x, 9)));
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return proxy_->contingentReports() == 2; }));
    EXPECT_EQ(proxy_->contingentReports(), 2);
}

TEST_F(TileDataProviderTest, AnUnknownLimitSendsNoContingentReport) {
    std::string json = proxy_->defaultInfoJson();
    json.replace(json.find("\"maxNumTilesPerDayAndUser\": 3"), 29, "\"maxNumTilesPerDayAndUser\": 0");
    proxy_->setInfoJson(json);
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    for (std::uint32_t x = 0; x < 3; ++x) {
        ASSERT_TRUE(fetch(map::TileLocation(14, x, 9)));
    }
    EXPECT_EQ(provider_->contingent().limit, 0);
    EXPECT_EQ(proxy_->contingentReports(), 0);
}

TEST_F(TileDataProviderTest, TheAttributionIsTakenOverOnlyWhenComplete) {
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    map::MapAttribution attribution = provider_->attribution();
    // UTF-8 text arrives as the characters it names.
    const std::u16string expected = u"\u00A9 Kartenwerk M\u00FCnchen";
    char16_t text[65];
    std::memcpy(text, reinterpret_cast<const char*>(&attribution.record), sizeof text);
    EXPECT_EQ(std::u16string(text, expected.size()), expected);
    EXPECT_EQ(attribution.record.provider, 7);
    EXPECT_EQ(attribution.record.foregroundColor, 0xFFFFFFC8u);
    EXPECT_EQ(attribution.record.numSizes, 1u);
    EXPECT_EQ(attribution.logos[0].key, 0u | (24u << 16));
    EXPECT_GT(attribution.logos[0].sizeInBytes, 0u);
    destroyProvider();

    // Without "link" the tile age and the limit are taken, the attribution is not.
    std::string json = proxy_->defaultInfoJson();
    json.replace(json.find("\"link\""), 6, "\"lank\"");
    json.replace(json.find("\"provider\": 7"), 13, "\"provider\": 9");
    json.replace(json.find("\"maxNumTilesPerDayAndUser\": 3"), 29, "\"maxNumTilesPerDayAndUser\": 5");
    proxy_->setInfoJson(json);
    std::filesystem::remove(cachePath_);
    createProvider();
    ASSERT_TRUE(frameUntil([&] { return provider_->contingent().limit == 5; }));
    EXPECT_EQ(provider_->status().flags & map::kMapProviderInfoValid, 0u);
    EXPECT_EQ(provider_->attribution().record.provider, 0);
}

TEST_F(TileDataProviderTest, AReachabilityUrlOffTheProxysOriginIsNotAsked) {
    std::string json = proxy_->defaultInfoJson();
    const std::size_t at = json.find(origin_ + "/reachability");
    json.replace(at, origin_.size(), "https://127.0.0.2:1");
    proxy_->setInfoJson(json);
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    for (int i = 0; i < 20; ++i) {
        frame();
    }
    EXPECT_EQ(proxy_->reachabilityRequests(), 0);
    EXPECT_EQ(provider_->contingent().dayStart, 0);
}

TEST_F(TileDataProviderTest, TheRequestQueueHoldsEachTileOnceAndAtMost256) {
    map::TileDataProviderDesc desc = describe();
    desc.proxyBaseURL = nullptr; // no traffic at all
    createProvider(desc);
    for (std::uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(provider_->acquireTile(this, map::TileLocation(5, i % 32, i / 32), 0, false, true),
                  nullptr);
    }
    EXPECT_EQ(provider_->queuedRequests(), 256);
    provider_->acquireTile(this, map::TileLocation(6, 0, 0), 0, false, true);
    provider_->acquireTile(this, map::TileLocation(5, 0, 0), 0, false, false);
    EXPECT_EQ(provider_->queuedRequests(), 256);
    // Cache misses without network leave the queue.
    frame();
    EXPECT_EQ(provider_->queuedRequests(), 0);
    EXPECT_EQ(provider_->tilesInFlight(), 0);
}

TEST(TileViewMaths, ZoomFollowsTheCameraHeight) {
    const std::pair<float, std::uint32_t> cases[] = {
        {0.0f, 20}, {-5.0f, 20}, {250.0f, 15}, {500.0f, 10}, {2000.0f, 10}};
    for (const auto& [height, zoom] : cases) {
        EXPECT_EQ(map::tileZoomForHeight(height), zoom) << height;
    }
    double u = 0;
    double v = 0;
    map::geoToNormalizedMap(0.0, 0.0, &u, &v);
    EXPECT_DOUBLE_EQ(u, 0.5);
    EXPECT_NEAR(v, 0.5, 1e-12);
    EXPECT_NEAR(map::tileGroundWidth(0.0, 0), 40075016.686, 1e-6);
    EXPECT_NEAR(map::tileRowLatitude(0.5, 0), 0.0, 1e-12);
}

std::set<std::uint64_t> tileViewKeys(const map::TileRendererView3D& view) {
    std::set<std::uint64_t> keys;
    for (const map::TileViewEntry& entry : view.entries()) {
        keys.insert(entry.key.key());
    }
    return keys;
}

void tileViewLookNorth(map::TileRendererView3D& view, float x, float y, float height) {
    math::mat4 viewMatrix;
    math::mat4 projection;
    math::mat4LookAt(viewMatrix, {x, y, height}, {x, y + 1000.0f, height - 200.0f}, {0, 0, 1});
    math::mat4Perspective(projection, 1.0f, 1.5f, 1.0f, 100000.0f);
    view.update({x, y, height}, viewMatrix, projection);
}

TEST_F(TileDataProviderTest, AViewKeepsATenByTenWindowAroundTheCamera) {
    map::TileDataProviderDesc desc = describe();
    desc.proxyBaseURL = nullptr;
    createProvider(desc);
    {
        map::TileRendererView3D view(provider_.get());
        view.setOrigin(3.5 / 1024, 100.5 / 1024, 0);
        tileViewLookNorth(view, 0, 0, 500);
        EXPECT_EQ(view.zoom(), 10u);
        ASSERT_EQ(view.entries().size(), 100u);
        std::set<std::uint32_t> columns;
        std::set<std::uint32_t> rows;
        for (const map::TileViewEntry& entry : view.entries()) {
            columns.insert(entry.key.tileX());
            rows.insert(entry.key.tileY());
        }
        EXPECT_EQ(*columns.begin(), 0u);
        EXPECT_EQ(*columns.rbegin(), 9u);
        EXPECT_EQ(*rows.begin(), 95u);
        EXPECT_EQ(*rows.rbegin(), 104u);
    }
    map::TileRendererView3D view(provider_.get());
    view.setOrigin(100.5 / 1024, 100.5 / 1024, 0);
    tileViewLookNorth(view, 0, 0, 500);
    const std::set<std::uint64_t> before = tileViewKeys(view);
    // One tile east: 90 tiles stay, 10 are new.
    tileViewLookNorth(view, static_cast<float>(view.metresPerTile()), 0, 500);
    const std::set<std::uint64_t> after = tileViewKeys(view);
    ASSERT_EQ(after.size(), 100u);
    std::size_t kept = 0;
    for (const std::uint64_t key : after) {
        kept += before.count(key);
    }
    EXPECT_EQ(kept, 90u);
    // Quads: tile i spans [(i - g), (i + 1 - g)] tiles east of the origin.
    const map::TileViewEntry& first = view.entries().front();
    EXPECT_NEAR(first.quad.x1 - first.quad.x0, view.metresPerTile(), 1e-6);
    EXPECT_NEAR(first.quad.y0 - first.quad.y1, view.metresPerTile(), 1e-6);
}

TEST_F(TileDataProviderTest, AMissingTileDrawsTheQuarterOfItsParent) {
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    // The zoom-9 tile over the camera is resident; its zoom-10 children do not arrive.
    const map::TileLocation parent(9, 50, 50);
    ASSERT_TRUE(fetch(parent));
    proxy_->setTileAnswer(mapproxy::TileAnswer::Status, 503);
    {
        map::TileRendererView3D view(provider_.get());
        view.setOrigin(101.0 / 1024, 101.0 / 1024, 0);
        tileViewLookNorth(view, 0, 0, 500);
        frame();
        tileViewLookNorth(view, 0, 0, 500);
        int withParent = 0;
        for (const map::TileViewEntry& entry : view.entries()) {
            if (entry.key.parent() == parent) {
                ASSERT_NE(entry.parent, nullptr);
                ++withParent;
                const bool oddColumn = (entry.key.tileX() & 1) != 0;
                const bool oddRow = (entry.key.tileY() & 1) != 0;
                EXPECT_EQ(entry.parentRect.uMin, oddColumn ? 0.5f : 0.0f);
                EXPECT_EQ(entry.parentRect.vMin, oddRow ? 0.5f : 0.0f);
                EXPECT_EQ(entry.parentRect.uMax, oddColumn ? 1.0f : 0.5f);
                EXPECT_EQ(entry.parentRect.vMax, oddRow ? 1.0f : 0.5f);
            } else if (entry.tile == nullptr) {
                EXPECT_EQ(entry.parent, nullptr);
            }
        }
        EXPECT_EQ(withParent, 4);
        map::TileSlot* slot = provider_->acquireTile(this, parent, 0, true, true);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->refCount, 6); // the listener, four children and this look-up
        provider_->releaseTile(slot);
    }
    // A destroyed view gives its references back.
    map::TileSlot* slot = provider_->acquireTile(this, parent, 0, true, true);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->refCount, 2);
    provider_->releaseTile(slot);
}

TEST_F(TileDataProviderTest, ScreenPointsMeetTheGroundBelowTheHorizonOnly) {
    map::TileDataProviderDesc desc = describe();
    desc.proxyBaseURL = nullptr;
    createProvider(desc);
    map::TileRendererView3D view(provider_.get());
    view.setOrigin(0.5, 0.3, 0);
    tileViewLookNorth(view, 0, 0, 100);
    map::TileCoordinate hit{};
    EXPECT_FALSE(view.screenToTile(0.5f, 0.05f, &hit)) << "above the horizon";
    ASSERT_TRUE(view.screenToTile(0.3f, 0.9f, &hit));
    EXPECT_EQ(hit.zoom, 0u);
    const math::vec3 local = view.tileToLocal(hit);
    EXPECT_GT(local.y, 0.0f) << "in front of a camera looking north";
    float sx = 0;
    float sy = 0;
    ASSERT_TRUE(view.tileToScreen(hit, &sx, &sy));
    EXPECT_NEAR(sx, 0.3f, 1e-3);
    EXPECT_NEAR(sy, 0.9f, 1e-3);
    // Tile coordinates of another zoom are scaled to the origin's.
    const map::TileCoordinate scaled{hit.x * 4, hit.y * 4, 2};
    const math::vec3 same = view.tileToLocal(scaled);
    EXPECT_NEAR(same.x, local.x, 1e-2);
    EXPECT_NEAR(same.y, local.y, 1e-2);
}

// The texture is made when a view first asks for a tile, not with the provider.
TEST_F(TileDataProviderTest, TilesAreUploadedIntoTheLayersOfOneTextureArrayMadeAtTheFirstTile) {
    namespace fake = testing_support::fake_rhi;
    fake::reset();
    gfx::RenderSystemDesc renderDesc;
    renderDesc.backend = &fake::backend();
    renderDesc.shaderFolder = folder_.path().c_str();
    gfx::RenderSystem* renderSystem = gfx::rsCreateRenderSystem(nullptr, renderDesc);
    ASSERT_NE(renderSystem, nullptr);
    map::TileDataProviderDesc desc = describe();
    desc.useRenderSystem = true;
    createProvider(desc);
    ASSERT_TRUE(providerInfoArrived());
    gfx::rsExecute();
    EXPECT_FALSE(provider_->getTileTexture().valid());
    EXPECT_TRUE(fake::callsOf(fake::Op::CreateTexture).empty());
    ASSERT_TRUE(fetch(map::TileLocation(12, 1, 2)));
    gfx::rsExecute();
    const gfx::fake::FakeTexture* texture = nullptr;
    for (const fake::Call& call : fake::callsOf(fake::Op::CreateTexture)) {
        texture = static_cast<const gfx::fake::FakeTexture*>(call.object);
    }
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->desc.type, gfx::ERHITextureType::Texture2DArray);
    EXPECT_EQ(texture->desc.layerCount, 32u);
    EXPECT_EQ(texture->desc.width, kTileProviderTestTileSize);
    // The placeholder and the tile, each a whole layer.
    const std::vector<fake::Call> updates = fake::callsOf(fake::Op::TextureUpdate);
    ASSERT_EQ(updates.size(), 2u);
    for (const fake::Call& update : updates) {
        EXPECT_EQ(update.a[2], kTileProviderTestTileSize);
        EXPECT_EQ(update.a[3], kTileProviderTestTileSize);
        EXPECT_EQ(update.a[5], kTileProviderTestTileSize * 4);
    }
    destroyProvider();
    gfx::rsExecute();
    gfx::rsDestroyRenderSystem(renderSystem);
    EXPECT_EQ(fake::state().liveObjects, 0);
}

TEST_F(TileDataProviderTest, AProxyAuthenticationAnswerAsksForTheProviderInformationAgain) {
    createProvider();
    ASSERT_TRUE(providerInfoArrived());
    EXPECT_EQ(proxy_->infoRequests(), 1);
    proxy_->setTileAnswer(mapproxy::TileAnswer::Status, 407);
    const map::TileLocation key(11, 7, 7);
    ASSERT_TRUE(frameUntil([&] {
        provider_->acquireTile(this, key, 0, false, false);
        return proxy_->infoRequests() == 2;
    }));
    proxy_->setTileAnswer(mapproxy::TileAnswer::Picture);
    ASSERT_TRUE(fetch(key));
    EXPECT_TRUE(providerInfoArrived());
}

TEST_F(TileDataProviderTest, AProxyCertificateForAnotherHostIsRefused) {
    testing_support::CertProfile otherHost;
    otherHost.commonName = "other.example";
    otherHost.dnsNames = {"other.example"};
    otherHost.serial = 3;
    const testing_support::TestCertificate certificate = testing_support::makeIssued(otherHost, authority_);
    testing_support::LocalHttpServer server(certificate);
    proxy_->install(server.routes());
    server.start();
    const std::string origin = server.url("https");
    map::TileDataProviderDesc desc = describe();
    desc.proxyBaseURL = origin.c_str();
    createProvider(desc);
    ASSERT_TRUE(frameUntil([&] { return (provider_->status().flags & map::kMapCertificateOk) == 0; }));
    EXPECT_EQ(proxy_->infoRequests(), 0);
    EXPECT_EQ(provider_->status().flags & map::kMapProviderInfoValid, 0u);
    destroyProvider();
}

// The proxy is a web service: a certificate of a public web root (the system's roots here) for its host is
// accepted like one of the program's own authorities.
TEST_F(TileDataProviderTest, AProxyCertificateOfAWebRootForItsHostIsAccepted) {
    const testing_support::TestCertificate webRoot =
        testing_support::makeSelfSigned(authorityFields("public web root"));
    testing_support::writePemFile(folder_ / "roots.pem", {&webRoot});
    testing_support::CertProfile host;
    host.commonName = "maps";
    host.ipAddresses = {"127.0.0.1"};
    host.serial = 4;
    const testing_support::TestCertificate certificate = testing_support::makeIssued(host, webRoot);
    testing_support::LocalHttpServer server(certificate);
    proxy_->install(server.routes());
    server.start();
    const std::string origin = server.url("https");
    proxy_->setOrigin(origin);
    map::TileDataProviderDesc desc = describe();
    desc.proxyBaseURL = origin.c_str();
    createProvider(desc);
    ASSERT_TRUE(frameUntil([&] { return providerInfoArrived(); }));
    EXPECT_NE(provider_->status().flags & map::kMapCertificateOk, 0u);
    destroyProvider();
}

} // namespace
