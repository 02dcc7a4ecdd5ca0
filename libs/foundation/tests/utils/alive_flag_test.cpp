// Alive flags seen from the callbacks that captured their watches.

#include "utils/alive_flag.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

TEST(AliveFlagTest, AWatchSeesItsOwnerEndEarlyOrGo) {
    EXPECT_FALSE(utils::AliveFlag::Watch().alive());

    auto owner = std::make_unique<utils::AliveFlag>();
    const utils::AliveFlag::Watch watch = owner->watch();
    EXPECT_TRUE(watch.alive());
    EXPECT_TRUE(static_cast<bool>(watch));

    owner->end();
    EXPECT_FALSE(watch.alive());

    auto second = std::make_unique<utils::AliveFlag>();
    const utils::AliveFlag::Watch secondWatch = second->watch();
    second.reset();
    EXPECT_FALSE(secondWatch.alive());
}

// The owner ends its flag first thing in its destructor: a callback fired while the members are torn
// down must not reach into them.
struct Owner {
    utils::AliveFlag alive;
    std::function<void()> onTeardown;
    ~Owner() {
        alive.end();
        if (onTeardown) {
            onTeardown();
        }
    }
};

TEST(AliveFlagTest, ACallbackDuringTheOwnersTeardownSeesItGone) {
    bool ranWhileAlive = false;
    {
        Owner owner;
        const utils::AliveFlag::Watch watch = owner.alive.watch();
        owner.onTeardown = [watch, &ranWhileAlive] { ranWhileAlive = watch.alive(); };
    }
    EXPECT_FALSE(ranWhileAlive);
}

} // namespace
