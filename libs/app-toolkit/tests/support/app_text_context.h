#pragma once

#include "rendering/vector-renderer/font_table.h"
#include "rendering/vector-renderer/textcontext_vg.h"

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
                            utils::IHeap* heap = nullptr) {
        char pattern[] = "/tmp/kv-text-context-XXXXXX";
        home_ = mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value != nullptr ? value : "");
            setenv(name, home_.c_str(), 1);
        }
        io_ = std::make_unique<io::IOManagerLinux>(utils::defaultHeap(), "kelvaratest", "Kelvara Test");
        for (int i = 0; i < app::kFontFileCount; ++i) {
            paths_[i] = std::string(KV_FONT_DIR) + "/" +
                        std::filesystem::path(app::fontFile(i).path).filename().string();
            if (std::find(missing.begin(), missing.end(), i) != missing.end()) {
                paths_[i] += ".missing";
            }
            overrides_[i] = {i, app::fontFile(i).name, paths_[i].c_str(), scaleOf(i)};
        }
        context_.reset(UITextContextImpl::create(heap, nullptr, nullptr, overrides_, app::kFontFileCount));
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
    // The size scale of the classes that use a font file (1.0 for files no class uses).
    static float scaleOf(int fontFile) {
        for (int c = 0; c < app::kBuiltInFontClassCount; ++c) {
            if (app::fontClassInfo(c).fontFile == fontFile) {
                return app::fontClassInfo(c).sizeScale;
            }
        }
        return 1.0f;
    }

    std::string home_;
    std::vector<std::pair<std::string, std::string>> saved_;
    std::unique_ptr<io::IOManagerLinux> io_;
    std::string paths_[app::kFontFileCount];
    UITextContextImpl::FontOverride overrides_[app::kFontFileCount];
    struct Destroy {
        void operator()(UITextContextImpl* context) const { UITextContextImpl::destroy(context); }
    };
    std::unique_ptr<UITextContextImpl, Destroy> context_;
};

} // namespace testing_support
