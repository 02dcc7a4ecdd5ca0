// The application's button variants over the toolkit's: what each variant sets, and the variants it leaves
// to the toolkit.

#include "common/app_styles.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AppStylesRecorder final : public ui::IUIButtonStyleTarget {
public:
    void setBackgroundColor(const UIColor& c, uint32_t states) override { add("background", c, states); }
    void setTextColor(const UIColor& c, uint32_t states) override { add("text", c, states); }
    void setFont(int32_t style, float size, uint32_t states) override {
        calls.push_back("font " + std::to_string(style) + " " + std::to_string(size) + " " +
                        std::to_string(states));
    }
    void setBorderForStates(uint32_t states, const UIColor& c, uint32_t edges, float width) override {
        add("border " + std::to_string(edges) + " " + std::to_string(width), c, states);
    }
    void setTextAlignment(int32_t value) override { calls.push_back("align " + std::to_string(value)); }
    void setVerticalAlignment(int32_t value) override { calls.push_back("valign " + std::to_string(value)); }
    void setBorderFitsText(bool fits) override { calls.push_back(fits ? "fits" : "no fit"); }
    void setOpaqueBackground(bool opaque) override { calls.push_back(opaque ? "opaque" : "clear"); }

    std::vector<std::string> calls;

private:
    void add(const std::string& what, const UIColor& c, uint32_t states) {
        calls.push_back(what + " " + std::to_string(static_cast<int>(c.r * 255 + 0.5f)) + "," +
                        std::to_string(static_cast<int>(c.g * 255 + 0.5f)) + "," +
                        std::to_string(static_cast<int>(c.b * 255 + 0.5f)) + " " + std::to_string(states));
    }
};

} // namespace

TEST(AppStylesTest, OtherVariantsLookExactlyLikeTheToolkitsAndVariantSevenGreysOutWhenDisabled) {
    for (std::int32_t variant : {0, 1, 5, 8}) {
        AppStylesRecorder ours;
        AppStylesRecorder toolkit;
        applyAppButtonStyle(&ours, variant, 7);
        ui::UIStyle::getDefaultStyleHooks().styleButton(&toolkit, variant, 7);
        EXPECT_EQ(ours.calls, toolkit.calls) << variant;
    }
    AppStylesRecorder filled;
    applyAppButtonStyle(&filled, 7, 0);
    EXPECT_EQ(filled.calls, (std::vector<std::string>{"font 8 0.000000 63", "text 255,255,255 63",
                                                      "background 57,192,255 63", "background 0,154,237 2",
                                                      "background 200,200,200 32", "text 151,156,164 32"}));
    AppStylesRecorder outlined;
    applyAppButtonStyle(&outlined, 3, 0);
    EXPECT_EQ(outlined.calls.at(3), "border 15 1.000000 57,192,255 63");
}
