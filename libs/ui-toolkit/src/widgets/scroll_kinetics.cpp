#include "ui/scroll_kinetics.h"

#include "sys/clock.h"

#include <cmath>

namespace ui {

namespace {

// A sample turning further than this from the accumulated drag direction starts a new estimate.
constexpr float kKineticsMaxTurn = 0.7853982f;
// A release this long after the last sample does not glide.
constexpr uint64_t kKineticsMaxReleasePauseMs = 40;
// Friction per step, as a fraction of the velocity.
constexpr float kKineticsFriction = 0.0981f;
constexpr float kKineticsStepsPerSecond = 62.499996f;
// Rounding of the float sums must not cost a step: 48 ms are three steps.
constexpr float kKineticsStepSlack = 1e-6f;

float kineticsOverscrollAxis(float p, float view, float content) {
    if (p > 0) {
        return p;
    }
    if (view > p + content) {
        return -(view - (p + content));
    }
    return 0;
}

uint64_t kineticsElapsedMs(uint64_t now, uint64_t then) {
    return now > then ? sys::ticksToMilliseconds(now - then) : 0;
}

} // namespace

void UIScrollKinetics::setBounds(math::vec2 viewSize, math::vec2 contentSize, bool bounceEnabled) {
    KV_ASSERT_OWNER_THREAD(thread_);
    viewSize_ = viewSize;
    contentSize_ = contentSize;
    bounceEnabled_ = bounceEnabled;
}

void UIScrollKinetics::stop() {
    KV_ASSERT_OWNER_THREAD(thread_);
    velocity_ = {0, 0};
    acceleration_ = {0, 0};
}

void UIScrollKinetics::restartMotion() {
    sampleSum_ = {0, 0};
    sampleTime_ = 0;
    velocity_ = {0, 0};
    acceleration_ = {0, 0};
    sampleCount_ = 0;
    bounceState_ = 0;
}

math::vec2 UIScrollKinetics::overscroll() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return {kineticsOverscrollAxis(position_.x, viewSize_.x, contentSize_.x),
            kineticsOverscrollAxis(position_.y, viewSize_.y, contentSize_.y)};
}

bool UIScrollKinetics::isOutOfRange() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const math::vec2 o = overscroll();
    return o.x * o.x + o.y * o.y > 0.25f;
}

void UIScrollKinetics::beginDrag(uint64_t ticks) {
    KV_ASSERT_OWNER_THREAD(thread_);
    dragging_ = true;
    sampleCount_ = 0;
    sampleSum_ = {0, 0};
    sampleTime_ = 0;
    lastSampleTicks_ = ticks;
}

void UIScrollKinetics::addSample(math::vec2 d, float elapsedMs, uint64_t ticks) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (sampleSum_.x != 0 || sampleSum_.y != 0) {
        const float lengths = std::sqrt(d.x * d.x + d.y * d.y) *
                              std::sqrt(sampleSum_.x * sampleSum_.x + sampleSum_.y * sampleSum_.y);
        float cosine = lengths > 0 ? (sampleSum_.x * d.x + sampleSum_.y * d.y) / lengths : 1.0f;
        cosine = std::fmax(-1.0f, std::fmin(1.0f, cosine));
        if (std::acos(cosine) > kKineticsMaxTurn) {
            restartMotion();
            return;
        }
    }
    sampleSum_.x += d.x;
    sampleSum_.y += d.y;
    sampleCount_ += 1;
    lastSampleTicks_ = ticks;
    sampleTime_ += elapsedMs * 0.001f;
}

void UIScrollKinetics::endDrag(uint64_t ticks) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (dragging_) {
        bounceState_ = 0;
        const uint64_t elapsed = kineticsElapsedMs(ticks, lastSampleTicks_);
        if ((bounceEnabled_ && isOutOfRange()) || elapsed > kKineticsMaxReleasePauseMs) {
            restartMotion();
            atRest_ = false;
        } else if (sampleCount_ > 0 && sampleTime_ > 0) {
            velocity_ = {sampleSum_.x / sampleTime_, sampleSum_.y / sampleTime_};
            const float t2 = sampleTime_ * sampleTime_;
            acceleration_ = {sampleSum_.x / t2, sampleSum_.y / t2};
            stepDelta_ = sampleSum_;
            atRest_ = false;
        }
    }
    sampleCount_ = 0;
    dragging_ = false;
}

void UIScrollKinetics::fling(math::vec2 d, float seconds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (dragging_ || !(seconds > 0)) {
        return;
    }
    const float ty = std::trunc(position_.y);
    const float tx = std::trunc(position_.x);
    const bool refuseY = (ty >= 0 && d.y < 0) || (contentSize_.y <= viewSize_.y - ty && d.y > 0);
    const bool refuseX = (tx >= 0 && d.x < 0) || (contentSize_.x <= viewSize_.x - tx && d.x > 0);
    if (refuseY || refuseX) {
        return;
    }
    if (bounceState_ == 1 && (d.y * velocity_.y < 0 || velocity_.x * d.x < 0)) {
        bounceState_ = (d.x < 0 || d.y < 0) ? -1 : -2;
    } else {
        bounceState_ = 0;
    }
    velocity_ = {d.x / seconds, d.y / seconds};
    acceleration_ = {d.x / (seconds * seconds), d.y / (seconds * seconds)};
    stepDelta_ = d;
    atRest_ = false;
}

bool UIScrollKinetics::springRuns(math::vec2 o) const {
    if (!bounceEnabled_ || !(o.x * o.x + o.y * o.y > 0.25f)) {
        return false;
    }
    if (bounceState_ == -1) {
        return o.x > 0 || o.y > 0;
    }
    if (bounceState_ == -2) {
        return o.x < 0 || o.y < 0;
    }
    return true;
}

void UIScrollKinetics::springStep(math::vec2 o) {
    if (bounceState_ != 1) {
        restartMotion();
        bounceState_ = 1;
    }
    velocity_.x += (-stiffness_ * o.x - damping_ * velocity_.x) * kStepSeconds;
    velocity_.y += (-stiffness_ * o.y - damping_ * velocity_.y) * kStepSeconds;
    position_.x += velocity_.x * kStepSeconds;
    position_.y += velocity_.y * kStepSeconds;
}

void UIScrollKinetics::glideStep() {
    const float h = 0.5f * kStepSeconds * kStepSeconds;
    const math::vec2 d{acceleration_.x * h + velocity_.x * kStepSeconds,
                       acceleration_.y * h + velocity_.y * kStepSeconds};
    stepDelta_ = d;
    if (d.x * d.x + d.y * d.y > 1.0f) {
        const math::vec2 next{-mass_ * kKineticsFriction * velocity_.x * kKineticsStepsPerSecond / mass_,
                              -mass_ * kKineticsFriction * velocity_.y * kKineticsStepsPerSecond / mass_};
        velocity_.x += (next.x + acceleration_.x) * 0.5f * kStepSeconds;
        velocity_.y += (next.y + acceleration_.y) * 0.5f * kStepSeconds;
        acceleration_ = next;
        position_.x -= d.x;
        position_.y -= d.y;
    } else {
        restartMotion();
        atRest_ = true;
    }
}

bool UIScrollKinetics::step(float elapsedMs, bool& moved) {
    KV_ASSERT_OWNER_THREAD(thread_);
    moved = false;
    if (atRest_) {
        return false;
    }
    if (elapsedMs == 0 || dragging_) {
        return true;
    }
    float total = elapsedMs * 0.001f + carriedTime_;
    if (total < kStepSeconds - kKineticsStepSlack) {
        carriedTime_ = total;
        return true;
    }
    do {
        total -= kStepSeconds;
        const math::vec2 o = overscroll();
        if (springRuns(o)) {
            springStep(o);
            moved = true;
        } else if (!atRest_) {
            const math::vec2 before = position_;
            glideStep();
            moved = moved || before.x != position_.x || before.y != position_.y;
        }
    } while (total >= kStepSeconds - kKineticsStepSlack);
    carriedTime_ = total > 0 ? total : 0;
    return !atRest_;
}

} // namespace ui
