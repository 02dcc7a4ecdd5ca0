#pragma once

#include "app/rendering/vector-renderer/font_table.h"
#include "app/rendering/vector-renderer/textcontext_vg.h"

#include "io/io_manager_linux.h"
#include "utils/memory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A text context on the application's fonts, opened by absolute path from the build's data folder
// (KV_FONT_DIR) with their classes' size scales, over the given target. The IO manager creates its folders
// under HOME, so HOME and the XDG folders point at a temporary folder while it lives.
class AppTextContext {
public:
    // Font files listed in `missing` are looked for under a name that does not exist. The context and its
    // layouts come from `heap` (the default heap when null).
    explicit AppTextContext(VectorTextTarget* target, std::initializer_list<int> missing = {},
                            utils::IHeap* heap = nullptr)
        : fonts_(KV_FONT_DIR, missing) {
        char pattern[] = "/tmp/kv-text-context-XXXXXX";
        home_ = mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value != nullptr ? value : "");
            setenv(name, home_.c_str(), 1);
        }
        io_ = std::make_unique<io::IOManagerLinux>(utils::defaultHeap(), "kelvaratest", "Kelvara Test");
        context_.reset(
            UITextContextImpl::create(heap, nullptr, nullptr, fonts_.overrides(), app::kFontFileCount));
        context_->initialize(target, io_.get());
    }

    ~AppTextContext() {
        context_->destroyAllTextLayouts();
        context_.reset();
        io_.reset();
        for (const auto& [name, value] : saved_) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::filesystem::remove_all(home_);
    }

    AppTextContext(const AppTextContext&) = delete;
    AppTextContext& operator=(const AppTextContext&) = delete;

    UITextContextImpl& context() { return *context_; }
    UITextContextImpl* operator->() { return context_.get(); }

private:
    std::string home_;
    std::vector<std::pair<std::string, std::string>> saved_;
    std::unique_ptr<io::IOManagerLinux> io_;
    UIFontFolderOverrides fonts_;
    struct Destroy {
        void operator()(UITextContextImpl* context) const { UITextContextImpl::destroy(context); }
    };
    std::unique_ptr<UITextContextImpl, Destroy> context_;
};

} // namespace testing_support
