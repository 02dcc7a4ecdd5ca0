#include "app/platform/screen_driver.h"

#include "app/platform/application.h"
#include "app/platform/ui_window_sdl.h"
#include "app/rendering/vector-renderer/graphicscontext_vg.h"
#include "io/png.h"
#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/label.h"
#include "ui/text_context.h"
#include "ui/text_context_provider.h"
#include "ui/text_field.h"
#include "utils/unicode.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace app {

namespace {

std::string screenDriverUtf8(const char16_t* text, std::size_t units) {
    if (text == nullptr || units == 0) {
        return {};
    }
    const std::size_t bytes = utils::convertUtf16ToUtf8(text, units * 2, nullptr, 0);
    std::string out(bytes, '\0');
    utils::convertUtf16ToUtf8(text, units * 2, out.data(), out.size());
    return out;
}

std::size_t screenDriverLength(const char16_t* text) {
    std::size_t n = 0;
    while (text != nullptr && text[n] != 0) {
        ++n;
    }
    return n;
}

ui::UIView* screenDriverFind(ui::UIView& view, const std::string& query) {
    // A view faded out (a form's hidden row) is not seen, as a hidden one.
    if (view.isHidden() || !(view.getAlpha() > 0)) {
        return nullptr;
    }
    if ((view.getIdentifier() != nullptr && query == view.getIdentifier()) ||
        (!query.empty() && ScreenDriver::textOf(view) == query)) {
        return &view;
    }
    // A form's text fields share their identifier: the title drawn in the field tells them apart.
    if (const auto* field = dynamic_cast<const ui::UITextField*>(&view);
        field != nullptr && !query.empty() &&
        screenDriverUtf8(field->getTitle(), screenDriverLength(field->getTitle())) == query) {
        return &view;
    }
    for (const ui::UIView::ChildEntry& child : view.getChildren()) {
        if (child.view) {
            if (ui::UIView* found = screenDriverFind(*child.view, query)) {
                return found;
            }
        }
    }
    return nullptr;
}

SDL_Keycode screenDriverKey(const std::string& name) {
    static const struct {
        const char* name;
        SDL_Keycode key;
    } kNames[] = {
        {"enter", SDLK_RETURN}, {"tab", SDLK_TAB},     {"escape", SDLK_ESCAPE}, {"backspace", SDLK_BACKSPACE},
        {"left", SDLK_LEFT},    {"right", SDLK_RIGHT}, {"up", SDLK_UP},         {"down", SDLK_DOWN},
        {"delete", SDLK_DELETE}};
    for (const auto& entry : kNames) {
        if (name == entry.name) {
            return entry.key;
        }
    }
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        const int number = std::atoi(name.c_str() + 1);
        if (number >= 1 && number <= 12) {
            return SDLK_F1 + (number - 1);
        }
    }
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        return static_cast<SDL_Keycode>(name[0]);
    }
    return SDLK_UNKNOWN;
}

std::uint64_t screenDriverNowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace

ScreenDriver::ScreenDriver(ui::UIWindowSDL& window, std::function<void()> frame)
    : window_(window), frame_(std::move(frame)) {}

std::string ScreenDriver::textOf(const ui::UIView& view) {
    if (const auto* label = dynamic_cast<const ui::UILabel*>(&view)) {
        return screenDriverUtf8(label->getText().c_str(),
                                static_cast<std::size_t>(label->getText().length()));
    }
    if (const auto* button = dynamic_cast<const ui::UIButton*>(&view)) {
        return screenDriverUtf8(button->getText().c_str(),
                                static_cast<std::size_t>(button->getText().length()));
    }
    if (const auto* field = dynamic_cast<const ui::UITextField*>(&view)) {
        return screenDriverUtf8(field->getText(), screenDriverLength(field->getText()));
    }
    if (const auto* document = dynamic_cast<const ui::UIDocumentView*>(&view)) {
        // The texts of its headings and paragraphs, a line each.
        std::u16string text;
        for (std::size_t i = 0; i < document->nodeCount(); ++i) {
            const std::u16string node = document->nodeText(i);
            if (!node.empty()) {
                text += (text.empty() ? u"" : u"\n") + node;
            }
        }
        return screenDriverUtf8(text.c_str(), text.size());
    }
    return {};
}

std::string ScreenDriver::rowsOf(const ui::UIView& view) {
    const auto* label = dynamic_cast<const ui::UILabel*>(&view);
    UITextContext* context = ui::getUITextContext();
    if (label == nullptr || label->getTextLayout() == nullptr || context == nullptr) {
        return textOf(view);
    }
    // A glyph lower than the one before starts a row.
    const char16_t* text = label->getText().c_str();
    const int units = static_cast<int>(label->getText().length());
    std::u16string rows;
    float top = 0;
    for (int i = 0; i < units; ++i) {
        UIRect glyph;
        if (context->getGlyphPositions(label->getTextLayout(), i, 1, &glyph, 1) != 1) {
            return textOf(view);
        }
        if (i > 0 && glyph.top > top) {
            rows += u'\t';
        }
        top = i == 0 || glyph.top > top ? glyph.top : top;
        rows += text[i];
    }
    return screenDriverUtf8(rows.c_str(), rows.size());
}

std::vector<float> ScreenDriver::frameOf(const ui::UIView& view) {
    const math::vec2 origin = view.convertToWindow({0, 0});
    const UISize size = view.getSize();
    return {origin.x, origin.y, size.width, size.height};
}

bool ScreenDriver::isEnabled(const ui::UIView& view) {
    for (const ui::UIView* at = &view; at != nullptr; at = at->getParent()) {
        if (!at->isEnabled()) {
            return false;
        }
    }
    return true;
}

ui::UIView* ScreenDriver::find(const std::string& query) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return window_.getRootView() ? screenDriverFind(*window_.getRootView(), query) : nullptr;
}

void ScreenDriver::pushMouse(std::uint32_t type, math::vec2 point, bool pressed) {
    const float scale = window_.getScale();
    SDL_Event event{};
    event.type = type;
    const int x = static_cast<int>(point.x * scale);
    const int y = static_cast<int>(point.y * scale);
    if (type == SDL_MOUSEMOTION) {
        event.motion.windowID = SDL_GetWindowID(window_.getSdlWindow());
        event.motion.state = pressed ? SDL_BUTTON_LMASK : 0;
        event.motion.x = x;
        event.motion.y = y;
    } else {
        event.button.windowID = SDL_GetWindowID(window_.getSdlWindow());
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
    }
    event.common.timestamp = SDL_GetTicks();
    SDL_PushEvent(&event);
}

std::vector<float> ScreenDriver::placeOf(const std::string& query) {
    KV_ASSERT_OWNER_THREAD(thread_);
    // Views placed since the last pass have their window origins only after a layout pass: without it a
    // view soon after a screen was built stands where it was made, relative to its card or the corner.
    if (window_.getRootView()) {
        window_.getRootView()->updateLayout(false);
    }
    const ui::UIView* view = find(query);
    return view != nullptr ? frameOf(*view) : std::vector<float>{};
}

bool ScreenDriver::tap(const std::string& query) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::vector<float> frame = placeOf(query);
    if (frame.empty()) {
        return false;
    }
    const math::vec2 centre{frame[0] + frame[2] / 2, frame[1] + frame[3] / 2};
    pushMouse(SDL_MOUSEMOTION, centre, false);
    pushMouse(SDL_MOUSEBUTTONDOWN, centre, true);
    pushMouse(SDL_MOUSEBUTTONUP, centre, false);
    return true;
}

void ScreenDriver::drag(math::vec2 from, math::vec2 to, int steps) {
    KV_ASSERT_OWNER_THREAD(thread_);
    drag(std::vector<math::vec2>{from, to}, steps);
}

void ScreenDriver::drag(const std::vector<math::vec2>& points, int steps) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (points.size() < 2) {
        return;
    }
    steps = std::max(steps, 1);
    pushMouse(SDL_MOUSEMOTION, points.front(), false);
    pushMouse(SDL_MOUSEBUTTONDOWN, points.front(), true);
    for (std::size_t k = 1; k < points.size(); ++k) {
        const math::vec2 from = points[k - 1];
        const math::vec2 to = points[k];
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            pushMouse(SDL_MOUSEMOTION, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, true);
        }
    }
    pushMouse(SDL_MOUSEBUTTONUP, points.back(), false);
}

void ScreenDriver::press(math::vec2 point) {
    KV_ASSERT_OWNER_THREAD(thread_);
    pushMouse(SDL_MOUSEMOTION, point, false);
    pushMouse(SDL_MOUSEBUTTONDOWN, point, true);
}

void ScreenDriver::release(math::vec2 point) {
    KV_ASSERT_OWNER_THREAD(thread_);
    pushMouse(SDL_MOUSEBUTTONUP, point, false);
}

void ScreenDriver::wheel(math::vec2 point, int clicks) {
    KV_ASSERT_OWNER_THREAD(thread_);
    pushMouse(SDL_MOUSEMOTION, point, false);
    // The X server reports a wheel's notches one button press each, so a turn arrives as one event per
    // notch: a single event of several notches would be a wheel delta that no real wheel here produces
    // (three notches at once are a delta of 1, which the timeline, for one, takes as no zoom at all).
    const int notch = clicks > 0 ? 1 : -1;
    for (int i = 0; i != clicks; i += notch) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = SDL_GetWindowID(window_.getSdlWindow());
        event.wheel.y = notch;
        event.wheel.preciseY = static_cast<float>(notch);
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        event.common.timestamp = SDL_GetTicks();
        SDL_PushEvent(&event);
    }
}

void ScreenDriver::type(const std::string& text) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::size_t i = 0;
    while (i < text.size()) {
        // Whole characters only, and room for the terminator.
        std::size_t end = std::min(text.size(), i + SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
        while (end < text.size() && end > i && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SDL_GetWindowID(window_.getSdlWindow());
        std::memcpy(event.text.text, text.data() + i, end - i);
        SDL_PushEvent(&event);
        i = end;
    }
}

bool ScreenDriver::key(const std::string& name) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const SDL_Keycode code = screenDriverKey(name);
    if (code == SDLK_UNKNOWN) {
        return false;
    }
    for (const std::uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = SDL_GetWindowID(window_.getSdlWindow());
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = code;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(code);
        SDL_PushEvent(&event);
    }
    return true;
}

void ScreenDriver::drop(const std::vector<std::string>& paths) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t id = SDL_GetWindowID(window_.getSdlWindow());
    SDL_Event event{};
    event.type = SDL_DROPBEGIN;
    event.drop.windowID = id;
    SDL_PushEvent(&event);
    for (const std::string& path : paths) {
        SDL_Event file{};
        file.type = SDL_DROPFILE;
        file.drop.windowID = id;
        file.drop.file = SDL_strdup(path.c_str()); // the receiver frees it
        SDL_PushEvent(&file);
    }
    SDL_Event complete{};
    complete.type = SDL_DROPCOMPLETE;
    complete.drop.windowID = id;
    SDL_PushEvent(&complete);
}

void ScreenDriver::close() {
    KV_ASSERT_OWNER_THREAD(thread_);
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window_.getSdlWindow());
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&event);
}

bool ScreenDriver::waitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint64_t deadline = screenDriverNowMs() + static_cast<std::uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
        if (predicate()) {
            return true;
        }
        const std::uint64_t passStart = screenDriverNowMs();
        if (passStart >= deadline || !frame_) {
            return false;
        }
        frame_();
        // Passes come as the main loop runs them, at most one a frame time unless an event comes first: a
        // loop of passes without a pause would keep a core busy (and the GL driver's threads with it) while
        // the test waits on a peer.
        const std::uint64_t passTime = screenDriverNowMs() - passStart;
        if (passTime < LinuxApp::kPassTargetMs) {
            SDL_WaitEventTimeout(nullptr, static_cast<int>(LinuxApp::kPassTargetMs - passTime));
        }
    }
}

bool ScreenDriver::waitFor(const std::string& query, bool present, int timeoutMs) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return waitUntil([&] { return (find(query) != nullptr) == present; }, timeoutMs);
}

bool ScreenDriver::screenshot(const std::string& pngPath) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::shared_ptr<UIBitmap> bitmap = window_.createScreenshot(nullptr, 3);
    auto* graphics = bitmap ? dynamic_cast<UIGraphicsContextImpl*>(bitmap->graphicsContext()) : nullptr;
    if (graphics == nullptr) {
        return false;
    }
    std::FILE* file = std::fopen(pngPath.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = graphics->encodeBitmap(
        bitmap->handle(),
        [file](const void* data, std::size_t size) { return std::fwrite(data, 1, size, file) == size; }, 1);
    return std::fclose(file) == 0 && written;
}

std::vector<std::uint8_t> ScreenDriver::screenshotPixels(std::uint32_t* width, std::uint32_t* height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::shared_ptr<UIBitmap> bitmap = window_.createScreenshot(nullptr, 3);
    auto* graphics = bitmap ? dynamic_cast<UIGraphicsContextImpl*>(bitmap->graphicsContext()) : nullptr;
    std::vector<std::uint8_t> png;
    if (graphics == nullptr || !graphics->encodeBitmap(
                                   bitmap->handle(),
                                   [&png](const void* data, std::size_t size) {
                                       const auto* bytes = static_cast<const std::uint8_t*>(data);
                                       png.insert(png.end(), bytes, bytes + size);
                                       return true;
                                   },
                                   1)) {
        return {};
    }
    io::PNGImage image = io::decodePNG(nullptr, png.data(), png.size());
    std::vector<std::uint8_t> pixels;
    if (image.pixels != nullptr) {
        pixels.assign(image.pixels, image.pixels + std::size_t(image.width) * image.height * 4);
        *width = image.width;
        *height = image.height;
    }
    io::freePNG(&image);
    return pixels;
}

} // namespace app
