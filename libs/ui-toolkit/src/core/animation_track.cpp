#include "ui/animation.h"

namespace ui {

void UIAnimationTrack::setRelativeStartTime(float fraction) {
    const float start = duration_ * fraction;
    if (start >= 0 && start < duration_) {
        pendingStartTime_ = start;
    }
}

void UIAnimationTrack::setRelativeDuration(float fraction) {
    const float length = duration_ * fraction;
    if (length > 0 && length <= duration_) {
        pendingDuration_ = length;
    }
}

void UIAnimationTrack::setAnimationsSuspended(bool suspended) {
    suspensionDepth_ += suspended ? 1 : -1;
}

// With a start offset the track continues a replaced animation: the easing curve is re-mapped so that it
// starts at 0 where the old one stood and still ends at 1.
float UIAnimationTrack::applyEasing(float progress, UIEasing::EEasingStatus status) const {
    float eased = 0;
    if (startOffset_ > 0) {
        const float denominator = 1 - startEased_;
        const float value = easing_((1 - startOffset_) * progress + startOffset_, status);
        eased = denominator != 0 ? (value - startEased_) / denominator : 1.0f;
    } else {
        eased = easing_(progress, status);
    }
    return reversed_ ? 1 - eased : eased;
}

int UIAnimationTrack::findSlot(const IAnimatable* property) const {
    for (int i = 0; i < propertyCount_; ++i) {
        if (slots_[i].property == property) {
            return i;
        }
    }
    return -1;
}

void UIAnimationTrack::updateProperties(float progress, float eased, UIEasing::EEasingStatus status) {
    for (int i = 0; i < propertyCount_; ++i) {
        if (IAnimatable* property = slots_[i].property) {
            property->update(progress, eased, status);
        }
    }
}

} // namespace ui
