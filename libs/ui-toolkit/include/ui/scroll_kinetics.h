#pragma once
// The physics behind every scroll view: a release velocity estimated from the drag samples, a glide with
// friction, a damped spring that pulls content lying beyond an edge back into range, and the short glide
// of a wheel notch. It knows nothing of views: the owner feeds positions, samples and sizes and advances it
// once per frame with the elapsed milliseconds.
//
// Positions are content offsets (0 at the top or left edge, negative when scrolled), velocities in units
// per second, sample times in counter ticks. Time is integrated in fixed steps of 16 ms; the remainder is
// carried to the next call of the same instance.
//
// Sign convention: a drag sample is the previous pointer position minus the current one; the glide
// subtracts its displacement from the position, the spring adds its velocity to it.
//
// Thread: main thread only.

#include "math/types.h"
#include "sys/thread_checker.h"

#include <cstdint>

namespace ui {

class UIScrollKinetics {
public:
    static constexpr float kStepSeconds = 0.016f;

    UIScrollKinetics() = default;

    void setBounds(math::vec2 viewSize, math::vec2 contentSize, bool bounceEnabled);
    void setPosition(math::vec2 position) { position_ = position; }
    math::vec2 getPosition() const { return position_; }
    math::vec2 getVelocity() const { return velocity_; }
    math::vec2 getStepDelta() const { return stepDelta_; }
    bool isAtRest() const { return atRest_; }
    bool isDragging() const { return dragging_; }
    // The time below one step carried to the next call, in seconds.
    float carriedTime() const { return carriedTime_; }

    // Velocity and acceleration to 0; the at-rest flag is left alone.
    void stop();
    void beginDrag(uint64_t ticks);
    void addSample(math::vec2 displacement, float elapsedMs, uint64_t ticks);
    void endDrag(uint64_t ticks);
    // A glide of `displacement` over `seconds` (the mouse wheel); refused toward an edge already reached.
    void fling(math::vec2 displacement, float seconds);
    // Advances by whole 16 ms steps; false when at rest. `moved` tells whether the position changed.
    bool step(float elapsedMs, bool& moved);

    // Beyond the top or left edge positive, beyond the bottom or right edge negative, 0 inside.
    math::vec2 overscroll() const;
    bool isOutOfRange() const;

private:
    void restartMotion();
    bool springRuns(math::vec2 over) const;
    void springStep(math::vec2 over);
    void glideStep();

    float mass_ = 1.0f;
    float stiffness_ = 225.0f;
    float damping_ = 30.0f;
    math::vec2 acceleration_{0, 0};
    math::vec2 velocity_{0, 0};
    math::vec2 position_{0, 0};
    math::vec2 stepDelta_{0, 0};
    int32_t sampleCount_ = 0;
    math::vec2 sampleSum_{0, 0};
    float sampleTime_ = 0;
    math::vec2 viewSize_{0, 0};
    math::vec2 contentSize_{0, 0};
    bool dragging_ = false;
    bool atRest_ = true;
    bool bounceEnabled_ = false;
    // 0 none; 1 spring running; -1 and -2 a spring interrupted by a wheel glide toward the top or left (-1)
    // or toward the bottom or right (-2).
    int32_t bounceState_ = 0;
    uint64_t lastSampleTicks_ = 0;
    float carriedTime_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
