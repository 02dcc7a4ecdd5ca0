#pragma once

// A canvas that writes every primitive it receives, with the colour and pixel mode current at the time, as
// one line of text, and counts the text layouts it creates and releases.

#include "ui/timeline/timeline_canvas.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ui::test {

class RecordingTimelineCanvas : public UITimelineCanvas {
public:
    ~RecordingTimelineCanvas() override { purgeLabels(); }

    std::vector<std::string> calls;
    int setColorCalls = 0;
    int layoutsCreated = 0;
    int layoutsReleased = 0;
    int bitmapsReleased = 0;
    UITimelineBitmap nextBitmap = 1;

    bool setColor(const UITimelineColour& colour) override {
        ++setColorCalls;
        return UITimelineCanvas::setColor(colour);
    }
    void drawRect(uint64_t p1, uint64_t p2, float y, float height, bool filled) override {
        add("rect " + pos(p1) + " " + pos(p2) + " " + num(y) + " " + num(height) + (filled ? " filled" : ""));
    }
    void drawLine(uint64_t p1, float y1, uint64_t p2, float y2) override {
        add("line " + pos(p1) + " " + num(y1) + " " + pos(p2) + " " + num(y2));
    }
    void drawTick(uint64_t p, float y, float length) override {
        add("tick " + pos(p) + " " + num(y) + " " + num(length));
    }
    UITimelineBitmap registerBitmap(const UITimelineBitmapDesc&) override { return nextBitmap++; }
    bool unregisterBitmap(UITimelineBitmap handle) override {
        ++bitmapsReleased;
        add("unregister " + std::to_string(handle));
        return true;
    }
    bool drawBitmap(UITimelineBitmap handle, uint64_t p, float y, float scale, uint32_t anchor,
                    float) override {
        add("bitmap " + std::to_string(handle) + " " + pos(p) + " " + num(y) + " " + num(scale) + " " +
            std::to_string(anchor));
        return true;
    }
    UITimelineSize getBitmapSize(UITimelineBitmap) override { return {90, 62}; }
    bool drawIcon(int kind, uint64_t p, float y, float scale, uint32_t anchor, float) override {
        add("icon " + std::to_string(kind) + " " + pos(p) + " " + num(y) + " " + num(scale) + " " +
            std::to_string(anchor));
        return true;
    }
    UITimelineTextLayout* createTextLayout(const char16_t* text, size_t length, uint64_t font) override {
        ++layoutsCreated;
        return UITimelineCanvas::createTextLayout(text, length, font);
    }
    void releaseTextLayout(UITimelineTextLayout* layout) override {
        ++layoutsReleased;
        if (layout != nullptr) {
            add("release " + utf8(layout->text, layout->length));
        }
        UITimelineCanvas::releaseTextLayout(layout);
    }
    void drawText(const char16_t* text, size_t length, uint64_t p, float dx, float y, uint64_t,
                  uint32_t anchor) override {
        add("text " + utf8(text, length) + " " + pos(p) + " " + num(dx) + " " + num(y) + " " +
            std::to_string(anchor));
    }
    bool setClipRect(const UITimelineRect& r) override {
        add("clip " + num(r.x0) + " " + num(r.y0) + " " + num(r.x1) + " " + num(r.y1));
        return true;
    }
    void drawItem(float y, float scale, UITimelineItem* item) override {
        add("row " + num(y) + " " + num(scale));
        UITimelineCanvas::drawItem(y, scale, item);
    }

    // Lines beginning with the prefix.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (call.rfind(prefix, 0) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }

    static std::string utf8(const char16_t* text, size_t length) {
        std::string out;
        for (size_t i = 0; i < length; ++i) {
            out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
        }
        return out;
    }

private:
    void add(const std::string& call) {
        char state[32];
        std::snprintf(state, sizeof state, " @%08X", colour());
        calls.push_back(call + state + (pixelBias() != 0 ? " px" : ""));
    }
    std::string pos(uint64_t p) const {
        if (pixelBias() != 0 && p >= pixelBias()) {
            return "-" + std::to_string(p - pixelBias());
        }
        return std::to_string(p);
    }
    static std::string num(float v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
        return buffer;
    }
};

} // namespace ui::test
