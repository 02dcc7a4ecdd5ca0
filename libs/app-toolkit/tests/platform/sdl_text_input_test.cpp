#include "app/sdl_clipboard.h"
#include "app/sdl_text_input.h"

#include "support/mono_text_context.h"
#include "support/view_manager_fixture.h"
#include "support/xvfb_server.h"
#include "ui/clipboard.h"
#include "ui/run_loop.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "ui/text_services.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace ui;

TEST(SdlTextInputOffsets, CodePointsBecomeUtf16Units) {
    struct Case {
        const char* utf8;
        int cursor, length;
        int units, expectCursor, expectLength;
    };
    const Case cases[] = {
        {"abc", 1, 1, 3, 1, 1},
        {"\xe3\x81\x8b\xe3\x81\xaa", 1, 1, 2, 1, 1}, // two kana, three bytes each
        {"\xf0\x9f\x98\x80"
         "a",
         1, 1, 3, 2, 1},       // a surrogate pair counts two units
        {"ab", 7, 3, 2, 2, 0}, // beyond the text: its end
        {"ab", -1, -4, 2, 0, 0},
    };
    for (const Case& c : cases) {
        char16_t out[16];
        int cursor = c.cursor;
        int length = c.length;
        EXPECT_EQ(app::utf8ToUtf16WithOffsets(c.utf8, out, 16, &cursor, &length), c.units) << c.utf8;
        EXPECT_EQ(cursor, c.expectCursor) << c.utf8;
        EXPECT_EQ(length, c.expectLength) << c.utf8;
    }
}

// A real SDL window on an X server of the test's own; input is pushed through SDL's event queue and
// turned into toolkit events the way the window does it.
class SdlTextFieldWindow : public testing_support::ViewManagerFixture {
protected:
    void SetUp() override {
        if (!xvfb.start("640x480x24")) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("kelvara", 0, 0, 400, 300, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ViewManagerFixture::SetUp();
        manager->attach(nullptr, &runLoop, &this->ViewManagerFixture::window);
        setClipboardOwner(&clipboard);
        TSFManager::getInstance().initialize(&textInput);
        TSFManager::getInstance().activate();
        field = makeSharedView<UITextField>("sdltex9-1#UITextField", math::vec2{10, 10}, UISize{300, 40},
                                            UITextField::Plain, 0u);
        content->addChild(field);
        root->updateLayout(false);
    }
    void TearDown() override {
        if (window == nullptr) {
            return;
        }
        // The field's layouts belong to this test's text context: the field goes first.
        field->removeFromParent(true);
        content->compactChildren(true);
        field.reset();
        UITextFieldSelectionHelper::destroyShared();
        ViewManagerFixture::TearDown();
        TSFManager::getInstance().release();
        setClipboardOwner(nullptr);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void push(SDL_Event event) {
        event.common.timestamp = SDL_GetTicks();
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    void pushText(const char* utf8) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SDL_GetWindowID(window);
        SDL_strlcpy(event.text.text, utf8, sizeof(event.text.text));
        push(event);
    }
    void pushEditing(const char* utf8, int start, int length) {
        SDL_Event event{};
        event.type = SDL_TEXTEDITING;
        event.edit.windowID = SDL_GetWindowID(window);
        SDL_strlcpy(event.edit.text, utf8, sizeof(event.edit.text));
        event.edit.start = start;
        event.edit.length = length;
        push(event);
    }
    void pushKey(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(window);
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = modifiers;
        push(event);
    }
    void pushMouse(Uint32 type, int x, int y) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = SDL_GetWindowID(window);
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        push(event);
    }

    // Drains SDL's queue (waiting for the first event with a generous deadline) and routes every event.
    void pump() {
        SDL_Event event;
        int waited = SDL_WaitEventTimeout(&event, 10000);
        ASSERT_EQ(waited, 1) << "the pushed events arrive";
        do {
            route(event);
        } while (SDL_PollEvent(&event) == 1);
    }
    void route(const SDL_Event& event) {
        if (textInput.handleEvent(event)) {
            return;
        }
        switch (event.type) {
        case SDL_TEXTINPUT: {
            char16_t units[32];
            const int count = utils::utf8ToUtf16N(event.text.text,
                                                  static_cast<int>(std::strlen(event.text.text)), units, 32);
            for (int i = 0; i < count; ++i) {
                if (units[i] >= 32) {
                    deliver(UIEvent::makeCharacter(UET_Character, units[i]));
                }
            }
            break;
        }
        case SDL_KEYDOWN:
            deliver(UIEvent::makeKey(UET_KeyDown, keyCode(event.key.keysym.sym), modifiers(event)));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const UIPointerPhase phase =
                event.type == SDL_MOUSEBUTTONDOWN ? UIPointerPhase::Down : UIPointerPhase::Up;
            deliver(testing_support::mouseEvent(
                phase, static_cast<int16_t>(event.button.x), static_cast<int16_t>(event.button.y),
                static_cast<int16_t>(event.button.x), static_cast<int16_t>(event.button.y),
                event.button.timestamp, static_cast<int16_t>(event.button.clicks)));
            break;
        }
        default:
            break;
        }
    }
    void deliver(UIEvent event) {
        UIEventDispatch dispatch(&event);
        manager->handleEvent(dispatch);
    }
    static UIKeyCode keyCode(SDL_Keycode key) {
        switch (key) {
        case SDLK_BACKSPACE:
            return UIKeyCode::Backspace;
        case SDLK_LEFT:
            return UIKeyCode::Left;
        case SDLK_RIGHT:
            return UIKeyCode::Right;
        case SDLK_HOME:
            return UIKeyCode::Home;
        case SDLK_END:
            return UIKeyCode::End;
        case SDLK_RETURN:
            return UIKeyCode::Enter;
        case SDLK_c:
            return UIKeyCode::C;
        case SDLK_v:
            return UIKeyCode::V;
        default:
            return UIKeyCode::None;
        }
    }
    static std::uint32_t modifiers(const SDL_Event& event) {
        std::uint32_t bits = 0;
        bits |= (event.key.keysym.mod & KMOD_SHIFT) != 0 ? kModifierShift : 0;
        bits |= (event.key.keysym.mod & KMOD_CTRL) != 0 ? kModifierControl : 0;
        return bits;
    }
    std::u16string fieldText() const { return field->getText(); }

    testing_support::XvfbServer xvfb;
    SDL_Window* window = nullptr;
    testing_support::MonoTextContext text;
    UIRunLoop runLoop;
    app::SdlTextInput textInput{TSFManager::getInstance()};
    app::SdlClipboard clipboard;
    std::shared_ptr<UITextField> field;
};

TEST_F(SdlTextFieldWindow, TypingCompositionSelectionAndClipboard) {
    // A click in the field focuses it (the view manager makes the pressed view first responder).
    pushMouse(SDL_MOUSEBUTTONDOWN, 40, 30);
    pushMouse(SDL_MOUSEBUTTONUP, 40, 30);
    pump();
    ASSERT_TRUE(field->isEditing());
    EXPECT_TRUE(textInput.isActive()) << "SDL text input runs while a field edits";

    pushText("ab");
    pump();
    EXPECT_EQ(fieldText(), u"ab");

    // An input method composes two kana with the second one as its target, then commits.
    pushEditing("\xe3\x81\x8b\xe3\x81\xaa", 1, 1);
    pump();
    EXPECT_EQ(fieldText(), u"ab\u304b\u306a");
    EXPECT_TRUE(TSFManager::getInstance().hasComposition());
    EXPECT_EQ(field->getSelectionStart(), 3);
    EXPECT_EQ(field->getSelectionEnd(), 4);
    pushText("\xe4\xbb\xae\xe5\x90\x8d");
    pump();
    EXPECT_EQ(fieldText(), u"ab\u4eee\u540d");
    EXPECT_FALSE(TSFManager::getInstance().hasComposition());

    pushKey(SDLK_HOME);
    pushKey(SDLK_RIGHT, KMOD_LSHIFT);
    pushKey(SDLK_RIGHT, KMOD_LSHIFT);
    pushKey(SDLK_c, KMOD_LCTRL);
    pump();
    EXPECT_EQ(field->getSelectionStart(), 0);
    EXPECT_EQ(field->getSelectionEnd(), 2);
    char* copied = SDL_GetClipboardText();
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied, "ab") << "the selection reached the X clipboard";
    SDL_free(copied);

    ASSERT_EQ(SDL_SetClipboardText("\xc3\xa9t\xc3\xa9"), 0);
    pushKey(SDLK_END);
    pushKey(SDLK_v, KMOD_LCTRL);
    pushKey(SDLK_BACKSPACE);
    pump();
    EXPECT_EQ(fieldText(), u"ab\u4eee\u540d\u00e9t");

    pushKey(SDLK_RETURN);
    pump();
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(textInput.isActive());
}

} // namespace
