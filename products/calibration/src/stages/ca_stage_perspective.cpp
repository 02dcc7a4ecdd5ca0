#include "stages/ca_stage_perspective.h"

#include "calibration/ca_evaluation.h"
#include "calibration/ca_kernel_result.h"
#include "ui/localized_strings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
const uint32_t kStagePerspectiveTaskStages[] = {static_cast<uint32_t>(CaTaskStage::Perspective)};

// Texts of the panel.
constexpr UIColor kStagePerspectiveRed{0.9176f, 0, 0.0863f, 1};

// Copies up to the set's capacity; element ids are not kept in the document.
template<typename Element>
uint32_t stagePerspectiveTake(const std::vector<Element>& from, Element* to) {
    const auto count = static_cast<uint32_t>(std::min<size_t>(from.size(), kCaElementCapacity));
    for (uint32_t i = 0; i < count; ++i) {
        to[i] = from[i];
        to[i].elementId = 0;
    }
    return count;
}

// What keeps the perspective open, in the words of the first task that blocks it: one of this stage (the
// element that is missing or cannot be used), else one of an earlier stage, which the solve waits for. The
// task's title, or the first line of its description when it has none; empty without a blocking task.
std::u16string stagePerspectiveLack(const CaEvaluation* evaluation) {
    const int32_t count = CaEvaluation::getTaskCount(evaluation);
    const CaTask* tasks = count > 0 ? CaEvaluation::getTasks(evaluation) : nullptr;
    const CaTask* chosen = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (!CaTask::isBlocking(tasks[i])) {
            continue;
        }
        if (tasks[i].stage == static_cast<uint32_t>(CaTaskStage::Perspective)) {
            chosen = &tasks[i];
            break;
        }
        if (chosen == nullptr) {
            chosen = &tasks[i];
        }
    }
    if (chosen == nullptr) {
        return {};
    }
    const char16_t* title = CaEvaluation::getText(evaluation, chosen->title);
    if (title != nullptr && title[0] != u'\0') {
        return title;
    }
    const char16_t* description = CaEvaluation::getText(evaluation, chosen->description);
    const std::u16string text = description != nullptr ? description : u"";
    return text.substr(0, text.find(u'\n'));
}

template<typename Element>
void stagePerspectiveGive(const Element* from, uint32_t count, std::vector<Element>* to) {
    to->assign(from, from + std::min(count, kCaElementCapacity));
}
} // namespace

CaStagePerspective* CaStagePerspective::create(utils::IHeap* heap, CaActorPerson* person,
                                               gfx::RenderScene* scene) {
    return utils::createHeapObject<CaStagePerspective>(heap, person, scene);
}

CaStagePerspective::CaStagePerspective(utils::IHeap* heap, CaActorPerson* person, gfx::RenderScene* scene)
    : CaStageCommon(heap, "castpe0-1#UIView", "castpe0-2#UIView", kStagePerspectiveTaskStages, 1) {
    if (person != nullptr) {
        // The places of this mode only check the perspective by eye; the finish stage keeps the view's
        // verification positions.
        person_ = std::make_unique<CaStagePersonLayer>(person, scene, nullptr, "castpe0-A#CaPersonView");
    }
}

void CaStagePerspective::activate(CaStageViews* views, CaStageContext* context) {
    CaStageCommon::activate(views, context);
    showPerson();
}

void CaStagePerspective::deactivate(CaStageContext* context) {
    if (person_ != nullptr) {
        person_->hide();
    }
    CaStageCommon::deactivate(context);
}

void CaStagePerspective::update(CaStageContext* context, double elapsed, uint32_t extra) {
    CaStageCommon::update(context, elapsed, extra);
    if (person_ != nullptr) {
        person_->update(pictureView(), elapsed > 0.0 ? static_cast<uint32_t>(elapsed) : 0);
    }
}

void CaStagePerspective::onKernelResult(CaStageContext* context, const CaKernelResult* result) {
    CaStageCommon::onKernelResult(context, result);
    if (result == nullptr) {
        return;
    }
    const bool determined = (result->flags & kCaFlagsCompletePerspective) == kCaFlagsCompletePerspective;
    lack_ = determined ? std::u16string() : stagePerspectiveLack(result->evaluation);
    if (person_ != nullptr) {
        person_->setResult(*result);
    }
}

void CaStagePerspective::setMode(Mode mode) {
    mode_ = mode;
    showPerson();
}

void CaStagePerspective::showPerson() {
    if (person_ == nullptr) {
        return;
    }
    if (isActive() && mode_ == Mode::Verification) {
        person_->show(mainView().get());
        person_->update(pictureView(), 0);
    } else {
        person_->hide();
    }
}

void CaStagePerspective::buildPanel(CaStagePanel& panel) {
    panel.addTitle("castpe0-3#UILabel", ui::TextId::CalibrationElements);
    groundLine_ = panel.addButton("castpe0-4#UIButton", ui::TextId::AddGroundLine);
    groundLine_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { choose(Drawing::GroundLine); };
    length_ = panel.addNumberField("castpe0-5#UITextField", ui::TextId::LengthM);
    verticalLine_ = panel.addButton("castpe0-6#UIButton", ui::TextId::AddVerticalLine);
    verticalLine_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { choose(Drawing::VerticalLine); };
    height_ = panel.addNumberField("castpe0-7#UITextField", ui::TextId::HeightM);
    problem_ = panel.addHint("castpe0-8#UILabel", ui::TextId::Unknown, 3);
    problem_->setText(u"");
    problem_->setTextColor(kStagePerspectiveRed);
    result_ = panel.addValue("castpe0-9#UILabel", 2);
    CaStagePanel::showChosen(*groundLine_, true);
}

void CaStagePerspective::choose(Drawing drawing) {
    drawing_ = drawing;
    strokeProblem_.reset();
    CaStagePanel::showChosen(*groundLine_, drawing == Drawing::GroundLine);
    CaStagePanel::showChosen(*verticalLine_, drawing == Drawing::VerticalLine);
}

void CaStagePerspective::refreshPanel(CaStageContext* context) {
    (void)context;
    // A refused stroke says what it lacked; otherwise the panel says what the solve lacks.
    problem_->setText(strokeProblem_ ? ui::localized(*strokeProblem_) : lack_.c_str());
    const CaKernelResult& result = lastResult();
    const bool determined =
        result.serial != 0 && (result.flags & kCaFlagsCompletePerspective) == kCaFlagsCompletePerspective;
    result_->setText(ui::localized(determined ? ui::TextId::PerspectiveDetermined
                                              : ui::TextId::PerspectiveNotYetDetermined));
}

void CaStagePerspective::onStroke(const CaMarkingView::Stroke& stroke) {
    const bool ground = drawing_ == Drawing::GroundLine;
    const std::optional<float> size = CaStagePanel::parsePositive((ground ? length_ : height_)->getText());
    if (!size.has_value()) {
        strokeProblem_ =
            ground ? ui::TextId::EnterTheRealLengthOfTheElement : ui::TextId::EnterTheRealHeightOfTheElement;
        return;
    }
    CaElementSet& set = state_.elements;
    uint32_t& count = ground ? set.groundLineCount : set.verticalLineCount;
    if (count >= kCaElementCapacity) {
        return;
    }
    strokeProblem_.reset();
    const CaPoint& from = stroke.front();
    const CaPoint& to = stroke.back();
    (ground ? set.groundLines : set.verticalLines)[count++] = {from.x, from.y,          to.x, to.y, *size,
                                                               0,      nextElementId_++};
    set.referenceWidth = frameWidth();
    set.referenceHeight = frameHeight();
}

std::vector<CaMarkingView::Stroke> CaStagePerspective::marks() const {
    std::vector<CaMarkingView::Stroke> shown;
    const CaElementSet& set = state_.elements;
    const auto add = [&shown](const CaLineElement* lines, uint32_t count) {
        for (uint32_t i = 0; i < std::min(count, kCaElementCapacity); ++i) {
            shown.push_back({{lines[i].x0, lines[i].y0}, {lines[i].x1, lines[i].y1}});
        }
    };
    add(set.groundLines, set.groundLineCount);
    add(set.verticalLines, set.verticalLineCount);
    for (uint32_t i = 0; i < std::min(set.angleCount, kCaElementCapacity); ++i) {
        const CaAngleElement& angle = set.angles[i];
        shown.push_back({{angle.x0, angle.y0}, {angle.x1, angle.y1}, {angle.x2, angle.y2}});
    }
    return shown;
}

void CaStagePerspective::fillKernelInput(CaStageContext* context, CaKernelInput* input) {
    (void)context;
    input->elements = state_.elements;
    input->height = state_.height;
    input->reference = state_.reference;
}

CaStageHash CaStagePerspective::getStateHash() const {
    return caStageHashOf(&state_, sizeof state_);
}

void CaStagePerspective::closeProject(CaProject* project) {
    CaStageCommon::closeProject(project);
    state_ = {};
    setMode(Mode::Elements);
    strokeProblem_.reset();
    lack_.clear();
}

void CaStagePerspective::setView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    CaStageCommon::setView(project, data, view);
    state_ = {};
    setMode(Mode::Elements);
    strokeProblem_.reset();
    lack_.clear();
    if (view == nullptr) {
        return;
    }
    CaElementSet& set = state_.elements;
    set.groundLineCount = stagePerspectiveTake(view->ground_lines, set.groundLines);
    set.verticalLineCount = stagePerspectiveTake(view->vertical_lines, set.verticalLines);
    set.angleCount = stagePerspectiveTake(view->angles, set.angles);
    state_.height = caKnownValueOf(view->height);
    // The elements were drawn at the camera head's recorded position.
    if (view->pose.kind == CaProjectViewPose::KindReference) {
        state_.reference.headAngle1 = view->pose.orientation[0];
        state_.reference.headAngle2 = view->pose.orientation[1];
        state_.reference.focalLengthMm = view->pose.orientation[2];
        state_.reference.valid = 1;
    }
}

void CaStagePerspective::storeView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    CaStageCommon::storeView(project, data, view);
    if (view == nullptr) {
        return;
    }
    const CaElementSet& set = state_.elements;
    stagePerspectiveGive(set.groundLines, set.groundLineCount, &view->ground_lines);
    stagePerspectiveGive(set.verticalLines, set.verticalLineCount, &view->vertical_lines);
    stagePerspectiveGive(set.angles, set.angleCount, &view->angles);
    view->height = caKnownParamOf(state_.height);
}
