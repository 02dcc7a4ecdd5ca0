// The file picker service against a mock desktop portal on a private bus: open, save, folder, cancel, a
// failed dialog, and a portal that never answers (the request gives up while the main queue keeps running).

#include "app/platform/file_picker.h"
#include "support/private_dbus.h"
#include "sys/task_queue.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kPickerTestDeadline = std::chrono::seconds(60);

struct PickerTestResult {
    bool called = false;
    bool null = false;
    std::uint32_t status = 99;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    std::uint32_t firstLength = 0;
    std::vector<std::string> paths;
};

void pickerTestCompletion(void* userData, const app::FilePickerResponse* response) {
    auto* result = static_cast<PickerTestResult*>(userData);
    result->called = true;
    result->null = response == nullptr;
    if (response != nullptr) {
        result->status = response->status;
        result->size = response->size;
        result->count = response->count;
        result->firstLength = response->firstLength;
        result->paths = response->paths();
    }
}

class FilePickerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (queue != nullptr) {
            sys::destroyTaskQueueManaged(queue);
        }
        std::remove(log.c_str());
    }

    // A portal that answers every request as `answer` says.
    void startPortal(const std::string& answer, const std::vector<std::string>& uris = {}) {
        char pattern[] = "/tmp/kv-portal-log-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        log = pattern;
        std::string list;
        for (const std::string& uri : uris) {
            list += (list.empty() ? "\"" : ", \"") + uri + "\"";
        }
        const std::string parameters =
            "{\"answer\": \"" + answer + "\", \"uris\": [" + list + "], \"log\": \"" + log + "\"}";
        if (queue != nullptr) {
            sys::destroyTaskQueueManaged(queue);
        }
        portal = std::make_unique<testing_support::PrivateDbus>();
        ASSERT_TRUE(portal->start(std::string(KV_TEST_DATA_DIR) + "/dbus/file_chooser_portal.py",
                                  {"-p", parameters}, "org.freedesktop.portal.Desktop", "portal"))
            << portal->error();
        queue = sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, nullptr);
    }

    // Runs the main queue until the completion came.
    bool waitFor(const PickerTestResult& result) {
        const auto deadline = std::chrono::steady_clock::now() + kPickerTestDeadline;
        while (!result.called && std::chrono::steady_clock::now() < deadline) {
            sys::executeTaskQueue(queue, -1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return result.called;
    }

    std::string lastCall() {
        std::ifstream in(log);
        std::string line;
        std::string last;
        while (std::getline(in, line)) {
            last = line;
        }
        return last;
    }

    std::unique_ptr<testing_support::PrivateDbus> portal;
    sys::TaskQueueManaged* queue = nullptr;
    std::string log;
};

} // namespace

TEST_F(FilePickerTest, OpenWithSeveralFilesAnswersOneBlockWithEveryPath) {
    startPortal("open", {"file:///home/i/a.txt", "file:///home/i/my%20site.jpg", "https://example.test/x.txt",
                         "file:///home/i/c.jpeg"});
    app::FilePickerServicePortal service(queue, portal->address());
    app::FilePickerRequest request;
    request.kind = app::FilePickerRequest::kOpen;
    request.multipleSelection = true;
    request.filters[0].pattern = "*.txt";
    request.filters[1].pattern = "*.jpg;*.jpeg";
    request.filterCount = 2;
    request.filterName = u"Supported file format";
    request.defaultFolder = "/home/i";
    PickerTestResult result;
    const std::uint64_t id = service.pickFiles(request, pickerTestCompletion, &result);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(service.pickFiles(request, pickerTestCompletion, &result), 0u) << "one request at a time";
    ASSERT_TRUE(waitFor(result));
    EXPECT_EQ(result.status, app::FilePickerResponse::kChosen);
    ASSERT_EQ(result.paths,
              (std::vector<std::string>{"/home/i/a.txt", "/home/i/my site.jpg", "/home/i/c.jpeg"}))
        << "only local files";
    EXPECT_EQ(result.count, 3u);
    EXPECT_EQ(result.size, 16u + 13 + 19 + 14 + 3);
    EXPECT_EQ(result.firstLength, 13u);
    const std::string call = lastCall();
    EXPECT_NE(call.find("\"method\": \"OpenFile\""), std::string::npos) << call;
    EXPECT_NE(call.find("\"multiple\": true"), std::string::npos) << call;
    EXPECT_NE(call.find("[\"Supported file format\", [[0, \"*.txt\"], [0, \"*.jpg\"], [0, \"*.jpeg\"]]]"),
              std::string::npos)
        << call;
    EXPECT_NE(call.find("\"current_folder\": \"/home/i\""), std::string::npos) << call;
    // The service is free again.
    PickerTestResult second;
    EXPECT_GT(service.pickFiles(request, pickerTestCompletion, &second), id);
    ASSERT_TRUE(waitFor(second));
}

TEST_F(FilePickerTest, SaveProposesTheNameAndAFolderRequestSetsNoFileTypes) {
    startPortal("open", {"file:///home/i/report.html"});
    app::FilePickerServicePortal service(queue, portal->address());
    app::FilePickerRequest save;
    save.kind = app::FilePickerRequest::kSave;
    save.filters[0].pattern = "*.html";
    save.filterCount = 1;
    save.defaultFileName = "Site report.html";
    PickerTestResult saved;
    ASSERT_NE(service.pickFiles(save, pickerTestCompletion, &saved), 0u);
    ASSERT_TRUE(waitFor(saved));
    EXPECT_EQ(saved.paths, (std::vector<std::string>{"/home/i/report.html"}));
    std::string call = lastCall();
    EXPECT_NE(call.find("\"method\": \"SaveFile\""), std::string::npos) << call;
    EXPECT_NE(call.find("\"current_name\": \"Site report.html\""), std::string::npos) << call;

    app::FilePickerRequest folder;
    folder.kind = app::FilePickerRequest::kFolder;
    folder.filters[0].pattern = "*.txt";
    folder.filterCount = 1;
    PickerTestResult chosen;
    ASSERT_NE(service.pickFiles(folder, pickerTestCompletion, &chosen), 0u);
    ASSERT_TRUE(waitFor(chosen));
    call = lastCall();
    EXPECT_NE(call.find("\"directory\": true"), std::string::npos) << call;
    EXPECT_EQ(call.find("filters"), std::string::npos) << call;
}

TEST_F(FilePickerTest, CancelAndFailureAnswerTheBareHeader) {
    for (const char* answer : {"cancel", "fail"}) {
        startPortal(answer);
        app::FilePickerServicePortal service(queue, portal->address());
        PickerTestResult result;
        ASSERT_NE(service.pickFiles(app::FilePickerRequest(), pickerTestCompletion, &result), 0u);
        ASSERT_TRUE(waitFor(result)) << answer;
        EXPECT_EQ(result.status, std::string(answer) == "cancel" ? app::FilePickerResponse::kCancelled
                                                                 : app::FilePickerResponse::kFailed);
        EXPECT_EQ(result.size, 16u);
        EXPECT_EQ(result.count, 0u);
        EXPECT_EQ(result.firstLength, 0u);
    }
}

TEST_F(FilePickerTest, APortalThatNeverAnswersIsGivenUpAndTheServiceEndsWithoutWaitingForIt) {
    startPortal("never");
    {
        app::FilePickerServicePortal service(queue, portal->address(), 500);
        PickerTestResult result;
        ASSERT_NE(service.pickFiles(app::FilePickerRequest(), pickerTestCompletion, &result), 0u);
        int tasks = 0;
        sys::TaskQueueManaged* mainQueue = queue;
        // The main queue keeps running other work meanwhile.
        mainQueue->dispatch([](void* context, void*, std::uint64_t) { ++*static_cast<int*>(context); },
                            &tasks, nullptr, 0, "test");
        ASSERT_TRUE(waitFor(result));
        EXPECT_EQ(tasks, 1);
        EXPECT_EQ(result.status, app::FilePickerResponse::kFailed);
    }
    PickerTestResult pending;
    {
        app::FilePickerServicePortal service(queue, portal->address());
        ASSERT_NE(service.pickFiles(app::FilePickerRequest(), pickerTestCompletion, &pending), 0u);
    }
    EXPECT_TRUE(pending.called) << "the completion runs once, with nothing, when the service ends first";
    EXPECT_TRUE(pending.null);
}
