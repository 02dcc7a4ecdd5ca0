#include "utils/mt19937.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(MT19937Test, UnseededGeneratorUsesTheDefaultSeed) {
    utils::MT19937 generator;
    EXPECT_EQ(generator.next(), 3499211612u);
    EXPECT_EQ(generator.seedUsed(), 5489u);
}

TEST(MT19937Test, MatchesTheStandardSequenceAcrossRegenerations) {
    for (const std::uint32_t seed : {0u, 1u, 5489u, 0xDEADBEEFu}) {
        SCOPED_TRACE(seed);
        utils::MT19937 generator;
        generator.seed(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(generator.next(), reference()) << "output " << i;
        }
    }
}

TEST(MT19937Test, ClockSeedIsKept) {
    utils::MT19937 generator;
    generator.seedFromClock();
    std::mt19937 reference(generator.seedUsed());
    EXPECT_EQ(generator.next(), reference());
}

} // namespace
