// The document view's Markdown-like parser and layout over arbitrary UTF-16 text: every node's text must
// lie inside the document, list levels stay positive, link URLs carry only what the line held, and a layout
// over the parsed nodes completes.
#include "support/mono_text_context.h"
#include "ui/document_view.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testing_support::MonoTextContext text;
    std::vector<char16_t> units(size / 2 + 1, 0);
    if (size >= 2) {
        std::memcpy(units.data(), data, size / 2 * 2);
    }
    auto view = std::make_shared<ui::UIDocumentView>(nullptr, math::vec2{0, 0}, UISize{320, 480});
    const int revision =
        view->loadMarkdown(units.data(), static_cast<std::int64_t>(size / 2 * 2), false, nullptr);
    (void)revision;
    for (std::size_t i = 0; i < view->nodeCount(); ++i) {
        const std::u16string nodeText = view->nodeText(i);
        require(nodeText.size() <= units.size());
        if (const ui::UIDocumentView::ListRecord* record = view->listRecord(view->node(i))) {
            require(record->level >= 1);
        }
    }
    for (std::size_t i = 0; i < view->linkCount(); ++i) {
        require(view->linkUrl(i).size() <= 255);
    }
    view->updateLayout(true);
    require(view->getContentHeight(true) >= 40.0f);
    return 0;
}
