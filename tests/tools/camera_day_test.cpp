// The groups --each camera-day joins, by the camera and day the names give.
#include "tools/camera_day.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::tools {
namespace {

// A camera the system would hide cannot name a joined file, and a folder gives no camera: such
// names are left out and named.
TEST(CameraDay, ANameThatCannotGiveAFileIsAMisfit) {
    std::string error;
    const std::optional<NamePattern> pattern =
        NamePattern::Parse("{camera}_{yyyy}{mm}{dd}*", error);
    ASSERT_TRUE(pattern) << error;
    const Grouping grouping =
        GroupByCameraDay({"/rec/._20240315.mp4", "/rec/A_20240315.mp4"}, *pattern);
#if defined(_WIN32)  // Windows hides no dot name: "._" is a camera like any other there
    ASSERT_EQ(grouping.groups.size(), 2u);
    EXPECT_TRUE(grouping.misfits.empty());
#else
    ASSERT_EQ(grouping.groups.size(), 1u);
    EXPECT_EQ(grouping.groups[0].camera, "A");
    ASSERT_EQ(grouping.misfits.size(), 1u);
    EXPECT_EQ(grouping.misfits[0].path, "/rec/._20240315.mp4");
    EXPECT_EQ(grouping.misfits[0].reason, "its camera \".\" cannot be part of a file name");
#endif
    // Only the file's name is read, never its folder.
    const std::optional<NamePattern> folder =
        NamePattern::Parse("cam{camera}/{dd}.{mm}.{yyyy}*", error);
    ASSERT_TRUE(folder) << error;
    EXPECT_EQ(GroupByCameraDay({"/rec/cam3/15.03.2024 x.mp4"}, *folder).misfits.size(), 1u);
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
