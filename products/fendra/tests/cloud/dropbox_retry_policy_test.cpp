#include "cloud/dropbox_retry_policy.h"
#include "cloud/dropbox_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Kind = DropboxRetryPolicy::Kind;
using Wait = DropboxRetryPolicy::Wait;

struct RetryPolicyKindCase {
    std::int32_t jobType;
    Kind kind;
};

// Every job type lands on the kind whose rule it had: a job type that slips into the wrong kind would be
// retried forever or never.
TEST(DropboxRetryPolicyTest, EachJobTypeHasItsKind) {
    const std::vector<RetryPolicyKindCase> cases = {
        {EDJ_None, Kind::NotRetried},
        {EDJ_Download, Kind::Job},
        {EDJ_Upload, Kind::Job},
        {EDJ_Delete, Kind::Job},
        {EDJ_Sync, Kind::Job},
        {EDJ_Search, Kind::Job},
        {EDJ_CreateFolder, Kind::Job},
        {EDJ_FolderMonitor, Kind::MonitorConnection},
        {EDJ_MountFolder, Kind::Job},
        {EDJ_UnshareFolder, Kind::Job},
        {EDJ_UnshareJobStatus, Kind::Job},
        {EDJ_ShareFolder, Kind::Job},
        {EDJ_AddFolderMember, Kind::NotRetried},
        {EDJ_AddFolderMember + 1, Kind::NotRetried},
        {-1, Kind::NotRetried},
    };
    for (const RetryPolicyKindCase& c : cases) {
        EXPECT_EQ(DropboxRetryPolicy::kindOf(c.jobType), c.kind) << "job type " << c.jobType;
    }
}

struct RetryPolicyRuleCase {
    Kind kind;
    std::int32_t failuresAllowed;
    Wait wait;
};

// Per kind, the failures after which another attempt still follows, checked at the edge: the last one
// allowed and the first one refused.
TEST(DropboxRetryPolicyTest, EachKindAllowsItsFailures) {
    const std::vector<RetryPolicyRuleCase> cases = {
        {Kind::Job, DropboxRetryPolicy::kUnlimited, Wait::Doubling},
        {Kind::NotRetried, 0, Wait::None},
        {Kind::MonitorConnection, 3, Wait::None},
        {Kind::UploadSession, 3, Wait::None},
    };
    for (const RetryPolicyRuleCase& c : cases) {
        const DropboxRetryPolicy::Rule rule = DropboxRetryPolicy::ruleOf(c.kind);
        EXPECT_EQ(rule.failuresAllowed, c.failuresAllowed) << static_cast<int>(c.kind);
        EXPECT_EQ(rule.wait, c.wait) << static_cast<int>(c.kind);
        // A job that is gone (its count -1) or was never counted goes no more.
        EXPECT_FALSE(DropboxRetryPolicy::allowsAnother(c.kind, -1)) << static_cast<int>(c.kind);
        EXPECT_FALSE(DropboxRetryPolicy::allowsAnother(c.kind, 0)) << static_cast<int>(c.kind);
        if (c.failuresAllowed >= 1) {
            EXPECT_TRUE(DropboxRetryPolicy::allowsAnother(c.kind, 1)) << static_cast<int>(c.kind);
            EXPECT_TRUE(DropboxRetryPolicy::allowsAnother(c.kind, c.failuresAllowed))
                << static_cast<int>(c.kind);
        } else {
            EXPECT_FALSE(DropboxRetryPolicy::allowsAnother(c.kind, 1)) << static_cast<int>(c.kind);
        }
        if (c.failuresAllowed != DropboxRetryPolicy::kUnlimited) {
            EXPECT_FALSE(DropboxRetryPolicy::allowsAnother(c.kind, c.failuresAllowed + 1))
                << static_cast<int>(c.kind);
        }
    }
}

struct RetryPolicyDelayCase {
    std::int32_t firstMs;
    std::int32_t longestMs;
    std::int32_t failures;
    std::int32_t retryAfterSeconds;
    std::uint64_t delayMs;
};

TEST(DropboxRetryPolicyTest, WaitsDoubleUpToTheLongestUnlessTheServiceNamesOne) {
    const std::vector<RetryPolicyDelayCase> cases = {
        // Doubling from the first, one step per further failure.
        {1000, 60000, 1, -1, 1000},
        {1000, 60000, 2, -1, 2000},
        {1000, 60000, 6, -1, 32000},
        // Capped at the longest, however many failures (no overflow after many).
        {1000, 60000, 7, -1, 60000},
        {1000, 60000, 1000000, -1, 60000},
        // A first delay of 0 still waits a millisecond; a longest below the first caps it at once.
        {0, 60000, 1, -1, 1},
        {0, 60000, 3, -1, 4},
        {5000, 2000, 1, -1, 2000},
        {5000, 0, 4, -1, 1},
        // The service's Retry-After takes the place of the doubling, longer or shorter, 0 included.
        {1000, 60000, 3, 120, 120000},
        {1000, 60000, 6, 0, 0},
    };
    for (const RetryPolicyDelayCase& c : cases) {
        const DropboxRetryPolicy policy(c.firstMs, c.longestMs);
        EXPECT_EQ(policy.delayMs(c.failures, c.retryAfterSeconds), c.delayMs)
            << "first " << c.firstMs << " longest " << c.longestMs << " failures " << c.failures
            << " retry-after " << c.retryAfterSeconds;
    }
}

} // namespace
