#pragma once
// The "Focus" tab of the live view: focus peaking drawn by the video view and, for cameras with a motorised
// lens, sliders for the focus position (day and night apart unless the lens is IR-corrected) and the optical
// zoom, the IR-corrected checkbox, an autofocus button and, for cameras with region autofocus, the rectangle
// on the live picture that sets the autofocus region.
//
// It talks to the camera in Ibrel messages of server 4 (lead octet 0x81, big-endian fields): it asks for the
// lens features, takes lens control, polls the lens state every quarter second after each answer (every
// 20 s when an answer is lost) while shown, and sends positions, the region and autofocus commands.
//
// Thread: main thread only. Replies of single messages are parsed on the protocol client's thread and reach
// the main thread only as the tasks "FocusViewController::onIbrelFeaturesAvailable" and
// "FocusViewController::onIbrelCommandResponse"; the batched queries answer through the main task queue.

#include "imagesetup/focus_region_editor.h"
#include "imagesetup/image_setup_tab.h"
#include "imagesetup/live_view_subcontroller.h"
#include "imagesetup/simple_slider.h"
#include "ui/run_loop_item.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"
#include "video/ibrel.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace voqplus {
class VoqClient;
class VoqInputStream;
struct VoqHeader;
} // namespace voqplus

class FocusViewController : public ui::UIViewController,
                            public ILiveViewSubController,
                            public ui::IUIRunLoopItem {
public:
    // Lens feature flags.
    static constexpr uint8_t kFocusMotor = 1;
    static constexpr uint8_t kOpticalZoom = 2;
    static constexpr uint8_t kFixedIrCorrected = 4;
    static constexpr uint8_t kRegionAutofocus = 8;
    // Lens states.
    static constexpr int32_t kLensUnknown = 0;
    static constexpr int32_t kLensReady = 1;
    static constexpr int32_t kLensMoving = 2;
    static constexpr int32_t kLensWaiting = -1;
    static constexpr uint32_t kPollAfterAnswerMs = 250;
    static constexpr uint32_t kPollAfterLossMs = 20000;
    static constexpr uint32_t kAutofocusAfterRegionMs = 2000;
    static constexpr uint32_t kAutofocusRetryMs = 500;

    explicit FocusViewController(const ImageSetupTabServices& services);
    ~FocusViewController() override;

    // ---- ILiveViewSubController
    void setVideo(video::IVideo*) override {}
    void attach(video::Device* device) override;
    void detach() override;
    void setDisabled(bool disabled) override;
    void onSettingsChanged(const DeviceSettings::State*) override {}
    void onCommandCompleted(uint32_t, uint32_t) override {}
    void onCommandStarted(uint32_t) override {}
    bool keepsLensControl() const override { return true; }

    // ---- UIViewController
    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewWillDisappear(ui::UIViewController* replacing) override;

    // ---- IUIRunLoopItem: the status poll and the delayed autofocus.
    int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t msSinceStart) override;

    // The user's actions (the controls call them; public for the keyboard and tests).
    void onFocusSliderCommitted(float value);
    void onZoomSliderCommitted(float value);
    void onAutofocusPressed();
    void onIrCorrectedToggled(bool on);
    void onRegionChanged(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
    // Peaking colour index: 0 off, 1 red, 2 green, 3 blue.
    void choosePeaking(int index);

    // State, for the screen and tests.
    uint8_t features() const { return features_; }
    int32_t lensState() const { return lensState_.load(); }
    bool isPolling() const { return polling_; }
    // Answers to lens control requests so far.
    uint32_t lensControlAnswers() const { return lensControlAnswers_; }
    bool setupVisible() const;
    bool zoomGroupVisible() const;
    bool focusGroupVisible() const;
    bool irGroupVisible() const;
    int32_t pendingFocus() const { return pendingFocus_; }
    int32_t pendingZoom() const { return pendingZoom_; }
    uint16_t dayMaximum() const { return dayMaximum_; }
    uint16_t zoomMaximum() const { return zoomMaximum_; }
    const uint16_t* region() const { return region_; }
    FocusRegionEditor& regionLayer() { return *regionLayer_; }
    SimpleSlider* focusSlider() const { return focusSlider_.get(); }
    SimpleSlider* zoomSlider() const { return zoomSlider_.get(); }
    ui::UIButton* autofocusButton() const { return autofocusButton_.get(); }
    ui::UIDropDownList* peakingList() const { return peakingList_.get(); }
    ui::UILabel* hintLabel() const { return hintLabel_.get(); }
    ui::UICheckbox* irCheckbox() const { return irCheckbox_.get(); }

private:
    struct Response {
        int16_t object;
        uint8_t member;
        uint8_t ok;
        uint16_t value;
    };
    struct ReplyContext {
        FocusViewController* owner;
    };

    static void onDirectReply(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);
    static void featuresAvailable(void* context, void* payload, uint64_t size);
    static void commandResponse(void* context, void* payload, uint64_t size);
    static void onStatusAnswer(void* user, const video::IbrelBatchEntry* entries, uint64_t size);
    static void onSetupAnswer(void* user, const video::IbrelBatchEntry* entries, uint64_t size);
    static void onRegionWritten(void* user, const video::IbrelBatchEntry* entries, uint64_t size);
    void sendRegion();

    void send(uint16_t object, uint8_t member, bool withValue, uint16_t value);
    void runSetup();
    void applyFeatures(const uint8_t* bytes, size_t size);
    void applySetup(const video::IbrelBatchEntry* entries, size_t count);
    void applyStatus(const video::IbrelBatchEntry* entries, size_t count);
    void applyResponse(const Response& response);
    void showSections();
    void startPolling();
    void stopPolling();
    void clearTargets();
    bool sendFocusTarget();
    bool sendZoomTarget();
    void updateHint(bool lensStateChanged);

    ImageSetupTabServices services_;
    voqplus::VoqClient* client_ = nullptr;
    video::IbrelBatchedQuery statusQuery_;
    video::IbrelBatchedQuery setupQuery_;
    video::IbrelBatchedQuery regionWrite_;
    ReplyContext replyContext_{this};
    uint8_t features_ = 0;
    std::atomic<int32_t> dayNight_{0};
    std::atomic<int32_t> lensState_{kLensReady};
    uint16_t dayMaximum_ = 4000;
    uint16_t nightMaximum_ = 4000;
    uint16_t zoomMaximum_ = 4000;
    uint16_t dayPosition_ = 0;
    uint16_t nightPosition_ = 0;
    uint16_t zoomPosition_ = 0;
    int32_t pendingFocus_ = -1;
    int32_t pendingZoom_ = -1;
    uint16_t region_[4] = {};
    bool regionQueued_ = false; // a region waits for the running write
    bool irCorrected_ = false;
    int64_t pollCountdownMs_ = 0;
    int64_t autofocusCountdownMs_ = 0;
    bool polling_ = false;
    bool shown_ = false;
    uint32_t lensControlAnswers_ = 0;
    std::unique_ptr<FocusRegionEditor> regionLayer_;
    app::UIVideoView* videoView_ = nullptr;

    std::shared_ptr<ui::UIFormView> form_;
    std::shared_ptr<ui::UIDropDownList> peakingList_;
    int setupSection_ = 0;
    int zoomGroup_ = 0;
    int focusGroup_ = 0;
    int irGroup_ = 0;
    std::shared_ptr<SimpleSlider> zoomSlider_;
    std::shared_ptr<SimpleSlider> focusSlider_;
    std::shared_ptr<ui::UILabel> hintLabel_;
    std::shared_ptr<ui::UICheckbox> irCheckbox_;
    std::shared_ptr<ui::UIButton> autofocusButton_;
};
