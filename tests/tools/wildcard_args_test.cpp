// Windows only: the command line as the C runtime splits it, and wildcards expanded as
// Windows programs expand them.
#include "tools/wildcard_args.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/utf8_path.h"
#include "platform/wide_text.h"
#include "tests/platform/temp_dir.h"

namespace corvane::tools {
namespace {

// Drops the wildcard flags so that a whole split can be compared as one list; the flags are
// checked separately.
std::vector<std::wstring> Texts(const std::vector<CommandLineArgument>& args) {
    std::vector<std::wstring> texts;
    for (const CommandLineArgument& arg : args) texts.push_back(arg.text);
    return texts;
}

TEST(WildcardArgs, SplitsAsTheRuntimeDoesAndMarksUnquotedWildcards) {
    // The program path comes first and is left out of the result. Two backslashes before a quote
    // give one backslash and a working quote, so a\\"b" becomes a\b; a single backslash makes the
    // quote literal, as does a doubled quote inside quotes.
    const std::vector<CommandLineArgument> args = SplitCommandLine(
        LR"("C:\Program Files\x.exe" -o C:\_Backup_\x  "a b.mp4" C:\V\*.mp4 "q*.mp4" a\\"b" )"
        LR"(c\"d "e""f" \\?\C:\long\x.mp4 K?mera.mp4)");
    EXPECT_EQ(Texts(args),
              (std::vector<std::wstring>{L"-o", L"C:\\_Backup_\\x", L"a b.mp4", L"C:\\V\\*.mp4",
                                         L"q*.mp4", L"a\\b", L"c\"d", L"e\"f",
                                         L"\\\\?\\C:\\long\\x.mp4", L"K?mera.mp4"}));
    const std::vector<bool> wildcard = {false, false, false, true,  false,
                                        false, false, false, false, true};
    // Bounded by both sizes, since a wrong argument count does not stop the test at the comparison
    // above.
    for (std::size_t i = 0; i < args.size() && i < wildcard.size(); ++i)
        EXPECT_EQ(args[i].wildcard, wildcard[i]) << platform::Utf8FromWide(args[i].text);
    EXPECT_TRUE(SplitCommandLine(L"prog.exe").empty());
    // Trailing blanks must not yield an empty argument.
    EXPECT_TRUE(SplitCommandLine(L"\"prog.exe\"   ").empty());
}

TEST(WildcardArgs, ExpandsInThePatternsFolderInNameOrderOrKeepsThePattern) {
    platform::testing::TempDir dir;
    // b_2.mp4 is made before a_1.mp4, so creation order differs from the expected name order.
    for (const char* name : {"b_2.mp4", "a_1.mp4", "Kämera_3.mp4", "notes.txt"})
        std::ofstream(platform::PathFromUtf8(dir / name)) << "x";
    const std::wstring folder = platform::WideFromUtf8(dir.Path()) + L"\\";
    // Order ignores case: by plain character codes, K would come before a.
    EXPECT_EQ(ExpandArgument({folder + L"*.mp4", true}),
              (std::vector<std::wstring>{folder + L"a_1.mp4", folder + L"b_2.mp4",
                                         folder + L"K\u00e4mera_3.mp4"}));
    EXPECT_EQ(ExpandArgument({folder + L"?_1.mp4", true}),
              (std::vector<std::wstring>{folder + L"a_1.mp4"}));
    // No match: the pattern itself goes on, to be named by the checks.
    EXPECT_EQ(ExpandArgument({folder + L"*.mkv", true}),
              (std::vector<std::wstring>{folder + L"*.mkv"}));
    // Quoted (no wildcard): as typed, even where it would match.
    EXPECT_EQ(ExpandArgument({folder + L"*.mp4", false}),
              (std::vector<std::wstring>{folder + L"*.mp4"}));
}

}  // namespace
}  // namespace corvane::tools
