// The one reading of names: which camera and day a recording's name gives, by the default
// pattern (the timeline's lanes, the hand-over report) or by one of the user's (--pattern).
#include "engine/name_pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::enginetest {
namespace {

using engine::kDefaultNamePattern;
using engine::NamePattern;

TEST(NamePatternTest, NamesAndPatterns) {
    struct Case {
        const char* pattern;
        const char* name;
        const char* camera;  // nullptr: no camera and day
        const char* day;
    };
    const Case cases[] = {
        {kDefaultNamePattern, "CH01_20240315_120000.mp4", "CH01", "20240315"},
        {kDefaultNamePattern, "Front door_20240229_235959.mp4", "Front door", "20240229"},
        {kDefaultNamePattern, "Front door_20240315_120000_01.mp4", "Front door", "20240315"},
        // The camera is the shortest text the rest lets it be; underscores may be part of it.
        {kDefaultNamePattern, "NVR_CH_07_20241231_000000.dav.mp4", "NVR_CH_07", "20241231"},
        {kDefaultNamePattern, "CH1_A_20240315_120000.mp4", "CH1_A", "20240315"},
        // An export named by its start and its end: the camera and the start's day.
        {kDefaultNamePattern, "CH01_20240315_235000_20240316_001000.mp4", "CH01", "20240315"},
        {kDefaultNamePattern, "CH01_20230229_120000.mp4", nullptr, nullptr},  // no such day
        {kDefaultNamePattern, "CH01_20240315_250000.mp4", nullptr, nullptr},  // no such hour
        {kDefaultNamePattern, "CH01_2024031_120000.mp4", nullptr, nullptr},   // 7 digits
        {kDefaultNamePattern, "X_20240315_1200.mp4", nullptr, nullptr},       // no seconds
        {kDefaultNamePattern, "_20240315_120000.mp4", nullptr, nullptr},      // no camera
        {kDefaultNamePattern, "20240315_120000.mp4", nullptr, nullptr},
        {kDefaultNamePattern, "holiday.mp4", nullptr, nullptr},
        {kDefaultNamePattern, "", nullptr, nullptr},
        {"{yyyy}-{mm}-{dd}T{HH}{MM}{SS} {camera}.mp4", "2024-03-15T120000 Gate.mp4", "Gate",
         "20240315"},
        {"cam{camera}-{dd}.{mm}.{yyyy}*", "cam3-15.03.2024 x.mp4", "3", "20240315"},
        // Characters that mean something to a shell or a regular expression mean nothing here.
        {"[{camera}]$(x).*{yyyy}{mm}{dd}", "[A1]$(x).-20240101", "A1", "20240101"},
        {"[{camera}]$(x).*{yyyy}{mm}{dd}", "[A1]$(y).-20240101", nullptr, nullptr},
        {"{{{camera}}}_{yyyy}{mm}{dd}*", "{CH9}_20240315.mp4", "CH9", "20240315"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        std::string error;
        const std::optional<NamePattern> pattern = NamePattern::Parse(c.pattern, error);
        ASSERT_TRUE(pattern) << error;
        const std::optional<NamePattern::Fields> fields = pattern->Match(c.name);
        ASSERT_EQ(fields.has_value(), c.camera != nullptr);
        if (fields) {
            EXPECT_EQ(fields->camera, c.camera);
            EXPECT_EQ(fields->day, c.day);
        }
        // The timeline's lanes and the report's camera column read names by the default.
        if (std::string(c.pattern) == kDefaultNamePattern) {
            EXPECT_EQ(engine::CameraOfName(c.name), c.camera ? c.camera : "");
        }
    }
}

TEST(NamePatternTest, PatternsThatCannotBeUsed) {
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

}  // namespace
}  // namespace corvane::enginetest
