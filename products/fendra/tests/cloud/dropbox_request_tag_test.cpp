#include "cloud/dropbox_request_tag.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(DropboxRequestTag, JobIdAndTokenNumberComeBackAsTheyWent) {
    struct Case {
        std::int64_t jobId;
        std::uint32_t tokenNumber;
        std::uint32_t tokenBack;
    };
    constexpr std::int64_t kLargest = (std::int64_t{1} << 55) - 1;
    const Case cases[] = {
        {1, 0, 0},
        {0, 1, 1},
        {-1, 255, 255},
        {kLargest, 7, 7},
        {-kLargest - 1, 200, 200},
        // Only the low byte of a token number travels.
        {42, 256, 0},
        {42, 0x1FF, 0xFF},
    };
    for (const Case& c : cases) {
        const void* userData = DropboxRequestTag::userDataOf(c.jobId, c.tokenNumber);
        EXPECT_EQ(DropboxRequestTag::jobIdOf(userData), c.jobId) << c.jobId << " " << c.tokenNumber;
        EXPECT_EQ(DropboxRequestTag::tokenNumberOf(userData), c.tokenBack) << c.jobId << " " << c.tokenNumber;
        RESTResponse response{};
        response.userData = const_cast<void*>(userData);
        EXPECT_EQ(DropboxRequestTag::jobIdOf(response), c.jobId);
    }
}

} // namespace
