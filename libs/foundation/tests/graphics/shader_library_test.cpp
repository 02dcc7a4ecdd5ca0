// Shader library files, the shader registry and the shader id map.

#include "support/render_test_support.h"
#include "support/wait.h"

#include "graphics/renderer/render_system_impl.h"
#include "io/io_manager_linux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace gfx;
using testing_support::RenderSystemTest;
using testing_support::fake_rhi::Op;

std::string idText(const ShaderID& id) {
    return std::string(reinterpret_cast<const char*>(id.bytes), 16);
}

TEST(ShaderID, NamesAreZeroPaddedAndCut) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"mesh/default", std::string("mesh/default") + std::string(4, '\0')},
        {"abcdefghijklmnopqrst", "abcdefghijklmnop"},
        {"", std::string(16, '\0')},
        {nullptr, std::string(16, '\0')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idText(makeShaderID(c.name)), c.bytes) << (c.name ? c.name : "null");
    }
}

TEST(ShaderIdMap, FindsInsertsRemovesAndGrows) {
    ShaderIdMap map(utils::defaultHeap());
    EXPECT_EQ(map.find(makeShaderID("x")).id, 0u);
    for (std::uint32_t i = 1; i <= 500; ++i) {
        ASSERT_TRUE(map.insert(makeShaderID(("shader" + std::to_string(i)).c_str()), {i}));
    }
    EXPECT_EQ(map.liveCount(), 500u);
    ASSERT_TRUE(map.insert(makeShaderID("shader7"), {9999}));
    EXPECT_EQ(map.find(makeShaderID("shader7")).id, 7u) << "an existing entry is kept";
    for (std::uint32_t i = 1; i <= 500; i += 2) {
        map.remove(makeShaderID(("shader" + std::to_string(i)).c_str()));
    }
    for (std::uint32_t i = 1; i <= 500; ++i) {
        EXPECT_EQ(map.find(makeShaderID(("shader" + std::to_string(i)).c_str())).id, i % 2 ? 0u : i) << i;
    }
    // Deleted entries are reused and dropped on growth: churn does not fill the table.
    for (int round = 0; round < 2000; ++round) {
        const ShaderID id = makeShaderID(("churn" + std::to_string(round)).c_str());
        ASSERT_TRUE(map.insert(id, {1}));
        map.remove(id);
    }
    EXPECT_EQ(map.liveCount(), 250u);
}

struct Collected {
    std::vector<std::string> names;
};

void collect(void* user, const void* record, std::size_t) {
    static_cast<Collected*>(user)->names.push_back(
        std::string(static_cast<const char*>(record), strnlen(static_cast<const char*>(record), 16)));
}

ShaderLibraryStatus readAll(const testing_support::shlb::Bytes& file, std::uint32_t api, Collected* out) {
    return readShaderLibrary(file.data(), file.size(), api, collect, out);
}

TEST(ShaderLibrary, SelectsTheInterfacesLibrary) {
    const testing_support::shlb::Bytes file = testing_support::shlb::libraryFile(
        {{testing_support::shlb::kGles,
          {testing_support::shlb::simpleShader("gl/a"), testing_support::shlb::simpleShader("gl/b")}},
         {testing_support::shlb::kD3D, {testing_support::shlb::simpleShader("dx/a")}}});
    struct Case {
        std::uint32_t api;
        std::vector<std::string> names;
    } cases[] = {{testing_support::shlb::kGles, {"gl/a", "gl/b"}},
                 {testing_support::shlb::kD3D, {"dx/a"}},
                 {0x5F6C746D, {}}};
    for (const Case& c : cases) {
        Collected got;
        EXPECT_EQ(readAll(file, c.api, &got), ShaderLibraryStatus::Ok);
        EXPECT_EQ(got.names, c.names);
    }
}

TEST(ShaderLibrary, DamagedFilesGiveErrors) {
    const testing_support::shlb::Bytes good = testing_support::shlb::libraryFile(
        {{testing_support::shlb::kGles, {testing_support::shlb::simpleShader("gl/a")}}});
    auto patched = [&](std::size_t at, std::uint32_t value) {
        testing_support::shlb::Bytes b = good;
        testing_support::shlb::putAt(b, at, value);
        return b;
    };
    // Offsets in the file: header 12, "slis" header 9, "slib" header 9, "targ" record 13, "shds" header 9,
    // then the "shad" header (9) and the shader record.
    constexpr std::size_t shad = 12 + 9 + 9 + 13 + 9;
    constexpr std::size_t record = shad + 9;
    testing_support::shlb::Bytes noLibraries = good;
    noLibraries.resize(12);
    testing_support::shlb::Bytes oversizedTarget = testing_support::shlb::libraryFile({});
    struct Case {
        const char* what;
        testing_support::shlb::Bytes file;
        ShaderLibraryStatus status;
    } cases[] = {
        {"bad magic", patched(0, 0x12345678), ShaderLibraryStatus::BadMagic},
        {"bad version", patched(4, 2), ShaderLibraryStatus::BadVersion},
        {"archive offset past the end", patched(8, 100000), ShaderLibraryStatus::Truncated},
        {"header only", testing_support::shlb::Bytes(good.begin(), good.begin() + 8),
         ShaderLibraryStatus::Truncated},
        {"cut inside the shader record", testing_support::shlb::Bytes(good.begin(), good.end() - 5),
         ShaderLibraryStatus::Truncated},
        {"no archive", noLibraries, ShaderLibraryStatus::NoLibraries},
        {"shader size past its container", patched(shad + 4, 0x7FFFFFFF), ShaderLibraryStatus::Truncated},
        {"total size larger than the record", patched(record + 16, 100000), ShaderLibraryStatus::BadRecord},
        {"total size below the header", patched(record + 16, 8), ShaderLibraryStatus::BadRecord},
        {"variant table past the end", patched(record + 24, 4000), ShaderLibraryStatus::BadRecord},
        {"program table past the end", patched(record + 28, 0xFFFFFFF0), ShaderLibraryStatus::BadRecord},
        {"feature table past the end", patched(record + 32, 0xFFFFFFFF), ShaderLibraryStatus::BadRecord},
        {"program offset past the end", patched(record + 36 + 440, 100000), ShaderLibraryStatus::BadRecord},
        {"program code past the end", patched(record + 36 + 440 + 8 + 4, 100000),
         ShaderLibraryStatus::BadRecord},
    };
    for (const Case& c : cases) {
        Collected got;
        EXPECT_EQ(readAll(c.file, testing_support::shlb::kGles, &got), c.status) << c.what;
        EXPECT_TRUE(got.names.empty()) << c.what;
    }
    // A library count larger than the container holds.
    testing_support::shlb::Bytes twoLibraries = testing_support::shlb::libraryFile(
        {{testing_support::shlb::kD3D, {}}, {testing_support::shlb::kD3D, {}}});
    testing_support::shlb::putAt(twoLibraries, 12 + 9, std::uint32_t(3));
    Collected none;
    EXPECT_EQ(readAll(twoLibraries, testing_support::shlb::kGles, &none), ShaderLibraryStatus::BadArchive);
    EXPECT_EQ(readAll(oversizedTarget, testing_support::shlb::kGles, &none), ShaderLibraryStatus::Ok)
        << "an empty library list";
}

TEST(ShaderLibrary, ReadsWhatThePackerWrites) {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/shaders/rhitest.shlb", std::ios::binary);
    ASSERT_TRUE(in.good());
    const testing_support::shlb::Bytes file((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    Collected got;
    EXPECT_EQ(readAll(file, testing_support::shlb::kGles, &got), ShaderLibraryStatus::Ok);
    EXPECT_FALSE(got.names.empty());
}

TEST(ShaderLibrary, TargetRecordMustHoldFourBytes) {
    // A "targ" of 5 bytes: refused as damaged, not a fatal check.
    testing_support::shlb::Bytes target = {0x67, 0x6C, 0x65, 0x73, 0};
    testing_support::shlb::Bytes content =
        testing_support::shlb::record(testing_support::shlb::tag("targ"), 1, target);
    testing_support::shlb::Bytes lib =
        testing_support::shlb::container(testing_support::shlb::tag("slib"), 1, content);
    testing_support::shlb::Bytes file;
    testing_support::shlb::put(file, 0x6C646873u);
    testing_support::shlb::put(file, 1u);
    testing_support::shlb::put(file, 12u);
    testing_support::shlb::Bytes archive =
        testing_support::shlb::container(testing_support::shlb::tag("slis"), 1, lib);
    file.insert(file.end(), archive.begin(), archive.end());
    Collected got;
    EXPECT_EQ(readAll(file, testing_support::shlb::kGles, &got), ShaderLibraryStatus::BadArchive);
}

class Registry : public RenderSystemTest {
protected:
    void prepareShaderFolder() override {
        testing_support::shlb::Shader solid = testing_support::shlb::simpleShader("debugvis/solid", "v1");
        dir.write("base.shlb",
                  testing_support::shlb::libraryFile(
                      {{testing_support::shlb::kD3D, {testing_support::shlb::simpleShader("d3d/only")}},
                       {testing_support::shlb::kGles,
                        {solid, testing_support::shlb::simpleShader("dewarp_vptz")}}}));
        dir.write("broken.shlb", testing_support::shlb::Bytes{1, 2, 3});
        dir.write("ignored.txt",
                  testing_support::shlb::libraryFile(
                      {{testing_support::shlb::kGles, {testing_support::shlb::simpleShader("txt/shader")}}}));
    }
};

TEST_F(Registry, LoadsEveryLibraryAtStartUp) {
    EXPECT_TRUE(rsFindShaderByID(makeShaderID("debugvis/solid")).valid())
        << "found as soon as creation returns";
    EXPECT_TRUE(rsFindShaderByID(makeShaderID("dewarp_vptz")).valid());
    EXPECT_FALSE(rsFindShaderByID(makeShaderID("d3d/only")).valid()) << "another interface's library";
    EXPECT_FALSE(rsFindShaderByID(makeShaderID("txt/shader")).valid()) << "only .shlb files";
}

TEST_F(Registry, ChangedLibraryIsRecreatedUnderTheSameHandles) {
    const ResourceHandle before = rsFindShaderByID(makeShaderID("debugvis/solid"));
    ASSERT_TRUE(before.valid());
    const std::string path = dir.write(
        "base.shlb",
        testing_support::shlb::libraryFile({{testing_support::shlb::kGles,
                                             {testing_support::shlb::simpleShader("debugvis/solid", "v2"),
                                              testing_support::shlb::simpleShader("new/shader")}}}));
    rsGetShaderRegistry()->onFolderEvent(1, path.c_str());
    EXPECT_FALSE(rsFindShaderByID(makeShaderID("new/shader")).valid())
        << "registered when the context executes";
    rsExecute();
    EXPECT_EQ(rsFindShaderByID(makeShaderID("debugvis/solid")).id, before.id);
    EXPECT_TRUE(rsFindShaderByID(makeShaderID("new/shader")).valid());
    const auto* object = static_cast<const ShaderObject*>(currentRenderSystem()->shaders.lookup(before));
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->variants.size(), 1u);
    EXPECT_EQ(testing_support::fake_rhi::fakeRecord(object->variants[0].pipeline)->variant, "v2");
    EXPECT_TRUE(rsFindShaderByID(makeShaderID("dewarp_vptz")).valid()) << "shaders that left the file stay";
}

TEST_F(Registry, FolderEventsThatDoNotReload) {
    const std::string upper = dir.write(
        "UPPER.SHLB", testing_support::shlb::libraryFile(
                          {{testing_support::shlb::kGles, {testing_support::shlb::simpleShader("up")}}}));
    const std::string kept = dir.write(
        "kept.shlb", testing_support::shlb::libraryFile(
                         {{testing_support::shlb::kGles, {testing_support::shlb::simpleShader("kept")}}}));
    struct Case {
        std::uint32_t kind;
        const char* path;
    } cases[] = {{1, upper.c_str()}, {3, kept.c_str()}, {4, kept.c_str()}, {1, nullptr}};
    for (const Case& c : cases) {
        rsGetShaderRegistry()->onFolderEvent(c.kind, c.path);
    }
    rsExecute();
    EXPECT_FALSE(rsFindShaderByID(makeShaderID("up")).valid());
    EXPECT_FALSE(rsFindShaderByID(makeShaderID("kept")).valid());
    rsGetShaderRegistry()->onFolderEvent(2, kept.c_str());
    rsExecute();
    EXPECT_TRUE(rsFindShaderByID(makeShaderID("kept")).valid()) << "an added file is loaded";
    EXPECT_FALSE(rsGetShaderRegistry()->reloadLibrary((dir.path + "/missing.shlb").c_str()));
}

TEST_F(Registry, SameIdTwiceBeforeExecution) {
    ResourceContext* ctx = rsAcquireResourceContext();
    const testing_support::shlb::Bytes record =
        testing_support::shlb::shaderRecord(testing_support::shlb::simpleShader("twice"));
    const ResourceHandle first = rsCreateShader(ctx, record.data());
    const ResourceHandle second = rsCreateShader(ctx, record.data());
    EXPECT_NE(first.id, second.id);
    ASSERT_TRUE(rsCommitResourceContext(ctx));
    rsExecute();
    EXPECT_EQ(rsFindShaderByID(makeShaderID("twice")).id, first.id);

    // A malformed record is refused at the door.
    testing_support::shlb::Bytes bad = record;
    testing_support::shlb::putAt(bad, 28, std::uint32_t(0x7FFFFFFF));
    ResourceContext* ctx2 = rsAcquireResourceContext();
    EXPECT_FALSE(rsCreateShader(ctx2, bad.data()).valid());
    rsDiscardResourceContext(ctx2);
}

TEST_F(Registry, DiscardingAReloadKeepsTheLiveShader) {
    const ResourceHandle live = rsFindShaderByID(makeShaderID("debugvis/solid"));
    ResourceContext* ctx = rsAcquireResourceContext();
    const testing_support::shlb::Bytes record =
        testing_support::shlb::shaderRecord(testing_support::shlb::simpleShader("debugvis/solid", "v9"));
    EXPECT_EQ(rsCreateShader(ctx, record.data()).id, live.id);
    const ResourceHandle fresh = rsCreateShader(
        ctx, testing_support::shlb::shaderRecord(testing_support::shlb::simpleShader("fresh")).data());
    rsDiscardResourceContext(ctx);
    rsExecute();
    EXPECT_EQ(rsFindShaderByID(makeShaderID("debugvis/solid")).id, live.id);
    EXPECT_NE(currentRenderSystem()->shaders.lookup(live), nullptr);
    EXPECT_FALSE(currentRenderSystem()->shaders.isLive(fresh)) << "what the context allocated is released";
}

TEST_F(Registry, DestroyingAShaderUnregistersIt) {
    const ResourceHandle h = rsFindShaderByID(makeShaderID("dewarp_vptz"));
    ASSERT_TRUE(rsDestroyResources(1, &h));
    rsExecute();
    EXPECT_FALSE(rsFindShaderByID(makeShaderID("dewarp_vptz")).valid());
    EXPECT_FALSE(currentRenderSystem()->shaders.isLive(h));
}

#if KV_SHADER_HOT_RELOAD
// Through the real IOManager: its folder listing at start-up and its watcher thread when a file changes.
TEST(RegistryWithIOManager, ReloadsWhatTheWatcherReports) {
    testing_support::TempDir home;
    // The IOManager creates its folders under the user's folders: keep them inside the test's own.
    ::setenv("HOME", home.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path + "/data").c_str(), 1);
    testing_support::TempDir shaders;
    shaders.write("start.shlb",
                  testing_support::shlb::libraryFile(
                      {{testing_support::shlb::kGles, {testing_support::shlb::simpleShader("at/start")}}}));
    testing_support::fake_rhi::reset();
    {
        io::IOManagerLinux io(utils::defaultHeap(), "kelvara-test", "Kelvara Test");
        RenderSystemDesc desc;
        desc.ioManager = &io;
        desc.shaderFolder = shaders.path.c_str();
        desc.backend = &testing_support::fake_rhi::backend();
        RenderSystem* rs = rsCreateRenderSystem(nullptr, desc);
        ASSERT_NE(rs, nullptr);
        EXPECT_TRUE(rsFindShaderByID(makeShaderID("at/start")).valid());

        shaders.write("later.shlb", testing_support::shlb::libraryFile(
                                        {{testing_support::shlb::kGles,
                                          {testing_support::shlb::simpleShader("written/later")}}}));
        // The reload is committed on the watcher's thread and applied by the next rsExecute on this one.
        EXPECT_TRUE(testing_support::waitUntil([] {
            rsExecute();
            return rsFindShaderByID(makeShaderID("written/later")).valid();
        })) << "the watcher's report reloads the new library";
        rsDestroyRenderSystem(rs);
    }
    EXPECT_EQ(testing_support::fake_rhi::state().liveObjects, 0);
}
#endif

} // namespace
