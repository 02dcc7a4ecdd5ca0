#pragma once

// A flag that a callback captures to learn whether the object that asked for it still exists. The owner
// holds an AliveFlag as a member; a callback captures `flag.watch()` and returns early when the watch
// reports the owner gone. The owner can also end the flag early (at the start of its destructor), so that
// callbacks fired while its members are torn down see it gone as well.
//
// Both ends belong to one thread: a watch checked on another thread would race with the owner's
// destruction. Work coming from other threads is posted to the owner's thread first.

#include <memory>

namespace utils {

class AliveFlag {
public:
    class Watch {
    public:
        Watch() = default;

        bool alive() const {
            const std::shared_ptr<bool> flag = flag_.lock();
            return flag && *flag;
        }
        explicit operator bool() const { return alive(); }

    private:
        friend class AliveFlag;
        explicit Watch(std::weak_ptr<bool> flag) : flag_(std::move(flag)) {}

        std::weak_ptr<bool> flag_;
    };

    AliveFlag() : flag_(std::make_shared<bool>(true)) {}
    ~AliveFlag() { end(); }

    AliveFlag(const AliveFlag&) = delete;
    AliveFlag& operator=(const AliveFlag&) = delete;

    Watch watch() const { return Watch(flag_); }

    // Every watch reports the owner gone from now on.
    void end() { *flag_ = false; }

private:
    std::shared_ptr<bool> flag_;
};

} // namespace utils
