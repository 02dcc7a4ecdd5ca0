#include "widgets/tsf_text_store_acp.h"

#include "widgets/tsf_text_storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui;

// The field side of a store: counts notifications and truncations.
class RecordingOwner final : public ITSFTextField {
public:
    bool getTextExt(std::int32_t, std::int32_t, UIScreenRect* rect, bool*) override {
        *rect = {1, 2, 3, 4};
        return true;
    }
    void onSelectionUpdated() override { ++selectionUpdates; }
    void onTextReplaced(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { ++changes; }
    void onTextInserted(std::int32_t, std::int32_t, std::int32_t) override { ++changes; }
    void onTextRemoved(std::int32_t, std::int32_t, std::int32_t) override { ++changes; }
    void addDisplayAttribute(std::int32_t, std::int32_t, const UITextDisplayAttribute&) override {}
    void invalidate() override {}
    void clearDisplayAttributes() override {}
    UIHitTestRange hitTestRange(float x0, float, float x1, float) override {
        return {true, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(x1), 2};
    }
    void onTextTruncated(const char16_t* rest, std::int32_t count, char16_t) override {
        truncated.emplace_back(rest, static_cast<std::size_t>(count));
    }

    int changes = 0;
    int selectionUpdates = 0;
    std::vector<std::u16string> truncated;
};

// The text services' side: runs a scripted edit when a lock is granted and records what the store says.
class ScriptedSink final : public ITextStoreACPSink {
public:
    void onTextChange(const TSTextChange& change) override { textChanges.push_back(change); }
    void onSelectionChange() override { ++selectionChanges; }
    void onLayoutChange() override { ++layoutChanges; }
    TSResult onLockGranted(std::uint32_t flags) override {
        grants.push_back(flags);
        if (onGrant) {
            onGrant(flags);
        }
        return TSResult::Ok;
    }

    std::function<void(std::uint32_t)> onGrant;
    std::vector<TSTextChange> textChanges;
    std::vector<std::uint32_t> grants;
    int selectionChanges = 0;
    int layoutChanges = 0;
};

class StoreTest : public ::testing::Test {
protected:
    StoreTest() : store(new TSFTextStoreACP(&owner)) {
        store->addRef();
        EXPECT_EQ(store->adviseSink(&sink), TSResult::Ok);
    }
    ~StoreTest() override { store->release(); }

    void fill(const char16_t* text, std::int32_t max) {
        store->setMaxLength(max);
        store->replaceText(text, true);
    }
    // Inserts over the current selection as an input method would, inside a read-write lock.
    void imeInsert(const std::u16string& text) {
        sink.onGrant = [&](std::uint32_t) {
            std::int32_t start = 0;
            std::int32_t end = 0;
            EXPECT_EQ(store->insertTextAtSelection(0, text.data(), static_cast<std::int32_t>(text.size()),
                                                   &start, &end, nullptr),
                      TSResult::Ok);
        };
        TSResult result = TSResult::Fail;
        EXPECT_EQ(store->requestLock(kTSLockReadWrite, &result), TSResult::Ok);
        sink.onGrant = nullptr;
    }
    void select(std::int32_t start, std::int32_t end) {
        store->setSelectionUnchecked(start, end, TSActiveEnd::End);
    }
    std::u16string text() const { return store->text(); }

    RecordingOwner owner;
    ScriptedSink sink;
    TSFTextStoreACP* store;
};

TEST_F(StoreTest, MaximumLengthCutsInsertedText) {
    fill(u"0123456789", 10);
    store->applyEditCommand(0, u'x', false);
    EXPECT_EQ(text(), u"0123456789") << "typing into a full field changes nothing";
    EXPECT_EQ(owner.truncated.size(), 1u) << "and tells the field";

    fill(u"012345678", 10);
    select(4, 5);
    imeInsert(u"abc");
    EXPECT_EQ(text(), u"0123a5678") << "a replacement over the maximum keeps the length, first unit only";
    EXPECT_EQ(owner.truncated.size(), 2u);

    fill(u"012345678", 10);
    select(4, 5);
    imeInsert(u"ab");
    EXPECT_EQ(text(), u"0123ab5678");

    fill(u"012345678", 10);
    select(9, 9);
    store->applyEditCommand(0, u'z', false);
    EXPECT_EQ(text(), u"012345678z");
    EXPECT_EQ(owner.truncated.size(), 2u);

    fill(u"0123456789", 10);
    select(3, 4);
    store->applyEditCommand(0, u'x', false);
    EXPECT_EQ(text(), u"012x456789") << "a full field overwrites a selected unit";
    EXPECT_EQ(owner.truncated.size(), 2u) << "without reporting a cut";
}

TEST_F(StoreTest, UnsupportedUnitsBecomeQuestionMarks) {
    store->applyEditCommand(0, u'a', false);
    store->insertAtSelection(u"\U0001F600b\uFE0F\u200D", 5);
    EXPECT_EQ(text(), u"a??b??");
    EXPECT_EQ(store->selection().start, 6);
}

TEST_F(StoreTest, ReadsTextInsideALock) {
    fill(u"01234", 256);
    char16_t buffer[8] = {};
    std::int32_t count = -1;
    std::int32_t next = -1;
    EXPECT_EQ(store->getText(0, -1, buffer, 8, &count, &next), TSResult::NoLock);
    ASSERT_TRUE(store->tryLock(kTSLockRead));
    EXPECT_EQ(store->getText(3, -1, buffer, 8, &count, &next), TSResult::Ok);
    EXPECT_EQ(std::u16string(buffer, count), u"34");
    EXPECT_EQ(next, 5);
    EXPECT_EQ(store->getText(5, -1, buffer, 8, &count, &next), TSResult::Ok);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(store->getText(6, -1, buffer, 8, &count, &next), TSResult::InvalidPos);
    TSSelection selection;
    std::int32_t fetched = 0;
    EXPECT_EQ(store->getSelection(2, &selection, &fetched), TSResult::InvalidArg);
    EXPECT_EQ(store->getSelection(0, &selection, &fetched), TSResult::Ok);
    EXPECT_EQ(fetched, 1);
    store->unlock();
}

TEST_F(StoreTest, WriteLockRequestedDuringAReadLockIsGrantedAfterIt) {
    TSResult inner = TSResult::Fail;
    sink.onGrant = [&](std::uint32_t flags) {
        if (flags == kTSLockRead) {
            EXPECT_EQ(store->requestLock(kTSLockReadWrite, &inner), TSResult::Ok);
            EXPECT_EQ(sink.grants.size(), 1u) << "not granted inside the read lock";
        }
    };
    TSResult result = TSResult::Fail;
    EXPECT_EQ(store->requestLock(kTSLockRead, &result), TSResult::Ok);
    EXPECT_EQ(inner, TSResult::Async);
    ASSERT_EQ(sink.grants.size(), 2u);
    EXPECT_EQ(sink.grants[1], kTSLockReadWrite);
    EXPECT_FALSE(store->isLocked());
}

// Positions from an input method are clamped to the text, so a stale selection cannot point outside it.
TEST_F(StoreTest, SelectionFromTheTextServicesIsClamped) {
    fill(u"abc", 256);
    sink.onGrant = [&](std::uint32_t) {
        EXPECT_EQ(store->setSelection({-4, 99, TSActiveEnd::End, false}), TSResult::Ok);
    };
    TSResult result = TSResult::Fail;
    store->requestLock(kTSLockReadWrite, &result);
    EXPECT_EQ(store->selection().start, 0);
    EXPECT_EQ(store->selection().end, 3);
    EXPECT_EQ(store->setSelection({0, 0, TSActiveEnd::End, false}), TSResult::NoLock);
}

TEST_F(StoreTest, ProgramEditsNotifyTheSink) {
    fill(u"abcd", 256);
    select(2, 2);
    store->applyEditCommand(7, 0, false);
    store->applyEditCommand(8, 0, false);
    ASSERT_EQ(sink.textChanges.size(), 2u);
    EXPECT_EQ(sink.textChanges[0].start, 1);
    EXPECT_EQ(sink.textChanges[0].oldEnd, 2);
    EXPECT_EQ(sink.textChanges[0].newEnd, 1);
    EXPECT_EQ(sink.textChanges[1].start, 1);
    EXPECT_EQ(sink.textChanges[1].oldEnd, 2);
    EXPECT_EQ(text(), u"ad");
    const int layouts = sink.layoutChanges;
    store->applyEditCommand(3, 0, false);
    EXPECT_EQ(sink.layoutChanges, layouts) << "caret moves leave the layout notice to the storage";
    EXPECT_GE(sink.selectionChanges, 1);
}

struct CommandCase {
    const char16_t* text;
    std::int32_t start, end;
    TSActiveEnd active;
    std::int32_t command;
    bool extend;
    const char16_t* expectText;
    std::int32_t expectStart, expectEnd, expectCaret;
    const char* fault;
};

TEST(TextFieldStorage, EditCommands) {
    const CommandCase cases[] = {
        {u"hello", 0, 0, TSActiveEnd::Start, 7, false, u"hello", 0, 0, 0, "backspace at 0 changes nothing"},
        {u"hello", 5, 5, TSActiveEnd::End, 8, false, u"hello", 5, 5, 5, "delete at the end changes nothing"},
        {u"hello", 1, 4, TSActiveEnd::End, 7, false, u"ho", 1, 1, 1, "backspace deletes the selection"},
        {u"hello", 1, 4, TSActiveEnd::End, 3, false, u"hello", 1, 1, 1, "left collapses to the start"},
        {u"hello", 1, 4, TSActiveEnd::End, 4, false, u"hello", 4, 4, 4, "right collapses to the end"},
        {u"hello", 0, 0, TSActiveEnd::Start, 3, false, u"hello", 0, 0, 0, "left stops at 0"},
        {u"hello", 2, 3, TSActiveEnd::End, 3, true, u"hello", 2, 2, 2, "extend left moves the caret end"},
        {u"hello", 2, 2, TSActiveEnd::End, 4, true, u"hello", 2, 3, 3, "extend right from a caret"},
        {u"hello", 3, 4, TSActiveEnd::End, 5, true, u"hello", 0, 3, 0, "home with extend passes the anchor"},
        {u"hello", 1, 3, TSActiveEnd::End, 6, false, u"hello", 5, 5, 5, "end reaches the text end"},
        {u"hello", 2, 4, TSActiveEnd::End, 5, false, u"hello", 0, 0, 0, "home reaches the text start"},
        {u"hello", 1, 4, TSActiveEnd::End, 0, false, u"hxo", 2, 2, 2, "a character replaces the selection"},
    };
    for (const CommandCase& c : cases) {
        TSFTextStorage storage(nullptr, TSFManager::getInstance(), utils::defaultHeap());
        storage.setText(c.text, false);
        storage.store().setSelectionUnchecked(c.start, c.end, c.active);
        EXPECT_TRUE(storage.handleEditCommand(c.command, u'x', c.extend)) << c.fault;
        EXPECT_EQ(std::u16string(storage.getText()), c.expectText) << c.fault;
        EXPECT_EQ(storage.getSelectionStart(), c.expectStart) << c.fault;
        EXPECT_EQ(storage.getSelectionEnd(), c.expectEnd) << c.fault;
        EXPECT_EQ(storage.getCaretPosition(), c.expectCaret) << c.fault;
    }
}

TEST(TextFieldStorage, SelectionAndRefusedCharacters) {
    TSFTextStorage storage(nullptr, TSFManager::getInstance(), utils::defaultHeap());
    storage.setText(u"01234", false);
    storage.setSelection(2, -1);
    EXPECT_EQ(storage.getSelectionStart(), 2);
    EXPECT_EQ(storage.getSelectionEnd(), 5);
    EXPECT_EQ(storage.getCaretPosition(), 5);
    storage.setSelection(4, 1);
    EXPECT_EQ(storage.getSelectionStart(), 1);
    EXPECT_EQ(storage.getSelectionEnd(), 1);
    EXPECT_FALSE(storage.handleEditCommand(0, 10, false));
    EXPECT_FALSE(storage.handleEditCommand(0, 13, false));
    EXPECT_EQ(std::u16string(storage.getText()), u"01234");

    char16_t copy[3];
    std::int32_t length = -1;
    storage.setSelection(1, 5);
    EXPECT_TRUE(storage.copySelectedText(copy, 3, &length));
    EXPECT_EQ(std::u16string(copy), u"12") << "at most capacity - 1 units, terminated";

    storage.setMaxLength(3);
    EXPECT_EQ(std::u16string(storage.getText()), u"012");
    EXPECT_LE(storage.getSelectionEnd(), 3);
    storage.setContentType(kContentTypePassword);
    EXPECT_EQ(storage.getInputScope(), 31);
}

// A heap that has no memory: the storage cannot be made, and the caller is told instead of crashing.
class EmptyHeap final : public utils::IHeap {
public:
    void* allocate(std::uint64_t, std::uint64_t) override { return nullptr; }
    void dealloc(void*) override {}
};

TEST(TextFieldStorage, CreationFailureIsReported) {
    EmptyHeap heap;
    EXPECT_EQ(createTextFieldStorage(&heap, nullptr), nullptr);
    IUITextFieldStorage* storage = createTextFieldStorage(utils::defaultHeap(), nullptr);
    ASSERT_NE(storage, nullptr);
    destroyTextFieldStorage(storage);
}

} // namespace
