#include "ui/project_page.h"

#include "calibration/ca_evaluation.h"
#include "calibration/ca_kernel.h"
#include "calibration/ca_kernel_result.h"
#include "data/ca_image_source.h"
#include "project/ca_exports.h"
#include "project/ca_project.h"
#include "ui/button.h"
#include "ui/draw_context.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr UIColor kProjectPageWhite{1, 1, 1, 1};
constexpr UIColor kProjectPageBlack{0, 0, 0, 1};
constexpr UIColor kProjectPageBand = ui::colorFromRgb(0x525F6B);
constexpr UIColor kProjectPageBlue = ui::colorFromRgb(0x008ECF);
constexpr UIColor kProjectPageGreen = ui::colorFromRgb(0x78BE20);
constexpr UIColor kProjectPageGrey = ui::colorFromRgb(0xBFC0C2);
constexpr UIColor kProjectPageRed = ui::colorFromRgb(0xEA0016);
constexpr UIColor kProjectPageAmber = ui::colorFromRgb(0xFCAF17);
constexpr UIColor kProjectPageTeal = ui::colorFromRgb(0x00A8B0);

// Group labels by severity, and the information grid's labels.
constexpr ui::TextId kProjectPageGroupTexts[4] = {ui::TextId::Errors, ui::TextId::NextSteps,
                                                  ui::TextId::Warnings, ui::TextId::OptionalSteps};
constexpr ui::TextId kProjectPageInfoTexts[5] = {ui::TextId::Uri, ui::TextId::MacAddress, ui::TextId::Type,
                                                 ui::TextId::DeployedToDevice, ui::TextId::LastModification};

// The icon font's glyphs of the badge: a check mark when complete (with or without tasks left; the font has
// no second mark), a cross otherwise.
constexpr char16_t kProjectPageBadgeDone[] = u"\uE0E9";
constexpr char16_t kProjectPageBadgeOpen[] = u"\uE0F0";

// `mode` takes the text context's layout flags; 0 lays the text out as it comes.
void projectPageDrawText(UIDrawContext& context, const char16_t* text, const UIRect& rect, int32_t style,
                         const UIColor& color, int32_t horizontal, int32_t vertical, uint32_t mode = 0) {
    const std::u16string line = text != nullptr ? text : u"";
    context.drawText(line.c_str(), static_cast<uint32_t>(line.size()), rect, style, color, horizontal,
                     vertical, mode);
}

UIColor projectPageSeverityColor(uint32_t severity) {
    switch (severity) {
    case 1:
        return kProjectPageBlue;
    case 2:
        return kProjectPageAmber;
    case 3:
        return kProjectPageTeal;
    default:
        return kProjectPageRed;
    }
}

std::shared_ptr<ui::UIButton> projectPageButton(const char* identifier, math::vec2 position, UISize size,
                                                ui::TextId text) {
    auto button = ui::makeSharedView<ui::UIButton>(identifier, position, size, ui::localized(text));
    button->setAutoresizingMask(ui::kResizeKeepTopLeft);
    ui::UIStyle::applyActionButtonStyle(button.get(), static_cast<int32_t>(ui::UIActionButtonKind::Outlined),
                                        nullptr);
    return button;
}

} // namespace

ProjectPage::ProjectPage(math::vec2 position, UISize size, CaKernel* kernel)
    : ui::UIView(position, size), kernel_(kernel) {
    setBackgroundColor(kProjectPageWhite);
    goOnline_ = projectPageButton("projec0-1#UIButton", {160, 670}, {140, 32}, ui::TextId::GoOnline);
    goOnline_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (project_ != nullptr) {
            setProjectOnline(project_, 1);
            updateOnlineButton();
        }
    };
    settings_ = projectPageButton("projec0-2#UIButton", {20, 730}, {150, 32}, ui::TextId::Settings);
    settings_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onSettings) {
            onSettings();
        }
    };
    relvane_ = projectPageButton("projec0-3#UIButton", {180, 730}, {140, 32}, ui::TextId::Relvane);
    relvane_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onRelvane) {
            onRelvane();
        }
    };
    addChild(goOnline_);
    addChild(settings_);
    addChild(relvane_);
    updateOnlineButton();
}

void ProjectPage::setProject(CaProject* project) {
    project_ = project;
    updateOnlineButton();
    setNeedsDisplay(false);
}

void ProjectPage::updateOnlineButton() {
    goOnline_->setHidden(project_ == nullptr || isProjectOnline(project_) != 0);
}

ProjectPageState ProjectPage::stateFor(uint32_t online, int32_t state, int32_t detail) {
    using S = CaImageSourceConnectionStatus;
    if (online == 0) {
        return {ui::TextId::OfflineCaps, kProjectPageGrey};
    }
    switch (state) {
    case S::Connecting:
        return {ui::TextId::ConnectingCaps, kProjectPageAmber};
    case S::Connected:
        return {ui::TextId::OnlineCaps, kProjectPageGreen};
    case S::Failed:
        switch (detail) {
        case S::DetailNone:
            return {ui::TextId::Error, kProjectPageRed};
        case S::DetailLoginFailed:
            return {ui::TextId::AuthenticationFailed, kProjectPageRed};
        case S::DetailFirmwareNotSupported:
            return {ui::TextId::FirmwareUnsupported, kProjectPageRed};
        case S::DetailDeviceNotSupported:
            return {ui::TextId::DeviceUnsupported, kProjectPageRed};
        case S::DetailMacMismatch:
            return {ui::TextId::MacMismatch, kProjectPageRed};
        case S::DetailUntrustedCertificate:
            return {ui::TextId::UntrustedCertificateCaps, kProjectPageRed};
        default:
            return {ui::TextId::NA, kProjectPageRed};
        }
    default:
        return {ui::TextId::NA, kProjectPageGrey};
    }
}

UIRect ProjectPage::coverSource(uint32_t width, uint32_t height, float bandWidth) {
    if (width == 0 || height == 0 || bandWidth <= 0) {
        return {0, 0, 1, 1};
    }
    const float picture = static_cast<float>(height) / static_cast<float>(width);
    const float band = kBandHeight / bandWidth;
    if (picture >= band) {
        const float share = band / picture;
        return {(1 - share) * 0.5f, 0, (1 + share) * 0.5f, 1};
    }
    const float share = picture / band;
    return {0, (1 - share) * 0.5f, 1, (1 + share) * 0.5f};
}

ProjectPageTaskCounts ProjectPage::countTasks(const CaEvaluation* evaluation) {
    ProjectPageTaskCounts counts{};
    const int32_t count = evaluation != nullptr ? CaEvaluation::getTaskCount(evaluation) : 0;
    const CaTask* tasks = count > 0 ? CaEvaluation::getTasks(evaluation) : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (tasks[i].severity < counts.size()) {
            ++counts[tasks[i].severity];
        }
    }
    return counts;
}

std::array<float, 4> ProjectPage::taskGroupPositions(const ProjectPageTaskCounts& counts) {
    std::array<float, 4> positions{-1, -1, -1, -1};
    float offset = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0) {
            positions[i] = 130 + offset;
            offset += 120;
        }
    }
    return positions;
}

void ProjectPage::onDraw(UIDrawContext& context) {
    ui::UIView::onDraw(context);
    const float width = getSize().width;
    context.fillRect({kBandTop, 0, kBandTop + kBandHeight, width}, kProjectPageBand);
    const CaFrame* frame = project_ != nullptr ? getProjectFrame(project_) : nullptr;
    if (frame != nullptr && frame->image != 0) {
        context.drawBitmap(static_cast<int>(frame->image), frame->width, frame->height,
                           {kBandTop, 0, kBandTop + kBandHeight, width},
                           coverSource(frame->width, frame->height, width), 1, 0);
    }
    projectPageDrawText(context, ui::localized(ui::TextId::ProjectInformation),
                        {382, 40, 402, 0.4f * width + 20}, 6, kProjectPageBlack, 0, 0);
    const char16_t* name = project_ != nullptr ? getProjectName(project_) : nullptr;
    if (name != nullptr && name[0] != 0) {
        projectPageDrawText(context, name, {412, 40, 432, 0.4f * width + 20}, 4, kProjectPageBlue, 0, 0);
    }
    drawSummary(context, kernel_ != nullptr ? CaKernel::fetchResult(kernel_) : nullptr, width);
    drawInformation(context);
}

void ProjectPage::drawSummary(UIDrawContext& context, const CaKernelResult* result, float width) {
    // The calibration badge. A result the exports and the camera would refuse (not solved, or solved for
    // marks that have changed since) is shown as no calibration at all.
    const bool complete = result != nullptr && kernel_ != nullptr &&
                          calibrationExportRefusal(*result, kernel_->jobSerial) == CaExportRefusal::None;
    const ProjectPageTaskCounts counts = countTasks(result != nullptr ? result->evaluation : nullptr);
    const UIRect badge{486 - 38, 70 - 40, 486 + 38, 70 + 40};
    context.fillEllipse(badge, complete ? kProjectPageGreen : kProjectPageGrey);
    projectPageDrawText(context, complete ? kProjectPageBadgeDone : kProjectPageBadgeOpen, badge, 13,
                        kProjectPageWhite, 2, 2);

    const bool available = complete && counts[0] == 0 && counts[1] == 0;
    projectPageDrawText(
        context,
        ui::localized(available ? ui::TextId::CalibrationAvailable : ui::TextId::CalibrationNotYetComplete),
        {456, 130, 486, 430}, 6, available ? kProjectPageGreen : kProjectPageBand, 0, 2);
    const std::array<float, 4> positions = taskGroupPositions(counts);
    uint32_t lastShown = 0;
    for (uint32_t severity = 0; severity < 4; ++severity) {
        lastShown = positions[severity] >= 0 ? severity : lastShown;
    }
    for (uint32_t severity = 0; severity < 4; ++severity) {
        const float x = positions[severity];
        if (x < 0) {
            continue;
        }
        const UIColor color = projectPageSeverityColor(severity);
        const UIRect pill{496, x, 512, x + 20};
        context.fillRoundedRect(pill, 8, color);
        char number[16];
        std::snprintf(number, sizeof(number), "%u", counts[severity]);
        const std::u16string digits(number, number + std::strlen(number));
        projectPageDrawText(context, digits.c_str(), pill, 5, kProjectPageWhite, 2, 2);
        // A label longer than its box is cut with an ellipsis instead of running into the next pill; the
        // last group's label may use the rest of the line.
        const float labelRight = severity == lastShown ? std::max(x + 100, width - 20) : x + 100;
        projectPageDrawText(context, ui::localized(kProjectPageGroupTexts[severity]),
                            {496, x + 24, 512, labelRight}, 5, kProjectPageBlack, 0, 2,
                            TextLayoutFlags::SingleLine | TextLayoutFlags::Ellipsis);
    }
}

void ProjectPage::drawInformation(UIDrawContext& context) {
    CaImageSource* source = project_ != nullptr ? getProjectImageSource(project_) : nullptr;
    CaImageSourceConnectionStatus status;
    CaImageSourceInfo info;
    if (source != nullptr) {
        status = getImageSourceConnectionStatus(source);
        getImageSourceInfo(source, &info);
    } else {
        status.state = 0;
        status.detail = 0;
    }
    std::u16string uri = u"-";
    if (info.kind == CaImageSource::TypeCamera) {
        if (info.relvaneDeviceId != 0 || info.relvaneDeviceIdLow != 0) {
            uri = u"Relvane";
        } else {
            uri.assign(info.host, info.host + std::strlen(info.host));
        }
    }
    char macText[24];
    std::snprintf(macText, sizeof(macText), "%02X-%02X-%02X-%02X-%02X-%02X", info.mac[0], info.mac[1],
                  info.mac[2], info.mac[3], info.mac[4], info.mac[5]);
    const std::u16string mac(macText, macText + std::strlen(macText));
    const std::u16string values[5] = {uri, mac, u"-", u"-", u"-"};
    for (int j = 0; j < 5; ++j) {
        const float x = 40.0f + 200.0f * static_cast<float>(j / 3);
        const float y = 556.0f + 40.0f * static_cast<float>(j % 3);
        projectPageDrawText(context, ui::localized(kProjectPageInfoTexts[j]), {y, x, y + 14, x + 200}, 9,
                            kProjectPageBlue, 0, 0);
        projectPageDrawText(context, values[j].c_str(), {y + 14, x, y + 54, x + 200}, 7, kProjectPageBlack, 0,
                            0);
    }
    const ProjectPageState state = stateFor(isProjectOnline(project_), status.state, status.detail);
    const UIRect pill{676, 40, 700, 140};
    context.fillRoundedRect(pill, 6, state.color);
    projectPageDrawText(context, ui::localized(state.text), pill, 5, ui::shadeColor(state.color, 0), 2, 2);
}
