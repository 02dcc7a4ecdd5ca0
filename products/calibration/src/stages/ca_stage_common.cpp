#include "stages/ca_stage_common.h"

#include "data/ca_source_control.h"
#include "project/ca_project.h"
#include "ui/ca_source_control_view.h"

#include "ui/view.h"

#include <algorithm>

CaKnownValue caKnownValueOf(const CaKnownParam& param) {
    return CaKnownValue{param.mode, param.value};
}

CaKnownParam caKnownParamOf(const CaKnownValue& value) {
    return CaKnownParam{value.mode, value.value};
}

CaStageCommon::CaStageCommon(utils::IHeap* heap, const char* viewIdentifier, const char* panelIdentifier,
                             const uint32_t* taskStages, uint32_t taskStageCount)
    : utils::HeapObject(heap), viewIdentifier_(viewIdentifier), panelIdentifier_(panelIdentifier) {
    taskStageCount_ = std::min(taskStageCount, kMaxTaskStages);
    for (uint32_t i = 0; i < taskStageCount_; ++i) {
        taskStages_[i] = taskStages[i];
    }
}

void CaStageCommon::destroy(CaStageCommon* stage) {
    utils::destroyHeapObject(stage);
}

void CaStageCommon::makeMainView() {
    if (main_) {
        return;
    }
    main_ = ui::makeSharedUIView(viewIdentifier_, {0, 0}, {640, 480});
    main_->setAutoresizingMask(ui::kResizeStretch);
    picture_ = ui::makeSharedView<CaBasicImageSourceView>("castco0-1#CaBasicImageSourceView",
                                                          math::vec2{0, 0}, main_->getSize());
    picture_->setAutoresizingMask(ui::kResizeStretch);
    main_->addChild(picture_);
    marking_ =
        ui::makeSharedView<CaMarkingView>("castco0-2#CaMarkingView", math::vec2{0, 0}, main_->getSize(),
                                          std::weak_ptr<const CaBasicImageSourceView>(picture_));
    marking_->setAutoresizingMask(ui::kResizeStretch);
    marking_->onStroke = [this](const CaMarkingView::Stroke& stroke) { onStroke(stroke); };
    main_->addChild(marking_);
    panel_ = ui::makeSharedUIView(panelIdentifier_, {0, 0}, {CaStagePanel::kWidth, main_->getSize().height});
    panel_->setBackgroundColor(UIColor{1, 1, 1, 1});
    CaStagePanel builder(*panel_);
    buildPanel(builder);
}

void CaStageCommon::refreshPicture(const CaProject* project) {
    if (!picture_) {
        return;
    }
    const CaFrame* frame = project != nullptr ? getProjectFrame(project) : nullptr;
    if (frame != nullptr && frame->image != 0) {
        picture_->setImage(frame->image, frame->width, frame->height);
    } else {
        picture_->setImage(0, 0, 0);
    }
    CaImageSourceState state;
    if (project != nullptr) {
        getProjectSourceState(project, &state);
    }
    picture_->setState(state);
}

void CaStageCommon::activate(CaStageViews* views, CaStageContext* context) {
    KV_ASSERT_OWNER_THREAD(thread_);
    makeMainView();
    active_ = true;
    const bool panelShown = placeSourceControlPanel(context);
    // The picture fills what the panel leaves below it.
    const float top = panelShown ? CaSourceControlView::kHeight : 0;
    const UISize size = main_->getSize();
    for (ui::UIView* layer :
         {static_cast<ui::UIView*>(picture_.get()), static_cast<ui::UIView*>(marking_.get())}) {
        layer->setPosition({0, top});
        layer->setSize({size.width, std::max(0.0f, size.height - top)});
    }
    refreshPicture(context != nullptr ? context->project : nullptr);
    refreshPanel(context);
    if (views != nullptr) {
        *views = {};
        views->main = main_;
        views->sidebar = panel_;
        views->helpTopic = getHelpTopic();
    }
}

bool CaStageCommon::placeSourceControlPanel(CaStageContext* context) {
    // The source control's panel, shared by the stages, sits on top of the active stage's main view.
    if (context == nullptr || context->sourceControl == nullptr) {
        return false;
    }
    CaSourceControlViewContext panelContext;
    panelContext.heap = heap();
    panelContext.settings = context->sourceControl->getSettings();
    panelContext.runLoop = context->sourceControl->getRunLoop();
    std::shared_ptr<CaSourceControlView> panel = getSourceControlView(context->sourceControl, panelContext);
    if (panel == nullptr) {
        return false;
    }
    if (panel->getParent() != main_.get()) {
        panel->removeFromParent(false);
        panel->setPosition({0, 0});
        panel->setSize({main_->getSize().width, CaSourceControlView::kHeight});
        panel->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
        main_->addChild(panel);
    }
    return true;
}

void CaStageCommon::deactivate(CaStageContext* context) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)context;
    active_ = false;
}

void CaStageCommon::setView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)project;
    (void)data;
    (void)view;
}

void CaStageCommon::closeProject(CaProject* project) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)project;
    refreshPicture(nullptr);
    lastResultSerial_ = 0;
    lastResult_ = CaKernelResult{};
    frameWidth_ = 0;
    frameHeight_ = 0;
}

void CaStageCommon::storeView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)project;
    (void)data;
    (void)view;
}

void CaStageCommon::applyScenario(CaStageContext* context, const CaScenario& scenario,
                                  const CaFrameSensorData& sensorData) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)context;
    (void)sensorData;
    scenario_ = scenario;
}

void CaStageCommon::onKernelResult(CaStageContext* context, const CaKernelResult* result) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)context;
    if (result != nullptr) {
        if (result->serial != lastResultSerial_) {
            lastResult_ = *result;
        }
        lastResultSerial_ = result->serial;
    }
}

CaStageStatus CaStageCommon::getStatus(CaStageContext* context, const CaKernelResult* result) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)context;
    if (result == nullptr) {
        return CaStageStatus::Locked;
    }
    return caStageStatusOf(result->evaluation, taskStageCount_ > 0 ? taskStages_ : nullptr,
                           static_cast<int32_t>(taskStageCount_));
}

void CaStageCommon::update(CaStageContext* context, double elapsed, uint32_t extra) {
    KV_ASSERT_OWNER_THREAD(thread_);
    refreshPicture(context != nullptr ? context->project : nullptr);
    if (marking_ != nullptr) {
        marking_->setMarks(marks());
        refreshPanel(context);
    }
    (void)elapsed;
    (void)extra;
}

void CaStageCommon::onFrame(CaStageContext* context, CaImageSource* source, const CaFrame* frame,
                            int32_t changes) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)context;
    (void)source;
    (void)changes;
    if (frame != nullptr) {
        frameWidth_ = frame->width;
        frameHeight_ = frame->height;
    }
}
