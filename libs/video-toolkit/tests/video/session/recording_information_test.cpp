// The recording information provider against a scripted protocol client: slice paging in both directions,
// alarm intervals from the device's state changes, seeks far from the loaded data, the file being recorded
// now, the screen-side adapter's filtering and reports, and the saved state.
#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "support/fake_voq_client.h"
#include "support/task_pump.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "utils/four_cc.h"
#include "video/session/recording_information_provider.h"
#include "video/session/voq_recording_information_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace video {
namespace {

using testing_support::FakeVoqClient;
using Provider = RecordingInformationProvider;

constexpr uint32_t kAfter = 0xFFFFFFFF;

struct SliceReport {
    uint32_t kind = 0;
    uint32_t value = 0;
    std::vector<RecordingSlice> slices;
};

// A provider on a scripted client; `tick` runs one update 300 ms after the last.
struct ProviderRig {
    ProviderRig() { provider.setSliceCallback(onSlices, this); }
    ~ProviderRig() { provider.detach(); }

    void start(uint32_t flags, uint32_t windowStart = 0, uint32_t windowEnd = kAfter) {
        provider.attach(0, &client, flags);
        provider.setWindow(windowStart, windowEnd);
        provider.activate(flags);
    }
    void tick() {
        now += sys::millisecondsToTicks(300);
        provider.update(now);
    }
    // Runs one update and answers the request it sent with slices {start, end, flags, fileId}.
    void pageOfSlices(const std::vector<RecordingSlice>& page) {
        tick();
        ASSERT_EQ(client.open().size(), 1u);
        ASSERT_EQ(client.open()[0].code, Provider::kPartitionFileInfo);
        std::vector<uint32_t> words;
        for (const RecordingSlice& s : page) {
            words.insert(words.end(), {s.start, s.end, s.flags, s.fileId});
        }
        client.answer(words);
    }
    // One backward page, one forward page and the end of both scans (the forward scan is asked once more
    // after the backward one ended): the provider then registers for the file being recorded (live file 2
    // ending at 300000).
    void reachLive() {
        pageOfSlices({{100000, 200000, 0, 1}});
        pageOfSlices({{200000, 300000, 0, 2}});
        pageOfSlices({});
        pageOfSlices({});
        pageOfSlices({});
        client.clearSent();
        tick();
        ASSERT_EQ(client.sent().size(), 1u);
        EXPECT_EQ(client.sent()[0].words(), (std::vector<uint32_t>{kAfter, 0, 0, 0})) << "live registration";
    }

    static void onSlices(void* context, const RecordingSlice* slices, uint32_t count,
                         RecordingSliceInfo& info) {
        auto* self = static_cast<ProviderRig*>(context);
        self->reports.push_back({info.kind, info.value, std::vector<RecordingSlice>(slices, slices + count)});
        if (self->wantEvents) {
            info.eventCallback = onEvents;
        }
    }
    static bool onEvents(void* context, const RecordingEvent* events, uint32_t count, uint32_t kind,
                         uint32_t) {
        auto* self = static_cast<ProviderRig*>(context);
        self->events.insert(self->events.end(), events, events + count);
        self->eventKinds.push_back(kind);
        return true;
    }

    FakeVoqClient client;
    Provider provider{utils::defaultHeap()};
    uint64_t now = sys::millisecondsToTicks(1000);
    bool wantEvents = true;
    std::vector<SliceReport> reports;
    std::vector<RecordingEvent> events;
    std::vector<uint32_t> eventKinds;
};

bool sameEvent(const RecordingEvent& a, const RecordingEvent& b) {
    return a.start == b.start && a.end == b.end && a.type == b.type && a.extra1 == b.extra1 &&
           a.extra2 == b.extra2;
}

TEST(RecordingInformationProvider, AlarmIntervalsFromStateChanges) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<uint32_t> entries; // newest first; {time, state} or {extra1, time, extra2 << 16, state}
        std::vector<uint32_t> request;
        std::vector<RecordingEvent> expected;
    };
    const Case cases[] = {
        {"an alarm between idle entries", 0, {100, 0, 90, 1, 80, 1, 70, 0}, {1000}, {{80, 100, 1, 0, 0}}},
        {"an alarm still on in the newest entry", 0, {100, 1, 90, 1, 80, 0}, {1000}, {}},
        {"two types, newest end first",
         0,
         {200, 0, 150, 2, 120, 3, 100, 0},
         {1000},
         {{120, 200, 2, 0, 0}, {120, 150, 1, 0, 0}}},
        {"extended entries carry extras",
         kRecordingExtendedEvents,
         {9, 100, 0x00070000, 0, 8, 90, 0x00060000, 1, 0, 50, 0, 0},
         {1000, 0xEEEEEEEE},
         {{90, 100, 1, 8, 6}}},
        {"bounded requests carry the range start",
         kRecordingExtendedEvents | kRecordingEventBounds,
         {0, 100, 0, 0, 0, 60, 0, 8, 0, 40, 0, 0},
         {1000, 0xEEEEEEEE, 10},
         {{60, 100, 8, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProviderRig rig;
        rig.start(c.flags, 0, 1000);
        rig.pageOfSlices({{10, 1000, 0, 1}});
        ASSERT_EQ(rig.reports.size(), 1u);
        EXPECT_EQ(rig.reports[0].kind, RSK_FirstPage);
        rig.tick();
        ASSERT_EQ(rig.client.open().size(), 1u);
        EXPECT_EQ(rig.client.open()[0].code, Provider::kReplayEventInfo);
        EXPECT_EQ(rig.client.open()[0].words(), c.request);
        EXPECT_GE(rig.client.open()[0].timeout, Provider::kEventTimeoutMs);
        rig.client.answer(c.entries);
        ASSERT_EQ(rig.events.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_TRUE(sameEvent(rig.events[i], c.expected[i]))
                << i << ": " << rig.events[i].start << "-" << rig.events[i].end << " type "
                << rig.events[i].type;
        }
    }
}

// Every event answer goes into the event trace as "Recordin Alarm Req" with its status, the entries that
// made no event and the events; slice answers do not.
TEST(RecordingInformationProvider, EventAnswersAreTraced) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kv-rips-trace-" + std::to_string(getpid()) + ".json");
    ASSERT_TRUE(sys::openEventTrace(path.c_str()));
    {
        ProviderRig rig;
        rig.start(0, 0, 1000);
        rig.pageOfSlices({{10, 1000, 0, 1}});
        rig.tick();
        // Four entries make one alarm; the two idle entries around it make none.
        ASSERT_TRUE(rig.client.answer({100, 0, 90, 1, 80, 1, 70, 0}));
        ASSERT_EQ(rig.events.size(), 1u);
    }
    sys::closeEventTrace();
    std::ifstream in(path);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    EXPECT_EQ(trace.front(), '[');
    EXPECT_EQ(trace.back(), ']');
    EXPECT_NE(trace.find(R"("name":"Recordin Alarm Req")"), std::string::npos) << trace;
    EXPECT_NE(trace.find(R"("args":{"text":"EventInfo(0) drop 2 of 1"}})"), std::string::npos) << trace;
    size_t events = 0;
    for (size_t at = trace.find("Recordin Alarm Req"); at != std::string::npos;
         at = trace.find("Recordin Alarm Req", at + 1)) {
        ++events;
    }
    EXPECT_EQ(events, 1u) << "only event answers are traced";
}

TEST(RecordingInformationProvider, PagesBackwardThenForwardAndStopsAtTheGrowingLiveFile) {
    for (uint32_t flags : {0u, kRecordingExtendedEvents | kRecordingEventBounds}) {
        SCOPED_TRACE(flags);
        ProviderRig rig;
        rig.start(flags);
        rig.tick();
        EXPECT_EQ(rig.client.open()[0].words(), (std::vector<uint32_t>{kAfter, 0, 32, 0})) << "newest first";
        rig.client.answer({1000, 2000, 0, 5});
        rig.pageOfSlices({{1500, 2500, 0, 5}});
        EXPECT_EQ(rig.client.sent().back().words(), (std::vector<uint32_t>{2001, kAfter, 32, 0}))
            << "the forward scan starts where the first page ended";
        const Provider::SavedState s = rig.provider.snapshot();
        // Without the bounds bit, one short slice of the live file is that file still being recorded.
        EXPECT_EQ(s.forward.state, flags == 0 ? Provider::SS_Exhausted : Provider::SS_EventsDue);
        EXPECT_EQ(s.forward.slicesDelivered, flags == 0 ? 0u : 1u);
        EXPECT_EQ(rig.reports.back().kind, RSK_LaterPage);
    }
}

TEST(RecordingInformationProvider, FailuresAndPageLimits) {
    ProviderRig rig;
    rig.start(0);
    rig.tick();
    rig.client.answer({}, 0x10); // an error answer: asked again on a later update
    EXPECT_EQ(rig.reports.size(), 0u);
    rig.tick();
    ASSERT_EQ(rig.client.open().size(), 1u);
    std::vector<uint32_t> words;
    for (uint32_t i = 40; i > 0; --i) {
        words.insert(words.end(), {i * 100, i * 100 + 50, 0, i});
    }
    rig.client.answer(words);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].slices.size(), 32u) << "at most 32 slices a page";
    EXPECT_EQ(rig.reports[0].slices.front().start, 900u) << "the backward page is kept oldest first";
    rig.client.refuseSends = true;
    rig.tick();
    rig.client.refuseSends = false;
    rig.tick();
    EXPECT_EQ(rig.client.open().size(), 1u) << "a request that could not be sent does not block the scan";
}

TEST(RecordingInformationProvider, SeeksFarFromTheLoadedDataRestartBothScans) {
    struct Case {
        const char* what;
        int64_t fromLoaded; // seconds before the earliest start (negative) or after the forward end
        bool restarts;
    };
    const Case cases[] = {
        {"2 hours before", -7200, true},
        {"30 minutes before", -1800, false},
        {"20 minutes after", 1200, false},
        {"2 hours after", 7200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProviderRig rig;
        rig.wantEvents = false;
        rig.start(0);
        if (c.fromLoaded < 0) {
            // The backward scan has a page and is not exhausted.
            rig.pageOfSlices({{100000, 200000, 0, 1}});
        } else {
            rig.reachLive();
            // The live file is announced anew, recorded up to 320000 (flag 0x80: only its range changes).
            rig.client.message(Provider::kReloadMessage, {});
            rig.pageOfSlices({});
            rig.tick();
            rig.client.message(Provider::kFileInfoMessage, {300000, 320000, 0x80, 3});
            ASSERT_EQ(rig.reports.back().kind, RSK_LiveChanged);
        }
        const uint32_t seek = uint32_t(c.fromLoaded < 0 ? 100000 + c.fromLoaded : 300000 + c.fromLoaded);
        rig.provider.setSeekTime(seek);
        rig.client.clearSent();
        rig.tick();
        const Provider::SavedState s = rig.provider.snapshot();
        EXPECT_EQ(s.backward.minStart == seek && s.forward.maxEnd == seek, c.restarts);
        if (c.restarts) {
            EXPECT_TRUE(rig.client.sent().empty()) << "a restart sends nothing in its update";
        }
    }
}

TEST(RecordingInformationProvider, TheFileBeingRecordedIsReportedAsItGrows) {
    ProviderRig rig;
    rig.start(0);
    rig.wantEvents = false;
    rig.reachLive();
    rig.reports.clear();
    // The same file, 31 s longer and inside the window: the new chunk.
    rig.client.message(Provider::kFileInfoMessage, {299000, 300031, 0, 2});
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].kind, RSK_LiveAddition);
    EXPECT_EQ(rig.reports[0].slices[0].start, 300000u);
    EXPECT_EQ(rig.reports[0].slices[0].end, 300031u);
    // 20 s more is not yet a chunk: only the range changes.
    rig.client.message(Provider::kFileInfoMessage, {299000, 300051, 0, 2});
    EXPECT_EQ(rig.reports.back().kind, RSK_LiveChanged);
    // A newer file: the previous live file as one addition.
    rig.client.message(Provider::kFileInfoMessage, {300100, 300200, 0, 3});
    EXPECT_EQ(rig.reports.back().kind, RSK_LiveAddition);
    EXPECT_EQ(rig.reports.back().slices[0].start, 300031u);
    EXPECT_EQ(rig.reports.back().slices[0].end, 300031u);
    EXPECT_EQ(rig.provider.snapshot().liveFileId, 3u);
    // Messages of another protocol session are not ours.
    const size_t before = rig.reports.size();
    rig.client.message(Provider::kFileInfoMessage, {300100, 300900, 0, 4}, 99);
    EXPECT_EQ(rig.reports.size(), before);
}

TEST(RecordingInformationProvider, LiveAlarmsOpenAndCloseWithTheFileMessages) {
    ProviderRig rig;
    rig.wantEvents = false;
    rig.start(0);
    rig.reachLive();
    rig.wantEvents = true;
    rig.client.message(Provider::kFileInfoMessage, {299000, 300010, 0x8 | 0x80, 2});
    rig.client.message(Provider::kFileInfoMessage, {299000, 300020, 0x4 | 0x80, 2});
    ASSERT_EQ(rig.eventKinds.size(), 1u);
    EXPECT_EQ(rig.eventKinds[0], kRecordingEventsLive);
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_TRUE(sameEvent(rig.events[0], {300010, 300020, 1, 0, 0}));
}

TEST(RecordingInformationProvider, SavedStateComesBackIntoAnotherProvider) {
    ProviderRig rig;
    rig.start(kRecordingExtendedEvents, 0, 200000);
    rig.pageOfSlices({{100000, 200000, 0, 1}});
    const Provider::SavedState before = rig.provider.snapshot();
    ASSERT_EQ(before.backward.state, Provider::SS_EventsDue);

    io::DynamicBufferRWStream stream(utils::defaultHeap(), 8192, 8192, 8);
    io::TaggedArchiver archiver(&stream);
    ASSERT_TRUE(rig.provider.save(archiver));
    EXPECT_FALSE(rig.provider.isActive()) << "saving stops the provider";
    const uint64_t size = stream.tell();
    EXPECT_EQ(size, io::kArchiveHeaderSize + 6352u);

    ProviderRig other;
    other.provider.attach(0, &other.client, 0);
    {
        io::BufferRWStream view(const_cast<uint8_t*>(stream.data()), size);
        io::TaggedUnarchiver unarchiver(&view);
        ASSERT_TRUE(other.provider.load(unarchiver, ProviderRig::onEvents));
    }
    const Provider::SavedState after = other.provider.snapshot();
    EXPECT_TRUE(other.provider.isActive());
    EXPECT_EQ(after.flags, kRecordingExtendedEvents);
    EXPECT_EQ(after.backward.minStart, before.backward.minStart);
    EXPECT_EQ(after.forward.maxEnd, before.forward.maxEnd);
    EXPECT_EQ(after.backward.state, Provider::SS_EventsDue);
    EXPECT_EQ(after.liveFileId, before.liveFileId);
    EXPECT_EQ(after.backward.owner, &other.provider);
    EXPECT_TRUE(after.backward.eventCallback == &ProviderRig::onEvents);

    // A record of another size, or with counts its arrays cannot hold, changes nothing.
    Provider::SavedState damaged = before;
    damaged.backward.pendingEvents = 200;
    for (uint32_t recordSize : {6351u, 6352u}) {
        io::DynamicBufferRWStream bad(utils::defaultHeap(), 8192, 8192, 8);
        io::TaggedArchiver badArchiver(&bad);
        ASSERT_TRUE(badArchiver.writeData(utils::fourCC("rips"), &damaged, recordSize, io::kArchiveRaw));
        io::BufferRWStream view(const_cast<uint8_t*>(bad.data()), bad.tell());
        io::TaggedUnarchiver unarchiver(&view);
        EXPECT_FALSE(other.provider.load(unarchiver, ProviderRig::onEvents)) << recordSize;
    }
    EXPECT_EQ(other.provider.snapshot().backward.pendingEvents, after.backward.pendingEvents);
}

// The screen side: records on the main thread, what is filtered, and a screen that stops the provider.
struct AdapterRig {
    AdapterRig() {
        adapter.onSessionAttached(StreamDescriptor{}, nullptr);
        adapter.onConnectionStateChanged({nullptr, nullptr, 1}, CS_Connected);
        adapter.setCallbacks(onReport, onRange, this);
        adapter.setWindow(0, 3000);
    }
    ~AdapterRig() { adapter.onSessionDetached(); }

    void tick() {
        now += sys::millisecondsToTicks(300);
        adapter.update(now);
    }
    void drain() { queue.get()->execute(-1); }
    // Answers every request with an empty page until the forward scan asks for slices.
    bool untilForwardSlices() {
        for (int i = 0; i < 20; ++i) {
            tick();
            if (client.open().empty()) {
                continue;
            }
            const FakeVoqClient::Request& r = client.open()[0];
            if (r.code == Provider::kPartitionFileInfo && r.words().size() > 1 && r.words()[1] == kAfter) {
                return true;
            }
            client.answer({});
        }
        return false;
    }

    static bool onReport(void* user, IVideoEventInfoProvider*, const ReplayInfoRecord* records,
                         uint32_t count, uint32_t value) {
        auto* self = static_cast<AdapterRig*>(user);
        self->reports.push_back({value, std::vector<ReplayInfoRecord>(records, records + count)});
        return self->accept;
    }
    static void onRange(void* user, IVideoEventInfoProvider*, const ReplayInfoRecord& record) {
        static_cast<AdapterRig*>(user)->ranges.push_back(record);
    }

    struct Report {
        uint32_t value = 0;
        std::vector<ReplayInfoRecord> records;
    };

    testing_support::TestQueue queue;
    FakeVoqClient client;
    VoqRecordingInformationProvider adapter{utils::defaultHeap(), queue.get(), &client, nullptr};
    uint64_t now = sys::millisecondsToTicks(1000);
    bool accept = true;
    std::vector<Report> reports;
    std::vector<ReplayInfoRecord> ranges;
};

TEST(VoqRecordingInformationProvider, FiltersSlicesAndReportsOnTheMainThread) {
    AdapterRig rig;
    rig.tick();
    // A first page whose slices are all hidden is still reported, without records.
    rig.client.answer({1000, 2000, 0x80, 1, 2000, 3000, 0x80, 2});
    EXPECT_TRUE(rig.reports.empty()) << "reports wait for the main thread";
    rig.drain();
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_TRUE(rig.reports[0].records.empty());
    // The backward events of that page: an alarm {1500, 1800} becomes an event record.
    rig.tick();
    ASSERT_EQ(rig.client.open()[0].code, Provider::kReplayEventInfo);
    rig.client.answer({1800, 0, 1500, 4, 1400, 0});
    rig.drain();
    ASSERT_EQ(rig.reports.size(), 2u);
    ASSERT_EQ(rig.reports[1].records.size(), 1u);
    EXPECT_EQ(rig.reports[1].records[0].flags, 4u << 12);
    EXPECT_EQ(rig.reports[1].records[0].start, 1500u);
    // Forward pages: one whose slices are all hidden is not reported; a shown slice keeps its flags
    // without bits 8-15 and is not marked first.
    rig.adapter.setWindow(0, kAfter);
    ASSERT_TRUE(rig.untilForwardSlices());
    rig.client.answer({3000, 4000, 0x80, 3});
    rig.drain();
    EXPECT_EQ(rig.reports.size(), 2u);
    ASSERT_TRUE(rig.untilForwardSlices());
    rig.client.answer({4000, 5000, 0xFF24, 4});
    rig.drain();
    ASSERT_EQ(rig.reports.size(), 3u);
    ASSERT_EQ(rig.reports[2].records.size(), 1u);
    EXPECT_EQ(rig.reports[2].records[0].flags, 0x24u);
}

TEST(VoqRecordingInformationProvider, AScreenThatRefusesAReportStopsTheProviderUntilReactivated) {
    AdapterRig rig;
    rig.accept = false;
    rig.tick();
    rig.client.answer({1000, 2000, 0, 1});
    rig.drain();
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_FALSE(static_cast<Provider*>(rig.adapter.provider())->isActive());
    rig.tick();
    EXPECT_TRUE(rig.client.open().empty());
    rig.accept = true;
    rig.adapter.reactivate();
    rig.tick();
    ASSERT_EQ(rig.client.open().size(), 1u) << "resumes where it stopped";
    EXPECT_EQ(rig.client.open()[0].code, Provider::kReplayEventInfo);
}

} // namespace
} // namespace video
