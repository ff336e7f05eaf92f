// A choice kept in the settings file: the one key changed, every other line as it was.
#include "engine/settings_update.h"

#include <gtest/gtest.h>

namespace corvane::enginetest {
namespace {

// The whole resulting text is compared, so a lost blank line, a changed line end or a reordered
// comment fails as surely as a wrong value.
TEST(SettingsUpdate, ChangesOneKeyAndKeepsEveryOtherLine) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    // Section and key are matched without regard to case, but a replaced line takes the caller's
    // spelling: "handover = 0" becomes "HandOver=1" while "[report]" stays. A new section gets a
    // blank line before it, except in an empty file.
    const Case cases[] = {
        {"empty file", "", "[Report]\nHandOver=1\n"},
        {"key replaced, case ignored, comments kept",
         "; mine\n[report]\n; why\nhandover = 0\nOther=x\n",
         "; mine\n[report]\n; why\nHandOver=1\nOther=x\n"},
        {"key added after the section's last setting, before the next section's comment",
         "[Report]\nOther=x\n\n; run\n[Run]\nPauseMs=0\n",
         "[Report]\nOther=x\nHandOver=1\n\n; run\n[Run]\nPauseMs=0\n"},
        {"section added at the end, Windows line ends kept", "[Run]\r\nPauseMs=0\r\n",
         "[Run]\r\nPauseMs=0\r\n\n[Report]\r\nHandOver=1\r\n"},
        {"the same key in another section is not touched", "[Run]\nHandOver=7\n[Report]\n",
         "[Run]\nHandOver=7\n[Report]\nHandOver=1\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::WithSetting(c.before, "Report", "HandOver", "1"), c.after) << c.what;
}

}  // namespace
}  // namespace corvane::enginetest
