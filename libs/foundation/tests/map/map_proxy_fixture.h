#pragma once

#include "map/tile_data_provider.h"

#include "mapproxy/map_proxy.h"
#include "support/fixed_space_io_manager.h"
#include "support/http_test_env.h"
#include "support/local_http_server.h"
#include "support/wait.h"
#include "sys/clock.h"
#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace map_test {

constexpr std::uint32_t kTileProviderTestTileSize = 64;

struct TileProviderTestClock {
    std::atomic<std::uint64_t> ticks{sys::millisecondsToTicks(1000000)};
    static std::uint64_t now(void* context) {
        return static_cast<TileProviderTestClock*>(context)->ticks.load();
    }
    void advanceMs(std::uint64_t ms) { ticks += sys::millisecondsToTicks(ms); }
};

// Records every uploaded tile and keeps a reference to it, as a view would.
struct TileProviderTestListener {
    std::vector<std::uint64_t> uploaded;
    std::vector<map::TileSlot*> held;
    bool hold = true;
    static void onTile(void* user, map::TileSlot* slot, int) {
        auto* self = static_cast<TileProviderTestListener*>(user);
        self->uploaded.push_back(slot->key);
        if (self->hold) {
            ++slot->refCount;
            self->held.push_back(slot);
        }
    }
};

// A tile data provider against the fake map tile proxy over HTTPS on loopback, with an injected clock and
// its own main queue; a frame runs that queue and the provider's update.
class MapProxyTest : public testing_support::HttpClientEnvironment {
protected:
    void SetUp() override {
        HttpClientEnvironment::SetUp();
        authority_ = testing_support::makeSelfSigned(authorityFields("map proxy authority"));
        testing_support::CertProfile leaf;
        leaf.commonName = "map proxy";
        leaf.ipAddresses = {"127.0.0.1"};
        leaf.serial = 2;
        leaf_ = testing_support::makeIssued(leaf, authority_);
        const std::vector<std::uint8_t> der = authority_.der();
        ASSERT_EQ(store_->addCertificate(der.data(), static_cast<std::uint32_t>(der.size()),
                                         sys::kCertEncodingDer, 0, sys::kCertAddBuiltIn),
                  sys::kCertAdded);
        mapproxy::MapProxySettings settings;
        settings.tileSize = kTileProviderTestTileSize;
        settings.maxNumTilesPerDayAndUser = maxTilesPerDay_;
        proxy_ = std::make_unique<mapproxy::MapProxy>(settings);
        server_ = std::make_unique<testing_support::LocalHttpServer>(leaf_);
        proxy_->install(server_->routes());
        server_->start();
        origin_ = server_->url("https");
        proxy_->setOrigin(origin_);
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
        timed_ = sys::createTaskQueueTimed(nullptr, {&TileProviderTestClock::now, &clock_});
    }

    void TearDown() override {
        destroyProvider();
        sys::destroyTaskQueueTimed(timed_);
        sys::destroyTaskQueueManaged(queue_);
        server_.reset();
        HttpClientEnvironment::TearDown();
    }

    map::TileDataProviderDesc describe() {
        map::TileDataProviderDesc desc;
        desc.locale = "de-de";
        desc.cachePath = cachePath_.c_str();
        desc.maxCacheTiles = 16;
        desc.maxCacheTileBytes = 65536;
        desc.maxLogos = 10;
        desc.maxLogoBytes = 4096;
        desc.numTileSlots = 32;
        desc.tileSize = kTileProviderTestTileSize;
        desc.ioManager = &io_;
        desc.timedQueue = timed_;
        desc.mainQueue = queue_;
        desc.proxyBaseURL = origin_.c_str();
        desc.clientId = "kelvara-devtest";
        desc.useRenderSystem = false;
        desc.clock = {&TileProviderTestClock::now, &clock_};
        desc.unixSeconds = [](void*) -> std::uint32_t { return 1700000000; };
        return desc;
    }

    void createProvider(const map::TileDataProviderDesc& desc) {
        provider_ = std::make_unique<map::TileDataProvider>(nullptr, desc);
        ASSERT_TRUE(provider_->subscribeTileData(&TileProviderTestListener::onTile, &listener_));
    }
    void createProvider() { createProvider(describe()); }

    void destroyProvider() {
        if (!provider_) {
            return;
        }
        for (map::TileSlot* slot : listener_.held) {
            provider_->releaseTile(slot);
        }
        listener_.held.clear();
        provider_->unsubscribeTileData(&TileProviderTestListener::onTile, &listener_);
        provider_.reset();
    }

    // One frame of the main thread.
    void frame() {
        sys::executeTaskQueue(queue_, -1);
        provider_->update();
    }
    bool frameUntil(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return testing_support::waitUntil(
            [&] {
                frame();
                return condition();
            },
            timeout);
    }
    bool providerInfoArrived() {
        return frameUntil([&] { return (provider_->status().flags & map::kMapProviderInfoValid) != 0; });
    }
    bool fetch(map::TileLocation key) {
        const std::size_t before = listener_.uploaded.size();
        return frameUntil([&] {
            if (listener_.uploaded.size() > before) {
                return true;
            }
            provider_->acquireTile(this, key, 0, false, false);
            return false;
        });
    }

    // The proxy's daily contingent per user; fixtures that fetch many tiles raise it before SetUp.
    int maxTilesPerDay_ = 3;
    testing_support::TestCertificate authority_, leaf_;
    std::unique_ptr<mapproxy::MapProxy> proxy_;
    std::unique_ptr<testing_support::LocalHttpServer> server_;
    std::string origin_;
    std::string cachePath_ = folder_ / "tiledataprovider.cache";
    testing_support::FixedSpaceIOManager io_;
    TileProviderTestClock clock_;
    sys::TaskQueueManaged* queue_ = nullptr;
    sys::TaskQueueTimed* timed_ = nullptr;
    TileProviderTestListener listener_;
    std::unique_ptr<map::TileDataProvider> provider_;
};

} // namespace map_test
