#pragma once

// A type-erased payload handed through the toolkit (transition data, drag-and-drop contents); the toolkit
// never looks inside, the receiver casts it to the type it expects.

namespace ui {

class AnyData {
public:
    virtual ~AnyData() = default;
};

} // namespace ui
