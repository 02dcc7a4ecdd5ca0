#pragma once
// A small map from a device parameter bit to the view that edits it, kept as two parallel arrays in the
// order the parameters were added. Lookups search linearly from the front; ids are unique. Main thread only.

#include "sys/thread_checker.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>
#include <vector>

class ParameterViewMap {
public:
    // The view of an id; when the id is missing it is appended with an empty slot.
    std::shared_ptr<ui::UIView>& slotFor(std::int32_t id);
    // Replaces the view of an existing id or appends id and view.
    void setView(std::int32_t id, std::shared_ptr<ui::UIView> view);
    // Null when the id is missing.
    ui::UIView* find(std::int32_t id) const;

    std::size_t size() const { return ids_.size(); }
    std::int32_t idAt(std::size_t index) const { return ids_[index]; }
    ui::UIView* viewAt(std::size_t index) const { return views_[index].get(); }

private:
    std::vector<std::int32_t> ids_;
    std::vector<std::shared_ptr<ui::UIView>> views_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
