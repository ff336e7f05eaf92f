#include "engine/run_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "common/playback_binding.h"
#include "engine/listed_file_check.h"
#include "engine/write_file_thread.h"
#include "tests/engine/fake_playback.h"
#include "tests/engine/test_files.h"

namespace corvane::enginetest {
namespace {

class RunListTest : public ::testing::Test {
  protected:
    ScratchDir dir;
    FakePlayback fake;
};

TEST_F(RunListTest, EmptyBeforeAnyRun) {
    EXPECT_FALSE(engine::InRunList(nullptr, dir.File("a.mp4")));
    const engine::TRunList empty;
    EXPECT_FALSE(engine::InRunList(&empty, dir.File("a.mp4")));
    EXPECT_FALSE(engine::InRunList(&empty, ""));
}

TEST_F(RunListTest, RecordsInListOrderWithReportedHeaderAndSize) {
    const std::string a = dir.File("b-first.mp4"), b = dir.File("a-second.mp4"),
                      c = dir.File("c-missing.mp4");
    WriteBytes(a, Pattern(1000, 1));
    WriteBytes(b, Pattern(77, 2));
    fake.Add(a, Header(40));
    fake.Add(b, Header(-3));  // widened with its sign
    fake.Add(c, Header(12));  // a failed open reports 0, as the library does
    for (auto& flag : common::IndexBuilt) flag.store(false);

    engine::TRunList list;
    engine::BuildRunList(list, {{"b-first.mp4", a}, {"a-second.mp4", b}, {"c-missing.mp4", c}});

    ASSERT_EQ(list.size(), 3u);
    const struct {
        std::string name, path;
        std::int64_t size, start;
    } expected[] = {
        {"b-first.mp4", a, 1000, 40}, {"a-second.mp4", b, 77, -3}, {"c-missing.mp4", c, 0, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const engine::TAddCorvaneFile& r = list[i];
        EXPECT_EQ(r.FileName, expected[i].name);
        EXPECT_EQ(r.FilePath, expected[i].path);
        EXPECT_EQ(r.FileSize, expected[i].size);
        EXPECT_EQ(r.StartPos, expected[i].start);
        EXPECT_EQ(r.EndPos, expected[i].size);
    }
    // Every open was released in the same step, and the index callback reached port 0 only.
    EXPECT_EQ(fake.PairingFaults(), 0);
    EXPECT_FALSE(fake.PortOpen());
    EXPECT_TRUE(common::IndexBuilt[0].load());
    EXPECT_FALSE(common::IndexBuilt[1].load());

    EXPECT_TRUE(engine::InRunList(&list, b));
    EXPECT_FALSE(engine::InRunList(&list, dir.File("B-first.mp4")));
    EXPECT_FALSE(engine::InRunList(&list, a + " "));
}

TEST(FileRefDone, IgnoresPortsOutsideTheSixteen) {
    for (auto& flag : common::IndexBuilt) flag.store(false);
    common::FileRefDone(15, 0);
    common::FileRefDone(16, 0);
    common::FileRefDone(-1, 0);
    for (int port = 0; port < PLAYBACK_PORTS; ++port) {
        EXPECT_EQ(common::IndexBuilt[static_cast<std::size_t>(port)].load(), port == 15) << port;
    }
}

TEST(FileSize64, FullLengthOfFilesZeroForFoldersAndMissingPaths) {
    ScratchDir dir;
    const std::string big = dir.File("big.mp4");
    { std::ofstream create(big); }
    std::filesystem::resize_file(big, 3221225472LL);  // sparse: no 3 GiB written
    WriteBytes(dir.File(".hidden.mp4"), Pattern(5, 0));

    EXPECT_EQ(engine::FileSize64(big), 3221225472LL);
    EXPECT_EQ(engine::FileSize64(dir.File(".hidden.mp4")), 5);
    EXPECT_EQ(engine::FileSize64(dir.Path()), 0);
    EXPECT_EQ(engine::FileSize64(dir.File("none.mp4")), 0);
    EXPECT_EQ(engine::FileSize64(dir.File("*.mp4")), 0);  // taken literally, not as a pattern
}

TEST(FormDestPath, TrimsTheNameAndAlwaysAddsTheExtension) {
#if defined(_WIN32)
    const std::string folder = "C:\\backup\\_Backup_", in = folder + "\\", root = "C:\\";
#else
    const std::string folder = "/backup/_Backup_", in = folder + "/", root = "/";
#endif
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"  20240315  ", in + "20240315.mp4"},
        {"\t\x01 night\r\n", in + "night.mp4"},
        {"a b", in + "a b.mp4"},
        {"clip.mp4", in + "clip.mp4.mp4"},  // added also to a name that ends with it
        {" clip.mp4 ", in + "clip.mp4.mp4"},
        {"clip.mp4.mp4", in + "clip.mp4.mp4.mp4"},
        {"clip.MP4", in + "clip.MP4.mp4"},
        {".mp4", in + ".mp4.mp4"},  // a name of its own
        {"   ", in + ".mp4"},
        {"\xC3\xA9t\xC3\xA9", in + "\xC3\xA9t\xC3\xA9.mp4"},  // high bytes kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::FormDestPath(folder, c.name), c.expected) << c.name;
    }
    // The root as the folder: one separator, not two.
    EXPECT_EQ(engine::FormDestPath(root, "20240315"), root + "20240315.mp4");
}

// Thousands of listed names, among them the same file again by its path, by a hard link and
// by a symbolic link, and missing names: each later listing points at the first one.
TEST_F(RunListTest, DuplicatesAmongThousandsOfNames) {
    constexpr int kFiles = 3000;
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i) {
        paths.push_back(dir.File("rec" + std::to_string(i) + ".mp4"));
        WriteBytes(paths.back(), Pattern(8, static_cast<std::uint8_t>(i)));
    }
    struct Case {
        const char* how;
        std::size_t first;  // the listing it repeats
        std::function<std::string(const std::string&)> name;
    };
    const Case cases[] = {
        {"the same path", 7, [](const std::string& p) { return p; }},
        {"the path through ./", 2999,
         [](const std::string& p) {
             const std::filesystem::path f(p);
             return (f.parent_path() / "." / f.filename()).string();
         }},
        {"a hard link", 1500,
         [&](const std::string& p) {
             const std::string link = dir.File("hard.mp4");
             std::filesystem::create_hard_link(p, link);
             return link;
         }},
#if !defined(_WIN32)  // wine makes no symbolic links
        {"a symbolic link", 0,
         [&](const std::string& p) {
             const std::string link = dir.File("soft.mp4");
             std::filesystem::create_symlink(p, link);
             return link;
         }},
#endif
    };
    std::vector<std::optional<std::size_t>> expected(paths.size());
    for (const Case& c : cases) {
        paths.push_back(c.name(paths[c.first]));
        expected.push_back(c.first);
    }
    // A missing name is its own listing, and again only by the same text.
    paths.push_back(dir.File("missing.mp4"));
    expected.emplace_back();
    paths.push_back(dir.File("missing.mp4"));
    expected.push_back(paths.size() - 2);
    // A link listed again maps to the file's first listing, not to the link's.
    paths.push_back(dir.File("hard.mp4"));
    expected.push_back(1500);

    EXPECT_EQ(engine::EarlierListings(paths), expected);
}

}  // namespace
}  // namespace corvane::enginetest
