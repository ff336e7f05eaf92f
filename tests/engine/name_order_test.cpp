// The list's order: names compared byte by byte after folding a-z to upper case.
#include "engine/name_order.h"

#include <gtest/gtest.h>

namespace corvane::enginetest {
namespace {

TEST(NameOrder, ComparesOrdinallyAfterFoldingAsciiLetters) {
    struct Case {
        std::string a, b;
        int sign;
    };
    const Case cases[] = {
        {"CAM01_20240315_120000.mp4", "CAM01_20240315_120004.mp4", -1},
        {"cam.mp4", "CAM.MP4", 0},
        {"b", "A", 1},
        {"a", "_", -1},  // 'A' (0x41) before '_' (0x5F): folded to upper case, not lower
        {"Z", "_", -1},
        {"rec", "rec1", -1},
        {"z", "\xc3\xa9", -1},        // bytes above 0x7F after ASCII, not folded
        {"\xc3\xa9", "\xc3\x89", 1},  // é and É stay apart
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const int got = engine::CompareText(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(-engine::CompareText(c.b, c.a), got) << c.a << " vs " << c.b;
    }
}

TEST(NameOrder, SortsByNameKeepingTheOrderOfEqualNames) {
    std::vector<engine::ListEntry> entries = {
        {"b.mp4", "/1/b.mp4"}, {"A.mp4", "/2/A.mp4"}, {"a.mp4", "/3/a.mp4"}, {"B.MP4", "/4/B.MP4"}};
    engine::SortByName(entries);
    std::vector<std::string> paths;
    for (const engine::ListEntry& e : entries) paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/2/A.mp4", "/3/a.mp4", "/1/b.mp4", "/4/B.MP4"}));
}

}  // namespace
}  // namespace corvane::enginetest
