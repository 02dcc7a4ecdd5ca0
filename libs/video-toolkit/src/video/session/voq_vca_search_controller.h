#pragma once
// The forensic search controller of a camera session (see video/session/vca_search.h), over the session's
// protocol layer. Searches wait in `queued` until the replay connection is up and are `running` until the
// camera reports them finished or they are cancelled; a new connection attempt forgets the running ones.
//
// Threads: the operations on the main thread; connection changes, answers and result messages on protocol
// library threads. The handlers touch no controller state: they post copies of their reports to the task
// queue, where the running list is updated and the callback called. "VoqVcaSearchController: pending"
// guards the connection state and both lists, "VoqVcaSearchController: result" the callback.
#include "sys/mutex.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "utils/memory.h"
#include "video/session/vca_search.h"
#include "video/video_fwd.h"

#include <voqplus/types.h>

#include <string>
#include <vector>

namespace video {

class VoqVcaSearchController final : public IVcaSearchController, public utils::HeapObject {
public:
    static constexpr uint32_t kSearchSetupCode = 0x0B0A0C31;
    static constexpr uint32_t kSearchCancelCode = 0x0B500831;
    static constexpr uint32_t kSearchResultMessage = 0x0B0B0C30;
    static constexpr size_t kMaxSearchText = 1023;

    VoqVcaSearchController(utils::IHeap* heap, sys::TaskQueueManaged* taskQueue, IVoqClient* protocol);
    ~VoqVcaSearchController() override;

    void onSessionAttached(const StreamDescriptor&, IVideoSession*) override {}
    void onSessionDetached() override {}
    void onConnectionStateChanged(const ConnectionInfo& info, uint32_t state) override;
    void setCallback(ForensicSearchCallback callback, void* user) override;
    void addSearch(uint32_t timeA, uint32_t timeB, const char* text, uint32_t kind) override;
    uint32_t getSearchCount() override;
    void cancelSearches() override;

    // The payload of CONF_HD_REPLAY_FORENSIC_SEARCH_SETUP for a search.
    static voqplus::VoqOutputStream setupPayload(uint32_t start, uint32_t end, const char* text,
                                                 uint32_t kind);
    // A result message's report, or false when the message carries none (results go to `heap`).
    static bool parseResultMessage(voqplus::VoqInputStream& payload, utils::IHeap* heap,
                                   ForensicSearchEventReport& report);

private:
    struct Running {
        uint32_t id = 0;
        uint32_t start = 0;
        uint32_t end = 0;
    };
    struct Queued {
        std::string text;
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t kind = 0;
    };

    void sendSetup(uint32_t start, uint32_t end, const char* text, uint32_t kind);
    void forgetSentSearches();
    void post(const ForensicSearchEventReport& report, const char* name);
    void deliver(ForensicSearchEventReport& report);
    static void onSetupAnswer(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void onResultMessage(void* user, const voqplus::VoqHeader& header,
                                voqplus::VoqInputStream& payload);
    static void reportTask(void* context, void* payload, uint64_t size);
    static void releaseReport(void* context, void* payload, uint64_t size);

    sys::TaskQueueManaged* taskQueue_;
    IVoqClient* protocol_;
    sys::Mutex pendingLock_{"VoqVcaSearchController: pending"};
    sys::Mutex resultLock_{"VoqVcaSearchController: result"};
    uint32_t connectionState_ = CS_NotConnected;
    std::vector<Running> running_;
    std::vector<Queued> queued_;
    ForensicSearchCallback callback_ = nullptr;
    void* callbackData_ = nullptr;
    sys::ThreadChecker thread_; // the main thread, asserted by the operations said above to run there
};

} // namespace video
