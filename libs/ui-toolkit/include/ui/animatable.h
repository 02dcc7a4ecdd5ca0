#pragma once

#include "math/types.h"
#include "ui/animation.h"
#include "ui/graphics_types.h"
#include "ui/ui_rect.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

// Animatable values: the current (presentation) value together with the start and target of a running
// animation and the track that drives it. Set outside an animation block, a value changes at once; inside a
// block the block's track captures it and moves it from start to target (ui/animation.h).
//
// Thread: main thread only.

namespace ui {

// The wrapper of a scalar: the current value lives in `value`.
template<class T>
struct ANIMATABLE_INTEGRAL_WRAPPER {
    T value{};
    operator T() const { return value; }
};

namespace animatable_detail {

inline bool sameValue(float a, float b) {
    return a == b;
}
inline bool sameValue(int a, int b) {
    return a == b;
}
inline bool sameValue(unsigned a, unsigned b) {
    return a == b;
}
inline bool sameValue(const math::vec2& a, const math::vec2& b) {
    return a.x == b.x && a.y == b.y;
}
inline bool sameValue(const UISize& a, const UISize& b) {
    return a.width == b.width && a.height == b.height;
}
inline bool sameValue(const UIColor& a, const UIColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
inline bool sameValue(const UIRect& a, const UIRect& b) {
    return a == b;
}

inline float lerpValue(float a, float b, float f) {
    return a + (b - a) * f;
}
template<class I>
requires std::is_integral_v<I> I lerpValue(I a, I b, float f) {
    const auto delta = static_cast<double>(static_cast<std::int64_t>(b) - static_cast<std::int64_t>(a));
    return static_cast<I>(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(std::trunc(delta * f)));
}
inline math::vec2 lerpValue(const math::vec2& a, const math::vec2& b, float f) {
    return {lerpValue(a.x, b.x, f), lerpValue(a.y, b.y, f)};
}
inline UISize lerpValue(const UISize& a, const UISize& b, float f) {
    return {lerpValue(a.width, b.width, f), lerpValue(a.height, b.height, f)};
}
inline UIColor lerpValue(const UIColor& a, const UIColor& b, float f) {
    return {lerpValue(a.r, b.r, f), lerpValue(a.g, b.g, f), lerpValue(a.b, b.b, f), lerpValue(a.a, b.a, f)};
}
inline UIRect lerpValue(const UIRect& a, const UIRect& b, float f) {
    return {lerpValue(a.top, b.top, f), lerpValue(a.left, b.left, f), lerpValue(a.bottom, b.bottom, f),
            lerpValue(a.right, b.right, f)};
}

} // namespace animatable_detail

template<class T, UIEasing::Function Easing = nullptr,
         class Wrapper = std::conditional_t<std::is_class_v<T>, T, ANIMATABLE_INTEGRAL_WRAPPER<T>>>
class animatable final : public IAnimatable, public Wrapper {
public:
    enum Status : int { Started = 0, Running = 1, Idle = 2 };

    animatable() = default;
    explicit animatable(const T& value) : Wrapper(wrap(value)), start_(value), target_(value) {}
    ~animatable() override {
        if (track_ != nullptr) {
            UIAnimation::manager().detachProperty(this, track_);
        }
    }
    animatable(const animatable&) = delete;
    animatable& operator=(const animatable&) = delete;

    // The set rule: captured by an open block, at once outside one, retargeted or ignored while a track
    // drives the value.
    void setValue(const T& v) {
        using animatable_detail::sameValue;
        UIAnimationManager& manager = UIAnimation::manager();
        UIAnimationTrack* const before = track_;
        const bool captured = manager.captureProperty(this, track_);
        if (status_ != Idle && sameValue(target_, v)) {
            return;
        }
        if (captured || status_ != Running) {
            if (before == nullptr) {
                start_ = current();
            }
            target_ = v;
            current() = v;
        } else if (manager.retargetProperty(this, track_)) {
            start_ = current();
            target_ = v;
        }
    }

    // Sets current, start and target together, bypassing animation (hidden views use it). A track that
    // drives the value lets it go first.
    void setImmediate(const T& v) {
        if (track_ != nullptr) {
            UIAnimation::manager().detachProperty(this, track_);
            status_ = Idle;
        }
        current() = v;
        start_ = v;
        target_ = v;
    }

    const T& get() const { return current(); }
    const T& target() const { return target_; }
    const T& start() const { return start_; }
    UIAnimationTrack* track() const { return track_; }
    Status status() const { return status_; }
    bool isAnimating() const { return track_ != nullptr; }

    void update(float, float eased, UIEasing::EEasingStatus s) override {
        if (track_ == nullptr) {
            return;
        }
        if (s == UIEasing::ES_Start || s == UIEasing::ES_Running) {
            status_ = static_cast<Status>(s);
        }
        const float f = Easing != nullptr ? Easing(eased, s) : eased;
        if (s == UIEasing::ES_Completed && f == 1.0f) {
            current() = target_;
        } else {
            current() = animatable_detail::lerpValue(start_, target_, f);
        }
    }

    void finish(int trackState) override {
        if (trackState == UIAnimationTrack::S_Preparing) {
            current() = start_;
        }
        start_ = current();
    }

    void detach(UIAnimationResult) override {
        track_ = nullptr;
        status_ = Idle;
    }

private:
    static Wrapper wrap(const T& value) {
        if constexpr (std::is_same_v<Wrapper, T>) {
            return value;
        } else {
            return Wrapper{value};
        }
    }
    T& current() {
        if constexpr (std::is_same_v<Wrapper, T>) {
            return static_cast<T&>(*this);
        } else {
            return this->value;
        }
    }
    const T& current() const {
        if constexpr (std::is_same_v<Wrapper, T>) {
            return static_cast<const T&>(*this);
        } else {
            return this->value;
        }
    }

    T start_{};
    T target_{};
    UIAnimationTrack* track_ = nullptr;
    Status status_ = Idle;
};

using UIAnimatableVec2 = animatable<math::vec2>;
using UIAnimatableSize = animatable<UISize>;
using UIAnimatableFloat = animatable<float>;
using UIAnimatableColor = animatable<UIColor>;
using UIAnimatableRect = animatable<UIRect>;
using UIAnimatableDirtyMask = animatable<unsigned, UIEasing::LockMinimumTargetValue>;
using UIAnimatableTransitionState = animatable<int, UIEasing::SetTargetWhenDone>;

} // namespace ui
