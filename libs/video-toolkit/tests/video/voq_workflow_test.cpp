// The workflow engine: chains, retries, jumps and the target store without a camera, then the steps against a
// simulated camera (reachability, configuration read, a boot-state wait cancelled by destruction).

#include "cfg/voq_workflow.h"
#include "cfg/workflow_events.h"
#include "cfg/workflow_steps.h"
#include "support/device_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace cfg {
namespace {

using namespace testing_support;

struct Log {
    std::vector<VoqWorkflowEvent> events;
    std::vector<const char*> built;
    bool finished = false;
    static void callback(void* user, VoqWorkflow*, const VoqWorkflowEvent& event) {
        auto* self = static_cast<Log*>(user);
        self->events.push_back(event);
        self->finished = self->finished || event.type == WorkflowFinished;
    }
    std::vector<int32_t> types() const {
        std::vector<int32_t> out;
        for (const auto& e : events) {
            out.push_back(e.type);
        }
        return out;
    }
    bool has(int32_t type) const { return count(type) > 0; }
    int count(int32_t type) const {
        int n = 0;
        for (const auto& e : events) {
            n += e.type == type ? 1 : 0;
        }
        return n;
    }
};

Log* logOf(VoqWorkflowItem* item) {
    return static_cast<Log*>(item->group->workflow->userData);
}

void buildNothing(VoqWorkflowItem* item, VoqWorkflowTarget*, VoqWorkflowRequestList&) {
    logOf(item)->built.push_back(item->name);
}

void buildOne(VoqWorkflowItem* item, VoqWorkflowTarget*, VoqWorkflowRequestList& requests) {
    logOf(item)->built.push_back(item->name);
    requests.addRequest().code = 0x00BC0C30;
}

VoqWorkflowItemResult retryAlways(VoqWorkflowItem*, VoqWorkflowTarget*, const voqplus::VoqHeader&,
                                  voqplus::VoqInputStream&, int32_t) {
    VoqWorkflowItemResult r;
    r.action = Retry;
    return r;
}

VoqWorkflowItem* jumpTarget = nullptr;
VoqWorkflowItemResult jumpOnce(VoqWorkflowItem*, VoqWorkflowTarget*, const voqplus::VoqHeader&,
                               voqplus::VoqInputStream&, int32_t) {
    VoqWorkflowItemResult r;
    r.action = Jump;
    r.item = jumpTarget;
    return r;
}

int32_t seenResult = -1;
VoqWorkflowItemResult recordResult(VoqWorkflowItem*, VoqWorkflowTarget*, const voqplus::VoqHeader& header,
                                   voqplus::VoqInputStream&, int32_t) {
    seenResult = static_cast<int32_t>(header.result);
    return {};
}

class Engine : public ::testing::Test {
protected:
    VoqWorkflow* make(uint32_t targets = 1) {
        workflow_ = createVoqWorkflow(nullptr, queue_.get(), &Log::callback, &log_, "test");
        group_ = addVoqWorkflowGroup(workflow_);
        targets_ = targets;
        return workflow_;
    }
    void start() {
        std::vector<VoqWorkflowTargetDesc> descs(targets_);
        initVoqWorkflow(workflow_, descs.data(), targets_, 1024);
        dispatchVoqWorkflow(workflow_);
        ASSERT_TRUE(queue_.pumpUntil([&] { return log_.finished; }));
    }
    void TearDown() override { destroyVoqWorkflow(workflow_); }

    TestQueue queue_;
    Log log_;
    VoqWorkflow* workflow_ = nullptr;
    VoqWorkflowGroup* group_ = nullptr;
    uint32_t targets_ = 1;
};

TEST_F(Engine, WorkflowWithoutGroupFinishesAtOnce) {
    workflow_ = createVoqWorkflow(nullptr, queue_.get(), &Log::callback, &log_, "");
    EXPECT_STREQ(getVoqWorkflowName(workflow_), "unnamed");
    initVoqWorkflow(workflow_, nullptr, 0, 0);
    dispatchVoqWorkflow(workflow_);
    ASSERT_TRUE(queue_.pumpUntil([&] { return log_.finished; }));
    EXPECT_EQ(log_.types(), (std::vector<int32_t>{WorkflowFinished}));
}

TEST_F(Engine, ChainRunsWithoutClientWithResultZeroOrUnknownError) {
    make();
    VoqWorkflowItem* first = getVoqWorkflowGroupFirstItem(group_);
    initVoqWorkflowItem(first, &buildNothing, &recordResult, nullptr, nullptr, "a", 1);
    VoqWorkflowItem* second = addVoqWorkflowItemAfter(first);
    initVoqWorkflowItem(second, &buildOne, &recordResult, nullptr, nullptr, "b", 1);
    start();
    EXPECT_EQ(log_.built, (std::vector<const char*>{first->name, second->name}));
    EXPECT_EQ(seenResult, 255) << "a built request without a client answers UnknownError";
    EXPECT_EQ(log_.types(),
              (std::vector<int32_t>{ItemDispatched, TargetFinished, GroupFinished, WorkflowFinished}));
}

TEST_F(Engine, SecondRetryFailsTheItem) {
    make();
    VoqWorkflowItem* first = getVoqWorkflowGroupFirstItem(group_);
    initVoqWorkflowItem(first, &buildOne, &retryAlways, nullptr, nullptr, "r", 1);
    start();
    EXPECT_EQ(log_.built.size(), 2u) << "retry count 1: sent twice in all";
    EXPECT_EQ(log_.types(), (std::vector<int32_t>{ItemDispatched, ItemFailed, TargetFinished, GroupFinished,
                                                  WorkflowFinished}));
}

TEST_F(Engine, JumpRunsTheTargetThenTheChain) {
    make();
    VoqWorkflowItem* i = getVoqWorkflowGroupFirstItem(group_);
    VoqWorkflowItem* k = addVoqWorkflowItemAfter(i);
    VoqWorkflowItem* j = addVoqWorkflowItemAfter(k);
    k->nextItemInChain = nullptr; // J stands outside the chain I -> K
    initVoqWorkflowItem(i, &buildNothing, &jumpOnce, nullptr, nullptr, "I", 1);
    initVoqWorkflowItem(k, &buildNothing, nullptr, nullptr, nullptr, "K", 1);
    initVoqWorkflowItem(j, &buildNothing, nullptr, nullptr, nullptr, "J", 1);
    jumpTarget = j;
    start();
    ASSERT_EQ(log_.built.size(), 3u);
    EXPECT_STREQ(log_.built[0], "I");
    EXPECT_STREQ(log_.built[1], "J");
    EXPECT_STREQ(log_.built[2], "K");
}

TEST_F(Engine, GroupItemPoolIsBoundedAndTargetsShareOneGroup) {
    make(3);
    VoqWorkflowItem* item = getVoqWorkflowGroupFirstItem(group_);
    initVoqWorkflowItem(item, &buildNothing, nullptr, nullptr, nullptr, "x", 1);
    VoqWorkflowGroup* other = addVoqWorkflowGroup(workflow_);
    VoqWorkflowItem* last = getVoqWorkflowGroupFirstItem(other);
    initVoqWorkflowItem(last, &buildNothing, nullptr, nullptr, nullptr, "y", 1);
    for (uint32_t n = 1; n < kMaxGroupItems; ++n) {
        last = addVoqWorkflowItemAfter(last);
        ASSERT_NE(last, nullptr) << n;
        initVoqWorkflowItem(last, &buildNothing, nullptr, nullptr, nullptr, "y", 1);
    }
    VoqWorkflowItem spare;
    spare.group = other;
    EXPECT_EQ(addVoqWorkflowItemAfter(&spare), nullptr) << "a 129th item yields none";
    start();
    EXPECT_EQ(log_.built.size(), 3u + 3u * kMaxGroupItems);
    int groups = 0;
    for (const auto& e : log_.events) {
        groups += e.type == GroupFinished ? 1 : 0;
    }
    EXPECT_EQ(groups, 2);
}

TEST(WorkflowStore, PutsReadsAndRefuses) {
    VoqWorkflow* workflow = createVoqWorkflow(nullptr, nullptr, nullptr, nullptr, "store");
    VoqWorkflowTargetDesc desc;
    initVoqWorkflow(workflow, &desc, 1, 64);
    VoqWorkflowTarget* target = getVoqWorkflowTarget(workflow, 0);
    EXPECT_EQ(getVoqWorkflowTarget(workflow, 1), nullptr);
    EXPECT_TRUE(target->putUInt32(1, 7));
    EXPECT_TRUE(target->putUInt32(1, 9)) << "same size overwrites in place";
    EXPECT_EQ(getStorageUInt32(target->getStorageData(1)), 9u);
    EXPECT_FALSE(target->putStringUTF8(1, "text")) << "another type is refused";
    EXPECT_TRUE(target->putStringUTF8(2, "ab"));
    EXPECT_TRUE(target->putStringUTF8(2, "abcdef")) << "an echo of another length replaces the value";
    EXPECT_STREQ(getStorageStringUTF8(target->getStorageData(2)), "abcdef");
    EXPECT_TRUE(target->putStringUTF16(3, u"x"));
    EXPECT_FALSE(target->putBlob(4, "0123456789012345678901234567890123456789", 40, 8)) << "slice is full";
    EXPECT_EQ(target->getStorageData(4).data, nullptr);
    EXPECT_EQ(target->getStorageData(99).type, VWST_None);
    EXPECT_FALSE(target->getFlag(99));
    EXPECT_EQ(target->findData(1, 2), nullptr);
    destroyVoqWorkflow(workflow);
}

// The store is written on the client's thread under the workflow's lock (as the steps do) while the main
// queue's handlers read it: readers see whole values, also while the list of entries grows, and copies
// taken under lockStorage() stay as they were read. (ThreadSanitizer checks the locking of this test.)
TEST(WorkflowStore, ReadersOnAnotherThreadSeeWholeValues) {
    for (int round = 0; round < 20; ++round) {
        VoqWorkflow* workflow = createVoqWorkflow(nullptr, nullptr, nullptr, nullptr, "store");
        VoqWorkflowTargetDesc desc;
        initVoqWorkflow(workflow, &desc, 1, 16384);
        VoqWorkflowTarget* target = getVoqWorkflowTarget(workflow, 0);
        ASSERT_TRUE(target->putUInt32(1, 0x11111111));
        ASSERT_TRUE(target->putStringUTF16(2, u"first"));
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (uint32_t i = 0; i < 400; ++i) {
                std::lock_guard lock(workflow->lock);
                (void)target->putUInt32(100 + i, i);
                (void)target->putUInt32(1, i % 2 == 0 ? 0x22222222u : 0x11111111u);
                (void)target->putStringUTF16(2, i % 2 == 0 ? u"second" : u"first");
            }
            done = true;
        });
        bool whole = true;
        uint32_t reads = 0;
        while (!done || reads < 10) {
            const uint32_t value = target->getUInt32(1);
            whole &= value == 0x11111111u || value == 0x22222222u;
            const std::u16string text = target->copyStringUTF16(2);
            whole &= text == u"first" || text == u"second";
            whole &= target->getUInt32(100 + reads % 400, reads % 400) == reads % 400;
            ++reads;
        }
        writer.join();
        EXPECT_TRUE(whole) << "round " << round;
        EXPECT_EQ(target->getUInt32(499), 399u);
        destroyVoqWorkflow(workflow);
    }
}

TEST(WorkflowNumbers, DecimalTextsAndLooseAddresses) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"75.5", true, 75.5}, {"-1,25", true, -1.25}, {"2e2", true, 200}, {"1.5e-1", true, 0.15},
                 {"", false, 0},       {"1.2.3", false, 0},    {"x", false, 0},    {"+7", true, 7}};
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(parseDecimalNumber(c.text, c.text + std::strlen(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    const uint8_t expected[4] = {10, 0, 0, 255};
    uint32_t word = 0;
    std::memcpy(&word, expected, 4);
    EXPECT_EQ(looseIPv4("10.0.0.255"), word);
    EXPECT_EQ(looseIPv4("10.0.0"), 0u);
    EXPECT_EQ(looseIPv4("10.0.0.256"), 0u);
    video::DeviceCapabilities caps;
    EXPECT_TRUE(video::fitsCapabilityResolution(1920, 1088, caps));
    EXPECT_FALSE(video::fitsCapabilityResolution(1920, 1089, caps));
    caps.maxWidth = 320;
    caps.maxHeight = 240;
    EXPECT_TRUE(video::fitsCapabilityResolution(240, 320, caps));
}

// ---- Steps against a simulated camera

class Steps : public ::testing::Test {
protected:
    void SetUp() override {
        camsim::CameraOptions options = deviceCameraOptions(41);
        options.lines.push_back(camsim::VideoLine{});
        camera_ = testing_support::voq::startCamera(options);
        ASSERT_TRUE(camera_);
        camera_->setConfig(0x0C34, {0, 0, 0, 0, 0, 1, 0, 4, 1, 2, 3, 4}, 2);
        camera_->setConfig(0x0BE6, {0, 13, 0, 1, 'a', ';', 'b', ';', '7', '5', '.', '5', ';'}, 1);
    }
    VoqWorkflow* run(WorkflowStepKind kind, const char* password) {
        VoqWorkflow* workflow = createVoqWorkflow(nullptr, queue_.get(), &Log::callback, &log_, "steps");
        VoqWorkflowGroup* group = addVoqWorkflowGroup(workflow);
        initWorkflowStepItem(getVoqWorkflowGroupFirstItem(group), kind);
        VoqWorkflowTargetDesc desc;
        std::strcpy(desc.host, camera_->address().c_str());
        std::strcpy(desc.password, password);
        std::memcpy(desc.mac, camera_->mac().data(), 6);
        initVoqWorkflow(workflow, &desc, 1, 16384);
        return workflow;
    }
    bool finish(VoqWorkflow* workflow) {
        dispatchVoqWorkflow(workflow);
        return queue_.pumpUntil([&] { return log_.finished; }, 60000ms);
    }

    // A request's time-out runs through the connect and the log-in: a minute, for a loaded machine.
    testing_support::voq::GenerousTimeOuts timeOuts_;
    TestQueue queue_;
    Log log_;
    std::unique_ptr<camsim::Camera> camera_;
};

TEST_F(Steps, CheckReachabilityReportsAllRequiredAnswers) {
    VoqWorkflow* workflow = run(WorkflowStepKind::CheckReachability, "service-pw");
    ASSERT_TRUE(finish(workflow));
    for (int32_t code : {WEC_ReachabilityStarted, WEC_MacAddressRead, WEC_FirmwareVersionRead,
                         WEC_ServiceAccess, WEC_AccessProtectionRead, WEC_LineCountRead, WEC_Capability44Read,
                         WEC_Capability47Read, WEC_BootStateReady, WEC_ReachabilityDone}) {
        EXPECT_TRUE(log_.has(code)) << code;
    }
    EXPECT_FALSE(log_.has(WEC_ReachabilityAnswerMissing));
    EXPECT_FALSE(log_.has(WEC_NoServiceAccess));
    VoqWorkflowTarget* target = getVoqWorkflowTarget(workflow, 0);
    EXPECT_EQ(target->getUInt32(model::WDS_LineCount), 2u);
    EXPECT_EQ(std::memcmp(target->findData(model::WDS_MacAddress, 6), camera_->mac().data(), 6), 0);
    destroyVoqWorkflow(workflow);
}

TEST_F(Steps, CheckReachabilityWithARefusedPasswordReportsNoServiceAccess) {
    // The camera is there but refuses the log-in: the check says so once, and misses its answers.
    VoqWorkflow* workflow = run(WorkflowStepKind::CheckReachability, "not-the-password");
    ASSERT_TRUE(finish(workflow));
    EXPECT_EQ(log_.count(WEC_NoServiceAccess), 1);
    EXPECT_FALSE(log_.has(WEC_ServiceAccess));
    EXPECT_FALSE(log_.has(WEC_MacAddressRead));
    EXPECT_TRUE(log_.has(WEC_ReachabilityAnswerMissing));
    destroyVoqWorkflow(workflow);
}

// Whether another thread could take the workflow's lock at the moment of the call.
bool workflowLockFree(VoqWorkflow* workflow) {
    return std::async(std::launch::async,
                      [workflow] {
                          const bool taken = workflow->lock.try_lock();
                          if (taken) {
                              workflow->lock.unlock();
                          }
                          return taken;
                      })
        .get();
}

struct LockProbe {
    std::atomic<int> built{0};
    std::atomic<int> answered{0};
    std::atomic<int> unlocked{0};
};
LockProbe* workflowLockProbe = nullptr;

void buildUnderLock(VoqWorkflowItem* item, VoqWorkflowTarget*, VoqWorkflowRequestList& requests) {
    workflowLockProbe->unlocked += workflowLockFree(item->group->workflow) ? 1 : 0;
    ++workflowLockProbe->built;
    requests.addRequest().code = 0x00BC0C30;
}

VoqWorkflowItemResult answerUnderLock(VoqWorkflowItem* item, VoqWorkflowTarget*, const voqplus::VoqHeader&,
                                      voqplus::VoqInputStream&, int32_t) {
    workflowLockProbe->unlocked += workflowLockFree(item->group->workflow) ? 1 : 0;
    ++workflowLockProbe->answered;
    return {};
}

// Answers arrive on the client library's threads: building and handling run under the workflow's lock, so
// that they never run beside each other or beside destruction.
TEST_F(Steps, BuildersAndHandlersRunUnderTheWorkflowLock) {
    LockProbe probe;
    workflowLockProbe = &probe;
    VoqWorkflow* workflow = createVoqWorkflow(nullptr, queue_.get(), &Log::callback, &log_, "locks");
    VoqWorkflowGroup* group = addVoqWorkflowGroup(workflow);
    VoqWorkflowItem* first = getVoqWorkflowGroupFirstItem(group);
    initVoqWorkflowItem(first, &buildUnderLock, &answerUnderLock, nullptr, nullptr, "first", 1);
    VoqWorkflowItem* second = addVoqWorkflowItemAfter(first);
    initVoqWorkflowItem(second, &buildUnderLock, &answerUnderLock, nullptr, nullptr, "second", 1);
    VoqWorkflowTargetDesc desc;
    std::strcpy(desc.host, camera_->address().c_str());
    std::strcpy(desc.password, "service-pw");
    std::memcpy(desc.mac, camera_->mac().data(), 6);
    initVoqWorkflow(workflow, &desc, 1, 16384);
    ASSERT_TRUE(finish(workflow));
    EXPECT_EQ(probe.built.load(), 2);
    EXPECT_EQ(probe.answered.load(), 2);
    EXPECT_EQ(probe.unlocked.load(), 0);
    destroyVoqWorkflow(workflow);
    workflowLockProbe = nullptr;
}

TEST_F(Steps, WrongPasswordHasNoServiceAccessAndMissesAnswers) {
    VoqWorkflow* workflow = run(WorkflowStepKind::CheckReachability, "wrong");
    ASSERT_TRUE(finish(workflow));
    EXPECT_TRUE(log_.has(WEC_ReachabilityAnswerMissing));
    EXPECT_FALSE(log_.has(WEC_ReachabilityDone));
    destroyVoqWorkflow(workflow);
}

// CONF_MANAGING_QTN: the record of the recorder that manages the camera.
constexpr std::uint16_t kStepsManagingRecorderCommand = 0x0AEB;

TEST_F(Steps, GetConfigurationReadsTheCameraAndItsCalibration) {
    VoqWorkflow* workflow = run(WorkflowStepKind::GetConfiguration, "service-pw");
    getVoqWorkflowTarget(workflow, 0)->putUInt32(model::WDS_LineCount, 2);
    ASSERT_TRUE(finish(workflow));
    VoqWorkflowTarget* target = getVoqWorkflowTarget(workflow, 0);
    for (int32_t code : {WEC_ConfigurationStarted, WEC_ConfigurationMacAddressRead, WEC_CameraNameRead,
                         WEC_DhcpRead, WEC_IpAddressRead, WEC_SubnetMaskRead, WEC_GatewayRead,
                         WEC_SerialNumberRead, WEC_CommercialTypeNumberRead, WEC_ProductNameRead,
                         WEC_ServicePasswordPresenceRead, WEC_UserPasswordPresenceRead,
                         WEC_LivePasswordPresenceRead, WEC_RecordingRead, WEC_CalibrationRead}) {
        EXPECT_TRUE(log_.has(code)) << code;
    }
    EXPECT_EQ(target->getUInt32(model::WDS_ServicePassword), 1u);
    const VoqWorkflowStorageView calibration = target->getStorageData(model::WDS_CalibrationBase + 2);
    EXPECT_EQ(calibration.dataSize, 8u);
    EXPECT_EQ(target->getStorageData(model::WDS_CalibrationBase + 1).data, nullptr);
    // A camera that no recorder manages answers a record of zeros: no manager is kept.
    EXPECT_FALSE(target->has(model::WDS_RecordingManager));
    destroyVoqWorkflow(workflow);

    // A managed camera's record starts with the recorder's address, kept in text order as the camera's own.
    camsim::Bytes managed(24, 0);
    const std::uint8_t recorder[4] = {192, 0, 2, 47};
    std::copy(std::begin(recorder), std::end(recorder), managed.begin());
    camera_->setConfig(kStepsManagingRecorderCommand, managed);
    log_ = Log{};
    workflow = run(WorkflowStepKind::GetConfiguration, "service-pw");
    ASSERT_TRUE(finish(workflow));
    std::uint32_t expected = 0;
    std::memcpy(&expected, recorder, 4);
    EXPECT_EQ(getVoqWorkflowTarget(workflow, 0)->getUInt32(model::WDS_RecordingManager), expected);
    destroyVoqWorkflow(workflow);

    log_ = Log{};
    workflow = run(WorkflowStepKind::GetStaticParameters, "service-pw");
    ASSERT_TRUE(finish(workflow));
    EXPECT_TRUE(getVoqWorkflowTarget(workflow, 0)->getFlag(model::WDS_DewarpableLens)) << "2 x 75.5 > 150";
    destroyVoqWorkflow(workflow);
}

TEST_F(Steps, DestroyingAWaitCancelsItsTimerAndEvents) {
    // The pause before the next poll runs on the test's clock: it moves on only when the test says so.
    testing_support::voq::ManualTimerClock clock;
    camsim::CameraOptions options = deviceCameraOptions(42);
    options.bootReadsUntilReady = 1000;
    camera_ = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera_);
    camera_->reboot();
    ASSERT_TRUE(camera_->waitUntilUp(60000ms));
    VoqWorkflow* workflow = run(WorkflowStepKind::WaitingForDeviceAfterReboot, "service-pw");
    dispatchVoqWorkflow(workflow);
    ASSERT_TRUE(queue_.pumpUntil([&] { return camera_->requestCount(0x09E30830) >= 1; }, 60000ms));
    destroyVoqWorkflow(workflow);
    const int reads = camera_->requestCount(0x09E30830);
    const size_t events = log_.events.size();
    // Far past any pause: a timer the destruction left behind runs now (and would touch freed memory).
    clock.advance(1h);
    ASSERT_TRUE(clock.fence());
    queue_.get()->execute(-1);
    EXPECT_LE(camera_->requestCount(0x09E30830), reads + 1) << "no repeat after destruction";
    EXPECT_EQ(log_.events.size(), events) << "no event after destruction";
}

} // namespace
} // namespace cfg
