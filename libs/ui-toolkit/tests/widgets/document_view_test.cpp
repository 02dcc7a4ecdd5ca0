#include "ui/document_view.h"

#include "support/widget_fixture.h"
#include "ui/button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

using Kind = UIDocumentView::NodeKind;

struct ExpectedNode {
    Kind kind;
    std::u16string text;
    int level; // 0: no list record
    std::u16string label;
};

class DocumentViewTest : public testing_support::WidgetTest {
protected:
    void SetUp() override {
        doc = attach(makeSharedView<UIDocumentView>("docume0-9#UIDocumentView", nullptr, math::vec2{0, 0},
                                                    UISize{400, 300}));
    }
    void expectNodes(const std::u16string& markdown, const std::vector<ExpectedNode>& expected) {
        doc->loadMarkdown(markdown.c_str(), -1, true, nullptr);
        ASSERT_EQ(doc->nodeCount(), expected.size()) << std::string(markdown.begin(), markdown.end());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const UIDocumentView::Node& n = doc->node(i);
            EXPECT_EQ(n.kind, expected[i].kind) << "node " << i;
            EXPECT_EQ(doc->nodeText(i), expected[i].text) << "node " << i;
            const UIDocumentView::ListRecord* record = doc->listRecord(n);
            EXPECT_EQ(record != nullptr ? record->level : 0, expected[i].level) << "node " << i;
            EXPECT_EQ(record != nullptr ? std::u16string(record->label) : u"", expected[i].label)
                << "node " << i;
        }
    }
    std::shared_ptr<UIDocumentView> doc;
};

TEST_F(DocumentViewTest, HeadingsBulletsAndRules) {
    expectNodes(u"# Title\n## Sub\n### Sub3\n#", {{Kind::Heading, u"Title", 0, u""},
                                                  {Kind::Subheading, u"Sub", 0, u""},
                                                  {Kind::Subheading, u"Sub3", 0, u""},
                                                  {Kind::Heading, u"", 0, u""}});
    expectNodes(u"* one\n- two\n+ three\n*bold", {{Kind::Paragraph, u"one", 1, u"\u2022"},
                                                  {Kind::Paragraph, u"two", 1, u"-"},
                                                  {Kind::Paragraph, u"three", 1, u""},
                                                  {Kind::Paragraph, u"*bold", 1, u""}});
    expectNodes(u"***\ntext\n\n***", {{Kind::Rule, u"", 0, u""},
                                      {Kind::Paragraph, u"text", 0, u""},
                                      {Kind::Paragraph, u"", 0, u""},
                                      {Kind::Rule, u"", 0, u""}});
    expectNodes(u"* item\n***",
                {{Kind::Paragraph, u"item", 1, u"\u2022"}, {Kind::Paragraph, u"***", 1, u""}});
    expectNodes(u"- - -", {{Kind::Paragraph, u"- -", 1, u"-"}});
}

TEST_F(DocumentViewTest, NumbersContinuationsAndIndentation) {
    expectNodes(u"12. twelve\n    1.1 nested\n2x\n123", {{Kind::Paragraph, u"twelve", 1, u"12."},
                                                         {Kind::Paragraph, u"nested", 2, u"1.1"},
                                                         {Kind::Paragraph, u"2x", 1, u""},
                                                         {Kind::Paragraph, u"123", 1, u""}});
    expectNodes(u"* item\n  continued\n\nafter", {{Kind::Paragraph, u"item", 1, u"\u2022"},
                                                  {Kind::Paragraph, u"continued", 1, u""},
                                                  {Kind::Paragraph, u"", 0, u""},
                                                  {Kind::Paragraph, u"after", 0, u""}});
    // The document's leading blanks are skipped, so indentation counts from the second line on.
    expectNodes(u"x\n\t* deep", {{Kind::Paragraph, u"x", 0, u""}, {Kind::Paragraph, u"deep", 2, u"\u2022"}});
    expectNodes(u"123456789012. long", {{Kind::Paragraph, u"long", 1, u"12345678"}});
}

TEST_F(DocumentViewTest, LinksImagesAndLineEnds) {
    expectNodes(u"[Site](https://example.com)\n[Anchor](#top)\n[Bad] # (x)\n[Open](https://a",
                {{Kind::Link, u"Site", 0, u""}});
    EXPECT_EQ(doc->linkUrl(0), u"https://example.com");
    expectNodes(u"![A caption](missing.png)\n![\"Quoted\"](\"p q.png\" )",
                {{Kind::Image, u"A caption", 0, u""}, {Kind::Image, u"Quoted", 0, u""}});
    EXPECT_EQ(doc->node(0).extra, -1) << "an image that cannot be loaded keeps its caption";
    expectNodes(u"a\r\nb\rc\n\r\nd", {{Kind::Paragraph, u"a", 0, u""},
                                      {Kind::Paragraph, u"b", 0, u""},
                                      {Kind::Paragraph, u"c", 0, u""},
                                      {Kind::Paragraph, u"", 0, u""},
                                      {Kind::Paragraph, u"d", 0, u""}});
}

TEST_F(DocumentViewTest, RevisionMarker) {
    struct Case {
        std::u16string text;
        int revision;
        std::u16string first;
    };
    const std::vector<Case> cases = {{u"\uFEFF\n\n[rev]:(+12)\nHello", 12, u"Hello"},
                                     {u"[rev]:(-3)Hi", -3, u"Hi"},
                                     {u"Plain", -1, u"Plain"},
                                     {u"\uFEFFPlain", -1, u"Plain"}};
    for (const Case& c : cases) {
        EXPECT_EQ(doc->loadMarkdown(c.text.c_str(), static_cast<int64_t>(c.text.size() * 2), false, nullptr),
                  c.revision);
        ASSERT_GE(doc->nodeCount(), 1u);
        EXPECT_EQ(doc->nodeText(0), c.first);
    }
}

TEST_F(DocumentViewTest, LinkSchemesAndImagePathsAreChecked) {
    for (const char16_t* url :
         {u"javascript:alert(1)", u"file:///etc/passwd", u"-h", u"", u"ftp://host/x", u"http://host/\nx"}) {
        EXPECT_FALSE(UIDocumentView::openLink(url)) << std::u16string(url).size();
    }
    struct Case {
        std::u16string path;
        bool safe;
    };
    const std::vector<Case> cases = {
        {u"images/a.png", true}, {u"a..b.png", true},  {u"../secret.png", false}, {u"a/../../b.png", false},
        {u"/etc/passwd", false}, {u"C:/x.png", false}, {u"a\\b.png", false},      {u"", false},
        {u"a/..", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(UIDocumentView::isSafeImagePath(c.path), c.safe)
            << std::string(c.path.begin(), c.path.end());
    }
}

TEST_F(DocumentViewTest, OverlongTextIsCutNotFatal) {
    const std::u16string huge(70000, u'x');
    const int index = doc->addParagraph(huge.c_str(), true);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(doc->nodeText(0).size(), UIDocumentView::kMaxTextLength);
    doc->addParagraph(u"after", true);
    EXPECT_EQ(doc->nodeText(1), u"after") << "the buffer keeps later nodes intact";
}

TEST_F(DocumentViewTest, SpacingFollowsListLevels) {
    // The same one-line text on every node: height differences are the spacings.
    doc->loadMarkdown(u"a\na\n* a\n* a\n    * a\n\na", -1, true, nullptr);
    manager.root->updateLayout(false);
    const float textHeight = doc->node(6).height - 5; // the last node: 5 after, nothing before
    EXPECT_FLOAT_EQ(doc->node(5).height, 14) << "an empty line";
    EXPECT_FLOAT_EQ(doc->node(0).height - textHeight, 12 + 5) << "plain to plain: 12, first node: 5 before";
    EXPECT_FLOAT_EQ(doc->node(1).height - textHeight, 6) << "into a deeper level: 6";
    EXPECT_FLOAT_EQ(doc->node(2).height - textHeight, 2) << "same level: 2";
    EXPECT_FLOAT_EQ(doc->node(3).height - textHeight, 6);
    EXPECT_FLOAT_EQ(doc->node(4).height - textHeight, 12) << "back out: 12";
    EXPECT_FLOAT_EQ(doc->node(2).indent, 40);
    EXPECT_FLOAT_EQ(doc->node(4).indent, 80);
}

TEST_F(DocumentViewTest, LinkButtonsSpanTheWidthAndRelayoutOnWidthChange) {
    doc->loadMarkdown(u"Intro\n[Site](https://example.com)", -1, true, nullptr);
    manager.root->updateLayout(false);
    UIButton* button = doc->linkButton(0);
    EXPECT_EQ(button->getSize().width, 400.0f - 40.0f);
    EXPECT_EQ(button->getSize().height, 44.0f);
    EXPECT_EQ(button->getPosition().y, doc->node(0).height + 20);
    EXPECT_FALSE(doc->getContentView()->isHidden());
    doc->setSize({200, 300});
    manager.root->updateLayout(false);
    EXPECT_EQ(button->getSize().width, 200.0f - 40.0f);
    EXPECT_GT(doc->node(0).height, 0.0f);
    doc->clear();
    EXPECT_EQ(doc->nodeCount(), 0u);
    EXPECT_EQ(button->getParent(), nullptr);
    EXPECT_TRUE(doc->getContentView()->isHidden());
}

} // namespace
} // namespace ui
