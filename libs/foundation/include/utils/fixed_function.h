#pragma once

#include "utils/assert.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace utils {

template<class Signature, std::size_t Capacity = 64, std::size_t Alignment = 8>
class FixedFunction;

// A copyable callable whose target lives in `Capacity` bytes inside the object; it never allocates, and a
// target that does not fit is refused at compile time.
template<class R, class... Args, std::size_t Capacity, std::size_t Alignment>
class FixedFunction<R(Args...), Capacity, Alignment> {
public:
    FixedFunction() = default;
    FixedFunction(std::nullptr_t) {}

    template<class F>
    requires(!std::is_same_v<std::decay_t<F>, FixedFunction> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, Args...>) FixedFunction(F&& target) {
        using Target = std::decay_t<F>;
        static_assert(sizeof(Target) <= Capacity, "the target does not fit into the function's storage");
        static_assert(alignof(Target) <= Alignment, "the target needs a stronger alignment than the storage");
        static_assert(std::is_copy_constructible_v<Target>, "the target must be copyable");
        new (storage_) Target(std::forward<F>(target));
        invoker_ = &invoke<Target>;
        copy_ = &copyTarget<Target>;
        destroy_ = &destroyTarget<Target>;
    }

    FixedFunction(const FixedFunction& other) { copyFrom(other); }

    FixedFunction& operator=(const FixedFunction& other) {
        if (this != &other) {
            reset();
            copyFrom(other);
        }
        return *this;
    }

    FixedFunction& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    ~FixedFunction() { reset(); }

    explicit operator bool() const { return invoker_ != nullptr; }

    R operator()(Args... args) const {
        KV_CHECK_MSG(invoker_ != nullptr, "Call of an empty FixedFunction");
        return invoker_(const_cast<std::byte*>(storage_), std::forward<Args>(args)...);
    }

    // Destroys the target and leaves the function empty.
    void reset() {
        if (invoker_ != nullptr && destroy_ != nullptr) {
            destroy_(storage_);
        }
        invoker_ = nullptr;
        copy_ = nullptr;
        destroy_ = nullptr;
    }

private:
    using Invoker = R (*)(void* storage, Args&&... args);
    using CopyRoutine = void (*)(void* to, const void* from);
    using DestroyRoutine = void (*)(void* storage);

    template<class Target>
    static R invoke(void* storage, Args&&... args) {
        return (*std::launder(static_cast<Target*>(storage)))(std::forward<Args>(args)...);
    }
    template<class Target>
    static void copyTarget(void* to, const void* from) {
        new (to) Target(*static_cast<const Target*>(from));
    }
    template<class Target>
    static void destroyTarget(void* storage) {
        std::launder(static_cast<Target*>(storage))->~Target();
    }

    void copyFrom(const FixedFunction& other) {
        if (other.invoker_ == nullptr) {
            return;
        }
        other.copy_(storage_, other.storage_);
        invoker_ = other.invoker_;
        copy_ = other.copy_;
        destroy_ = other.destroy_;
    }

    Invoker invoker_ = nullptr;
    alignas(Alignment) std::byte storage_[Capacity];
    CopyRoutine copy_ = nullptr;
    DestroyRoutine destroy_ = nullptr;
};

} // namespace utils
