#pragma once

#include "app/rendering/vector-renderer/vector_text_target.h"
#include "sys/thread_checker.h"

namespace vg {
struct Context;
}

// The text target of the vector graphics context: fonts registered with its text stash (not copied),
// prepared strings and text runs drawn into its current frame, queries at its current text scale.
//
// Thread: main UI thread only, like the vector context.
class VectorContextTextTarget final : public VectorTextTarget {
public:
    explicit VectorContextTextTarget(vg::Context* context) : context_(context) {}

    vg_rs::FontHandle createFont(const char* name, const std::uint8_t* data, std::int32_t size, int faceIndex,
                                 bool openOnFirstUse) override;
    vg_rs::TextQueryContext textQueries() override;
    StringHandle createString(const VectorTextConfig& config, const char* begin, const char* end) override;
    void destroyString(StringHandle string) override;
    void drawString(StringHandle string, std::uint32_t color, float x, float y) override;
    void drawText(const VectorTextConfig& config, float x, float y, const char* begin,
                  const char* end) override;

private:
    vg::Context* context_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
