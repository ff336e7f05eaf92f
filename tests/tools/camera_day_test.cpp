// Which camera and day a recording's name gives, and the groups --each camera-day joins.
#include "tools/camera_day.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::tools {
namespace {

TEST(CameraDay, NamesAndPatterns) {
    struct Case {
        const char* pattern;
        const char* name;
        const char* camera;  // nullptr: no camera and day
        const char* day;
    };
    const Case cases[] = {
        {kDefaultNamePattern, "CH01_20240315_120000.mp4", "CH01", "20240315"},
        {kDefaultNamePattern, "Front door_20240229_235959.mp4", "Front door", "20240229"},
        // The camera is the shortest text the rest lets it be; underscores may be part of it.
        {kDefaultNamePattern, "NVR_CH_07_20241231_000000.dav.mp4", "NVR_CH_07", "20241231"},
        {kDefaultNamePattern, "CH01_20230229_120000.mp4", nullptr, nullptr},  // no such day
        {kDefaultNamePattern, "CH01_20240315_250000.mp4", nullptr, nullptr},  // no such hour
        {kDefaultNamePattern, "CH01_2024031_120000.mp4", nullptr, nullptr},   // 7 digits
        {kDefaultNamePattern, "_20240315_120000.mp4", nullptr, nullptr},      // no camera
        {kDefaultNamePattern, "holiday.mp4", nullptr, nullptr},
        {"{yyyy}-{mm}-{dd}T{HH}{MM}{SS} {camera}.mp4", "2024-03-15T120000 Gate.mp4", "Gate",
         "20240315"},
        {"cam{camera}/{dd}.{mm}.{yyyy}*", "cam3/15.03.2024 x.mp4", nullptr, nullptr},
        {"cam{camera}-{dd}.{mm}.{yyyy}*", "cam3-15.03.2024 x.mp4", "3", "20240315"},
        // Characters that mean something to a shell or a regular expression mean nothing here.
        {"[{camera}]$(x).*{yyyy}{mm}{dd}", "[A1]$(x).-20240101", "A1", "20240101"},
        {"[{camera}]$(x).*{yyyy}{mm}{dd}", "[A1]$(y).-20240101", nullptr, nullptr},
        {"{{{camera}}}_{yyyy}{mm}{dd}*", "{CH9}_20240315.mp4", "CH9", "20240315"},
#if !defined(_WIN32)
        // A camera that the system would hide cannot name a file (Windows hides no dot name).
        {"{camera}_{yyyy}{mm}{dd}*", "._20240315.mp4", nullptr, nullptr},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        std::string error;
        const std::optional<NamePattern> pattern = NamePattern::Parse(c.pattern, error);
        ASSERT_TRUE(pattern) << error;
        const Grouping grouping = GroupByCameraDay({std::string("/rec/") + c.name}, *pattern);
        if (c.camera == nullptr) {
            EXPECT_TRUE(grouping.groups.empty());
            ASSERT_EQ(grouping.misfits.size(), 1u);
            EXPECT_EQ(grouping.misfits[0].path, std::string("/rec/") + c.name);
        } else {
            ASSERT_EQ(grouping.groups.size(), 1u);
            EXPECT_EQ(grouping.groups[0].camera, c.camera);
            EXPECT_EQ(grouping.groups[0].day, c.day);
        }
    }
}

TEST(CameraDay, PatternsThatCannotBeUsed) {
    struct Case {
        const char* pattern;
        const char* error;
    };
    const Case cases[] = {
        {"{yyyy}{mm}{dd}.mp4", "the name pattern needs {camera}"},
        {"{camera}_{yyyy}{mm}.mp4", "the name pattern needs {dd}"},
        {"{camera}_{yyyy}{mm}{dd}_{camera}", "{camera} is given twice in the name pattern"},
        {"{camera}_{date}",
         "unknown field {date} in the name pattern ({camera} {yyyy} {mm} {dd} "
         "{HH} {MM} {SS})"},
        {"{camera}_{yyyy", "a { without } in the name pattern (write {{ for the character)"},
        {"{camera}}_{yyyy}{mm}{dd}", "a lone } in the name pattern (write }} for the character)"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(NamePattern::Parse(c.pattern, error)) << c.pattern;
        EXPECT_EQ(error, c.error);
    }
}

TEST(CameraDay, GroupsByCameraThenDayInNameOrder) {
    std::string error;
    const std::optional<NamePattern> pattern = NamePattern::Parse(kDefaultNamePattern, error);
    ASSERT_TRUE(pattern);
    const Grouping grouping = GroupByCameraDay(
        {"/a/CH02_20240315_120100.mp4", "/b/CH01_20240316_000000.mp4",
         "/a/CH01_20240315_120100.mp4", "/b/ch01_20240315_115900.mp4",
         "/a/CH01_20240315_120000.mp4", "/a/CH01_20240315_120000.mp4", "/a/notes.txt"},
        *pattern);
    ASSERT_EQ(grouping.groups.size(), 4u);
    // Cameras are told apart by their exact text; each group is in name order, listed once.
    EXPECT_EQ(grouping.groups[0].camera, "CH01");
    EXPECT_EQ(grouping.groups[0].day, "20240315");
    EXPECT_EQ(grouping.groups[0].paths, (std::vector<std::string>{"/a/CH01_20240315_120000.mp4",
                                                                  "/a/CH01_20240315_120100.mp4"}));
    EXPECT_EQ(grouping.groups[1].day, "20240316");
    EXPECT_EQ(grouping.groups[2].camera, "CH02");
    EXPECT_EQ(grouping.groups[3].camera, "ch01");
    ASSERT_EQ(grouping.misfits.size(), 1u);
    EXPECT_EQ(grouping.misfits[0].path, "/a/notes.txt");
}

}  // namespace
}  // namespace corvane::tools
