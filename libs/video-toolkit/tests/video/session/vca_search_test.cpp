// Forensic search and the analytics stream: the search controller's wire forms, and searches and analytics
// pictures end to end against the simulated camera.
#include "support/session_fixture.h"
#include "video/deencap/vca_frame.h"
#include "video/session/voq_vca_search_controller.h"
#include "video/video_frame.h"

#include <gtest/gtest.h>

#include <voqplus/stream.h>

#include <vector>

namespace video {
namespace {

using camsim::VideoCodec;
using testing_support::SessionFixture;
using testing_support::smallLine;

std::vector<uint8_t> bytesOf(const voqplus::VoqOutputStream& out) {
    return {out.data(), out.data() + out.size()};
}

TEST(VcaSearchController, SetupOrdersTheTimesAndMapsKindAndText) {
    const std::vector<uint8_t> empty = bytesOf(VoqVcaSearchController::setupPayload(100, 500, "", 1));
    const std::vector<uint8_t> expected = {0, 0, 0, 100, 0, 0, 0x01, 0xF4, 0, 0,
                                           0, 0, 0, 0,   4, 0, 0,    0,    0, 0};
    EXPECT_EQ(empty, expected);
    const std::vector<uint8_t> text = bytesOf(VoqVcaSearchController::setupPayload(1, 2, "car", 7));
    ASSERT_EQ(text.size(), 24u);
    EXPECT_EQ(text[13], 4) << "length with the terminator";
    EXPECT_EQ(text[14], 1) << "kinds other than 1 travel as 1";
    EXPECT_EQ(text.back(), 0);
}

// A result message: header, then entries as given.
std::vector<uint8_t> resultMessage(uint8_t count, uint8_t finished, uint8_t format,
                                   const std::vector<uint8_t>& entries) {
    voqplus::VoqOutputStream out;
    out.writeULong(7);
    out.writeUShort(0);
    out.writeOctet(count);
    out.writeOctet(finished);
    out.writeULong(300);
    out.writeOctet(3);
    out.writeOctet(format);
    out.writeUShort(0);
    std::vector<uint8_t> b = bytesOf(out);
    b.insert(b.end(), entries.begin(), entries.end());
    return b;
}

std::vector<uint8_t> eventEntry(uint32_t seconds, uint16_t ms, uint8_t type, uint8_t c, uint32_t durationMs) {
    voqplus::VoqOutputStream out;
    out.writeULong(seconds);
    out.writeUShort(ms);
    out.writeOctet(type);
    out.writeOctet(c);
    out.writeULong(durationMs);
    out.writeULong(42);
    out.writeULong(0x01020304);
    return bytesOf(out);
}

struct ParseCase {
    const char* name;
    std::vector<uint8_t> message;
    bool reported;
    uint32_t results;
    uint32_t flags;
    uint32_t value;
};

TEST(VcaSearchController, ResultMessagesBecomeReports) {
    std::vector<uint8_t> three;
    for (uint8_t type : {255, 2, 3}) {
        const auto e = eventEntry(1000, 250, type, type == 2 ? 0x20 : 0x03, 1500);
        three.insert(three.end(), e.begin(), e.end());
    }
    std::vector<uint8_t> truncated = eventEntry(1000, 0, 1, 1, 10);
    truncated.resize(12);
    const std::vector<uint8_t> moment = {0, 0, 0, 10, 0, 0, 0, 2, 0xAA, 0xBB};
    const ParseCase cases[] = {
        {"events, type 255 dropped", resultMessage(3, 1, 0, three), true, 2, kSearchFinished, 0},
        {"a cut entry ends the list", resultMessage(2, 0, 0, truncated), true, 0, 0, 0},
        {"moments", resultMessage(2, 0, 2, moment), true, 1, 0, 0},
        {"value 3", resultMessage(0, 0, 1, {3}), true, 0, kSearchValue, 3},
        {"value 9 refused", resultMessage(0, 0, 1, {9}), false, 0, 0, 0},
        {"unknown format", resultMessage(0, 0, 5, {}), false, 0, 0, 0},
        {"short header", {0, 0, 0, 7, 0, 0}, false, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        voqplus::VoqInputStream in(c.message.data(), c.message.size());
        ForensicSearchEventReport report;
        const bool reported = VoqVcaSearchController::parseResultMessage(in, utils::defaultHeap(), report);
        EXPECT_EQ(reported, c.reported) << c.name;
        if (reported) {
            EXPECT_EQ(report.searchId, 7u) << c.name;
            EXPECT_EQ(report.resultCount, c.results) << c.name;
            EXPECT_EQ(report.flags, c.flags) << c.name;
            EXPECT_EQ(report.value, c.value) << c.name;
            EXPECT_EQ(report.position, 300u) << c.name;
            EXPECT_EQ(report.duration, 2700u) << c.name;
        }
        if (report.results != nullptr && c.results == 2) {
            const ForensicSearchResult& r = report.results[0];
            EXPECT_EQ(r.start, 1000u * 90000 + 250 * 90);
            EXPECT_EQ(r.end, r.start + 1500 * 90);
            EXPECT_EQ(r.type, 2);
            EXPECT_EQ(r.count, 1) << "a zero count nibble counts as 1";
            EXPECT_EQ(report.results[1].count, 3);
            EXPECT_EQ(r.id, 42u);
            EXPECT_EQ(r.extra[0], 1);
        }
        if (report.results != nullptr && c.results == 1) {
            EXPECT_EQ(report.results[0].end - report.results[0].start, 90000u);
            EXPECT_EQ(report.results[0].extra[3], 0xFF);
        }
        if (report.results != nullptr) {
            utils::defaultHeap()->dealloc(report.results);
        }
    }
}

struct SearchLog {
    struct Entry {
        ForensicSearchEventReport report;
        std::vector<ForensicSearchResult> results;
    };
    std::vector<Entry> reports;
    static void callback(void* user, const ForensicSearchEventReport& report) {
        Entry e{report, {report.results, report.results + report.resultCount}};
        e.report.results = nullptr;
        static_cast<SearchLog*>(user)->reports.push_back(std::move(e));
    }
    bool finished() const { return !reports.empty() && (reports.back().report.flags & kSearchFinished) != 0; }
};

uint32_t recordingEnd() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::seconds>(now).count() - 946684800);
}

TEST(VcaSearch, QueuedSearchRunsOnceReplayConnectsAndReportsItsEvents) {
    SessionFixture f;
    Device* device = f.addCamera(92, {smallLine(VideoCodec::H264)});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    SearchLog log;
    video->setVcaSearchCallback(SearchLog::callback, &log);
    const uint32_t from = (recordingEnd() - 3600) / 60 * 60;
    video->startVcaSearch(from + 600, from, "", 1);
    EXPECT_EQ(video->getVcaSearchCount(), 1u);
    EXPECT_EQ(f.camera().requestCount(VoqVcaSearchController::kSearchSetupCode), 0) << "waits for replay";

    video->selectStream(1, StreamSelection{});
    ASSERT_TRUE(f.runUntil([&] { return log.finished(); })) << log.reports.size();
    ASSERT_GE(log.reports.size(), 2u);
    const ForensicSearchEventReport& started = log.reports[0].report;
    EXPECT_EQ(started.flags, kSearchStarted);
    EXPECT_NE(started.searchId, 0u);

    std::vector<ForensicSearchResult> found;
    float lastProgress = 0;
    for (size_t i = 1; i < log.reports.size(); ++i) {
        const auto& r = log.reports[i];
        EXPECT_EQ(r.report.searchId, started.searchId);
        EXPECT_GE(r.report.progress, lastProgress);
        EXPECT_FLOAT_EQ(r.report.progress,
                        i + 1 == log.reports.size() ? 1.0f : float(r.report.position - from) / 600.0f);
        lastProgress = r.report.progress;
        found.insert(found.end(), r.results.begin(), r.results.end());
    }
    ASSERT_EQ(found.size(), 10u) << "one event a minute; the camera's type-255 entry is dropped";
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].start, (uint64_t(from) + 30 + 60 * i) * 90000);
        EXPECT_EQ(found[i].end - found[i].start, 2u * 90000);
        EXPECT_EQ(found[i].type, 1);
    }
    EXPECT_EQ(video->getVcaSearchCount(), 0u);

    const auto writes = f.camera().writes();
    auto setup = std::find_if(writes.begin(), writes.end(), [](const camsim::WriteRecord& w) {
        return w.code == VoqVcaSearchController::kSearchSetupCode;
    });
    ASSERT_NE(setup, writes.end());
    EXPECT_EQ(setup->payload.size(), 20u) << "no text";
    EXPECT_EQ(setup->payload[14], 4) << "kind 1";
}

TEST(VcaSearch, RefusedSetupFinishesTheSearchAndCancelClearsTheRest) {
    SessionFixture f;
    Device* device = f.addCamera(93, {smallLine(VideoCodec::H264)});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    SearchLog log;
    video->setVcaSearchCallback(SearchLog::callback, &log);
    video->selectStream(1, StreamSelection{});
    ASSERT_TRUE(f.runUntil([&] { return f.log(video).count(VS_Connected) == 1; }));

    camsim::Fault refuse;
    refuse.kind = camsim::FaultKind::ErrorResult;
    refuse.code = VoqVcaSearchController::kSearchSetupCode;
    refuse.count = 1;
    refuse.result = 0x30;
    f.camera().injectFault(refuse);
    const uint32_t from = recordingEnd() - 3000;
    video->startVcaSearch(from, from + 120, "person", 2);
    ASSERT_TRUE(f.runUntil([&] { return log.finished(); }));
    EXPECT_EQ(log.reports.back().report.flags, kSearchFinished | kSearchValue);
    EXPECT_EQ(log.reports.back().report.value, 255u);
    EXPECT_FLOAT_EQ(log.reports.back().report.progress, 1.0f);
    EXPECT_EQ(video->getVcaSearchCount(), 0u);

    video->startVcaSearch(from, from + 3000, "", 1);
    video->cancelVcaSearch();
    EXPECT_EQ(video->getVcaSearchCount(), 0u);
    EXPECT_TRUE(
        f.runUntil([&] { return f.camera().requestCount(VoqVcaSearchController::kSearchCancelCode) == 1; }));
}

TEST(VcaFrames, AnalyticsOfTheCameraFollowThePicture) {
    SessionFixture f;
    camsim::VideoLine line = smallLine(VideoCodec::H264, 160, 120);
    line.analytics = true;
    Device* device = f.addCamera(94, {line});
    ASSERT_NE(device, nullptr);
    IVideo* video = f.connect(device);
    video->selectStream(0, StreamSelection{});
    VcaFrame analytics;
    VideoFrame frame;
    ASSERT_TRUE(f.runUntil([&] {
        return video->copyCurrentFrame(frame) && video->copyCurrentAnalytics(analytics) &&
               analytics.objectCount == 1 && analytics.rtpTimestamp == frame.rtpTimestamp;
    }));
    EXPECT_EQ(analytics.width, 160);
    EXPECT_EQ(analytics.height, 120);
    const VcaObject& box = analytics.objects[0];
    EXPECT_EQ(box.id, 1u);
    EXPECT_EQ(box.classId, 1);
    EXPECT_FLOAT_EQ(box.right - box.left, 32.0f / 160.0f);
    EXPECT_FLOAT_EQ(box.top, float(120 * 3 / 4 / 2 - 16) / 120.0f);
    EXPECT_EQ(int(box.left * 160 + 0.5f) % 4, 0) << "the box moves four pixels a picture";
    EXPECT_NE(analytics.findObjectAt(box.left + 0.01f, box.top + 0.01f), nullptr);
}

} // namespace
} // namespace video
