#if defined(_WIN32)
#include <windows.h>  // first: the reader's header undoes its GetProfileString macro
#endif
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ini_reader.h"
#include "platform/utf8_path.h"
#include "temp_dir.h"

namespace corvane::platform {
namespace {

TEST(IniReader, LooksUpValuesAsTheProfileReaderDoes) {
    testing::TempDir dir;
    const std::string file = dir / "corvane-files.ini";
    const std::string longValue(3000, 'x');
    std::ofstream(file, std::ios::binary)
        << "\xEF\xBB\xBF; settings of the program\r\n"
           "[Other]\r\n"
           "BackupPrompt2=not this one\r\n"
           "  [ Search ]  \r\n"
           "BackupPrompt2=Not enough free space on the destination drive.\r\n"
           "  backupprompt3  =  \t Free up space or pick another drive. \t \r\n"
           "; BackupPrompt4=commented out\r\n"
           "NoEquals\r\n"
           "Empty=\r\n"
           "Quoted=\"  kept inside  \"\r\n"
           "Single='x'\r\n"
           "HalfQuoted=\"open\r\n"
           "Inner=a \"b\" c\r\n"
           "Long=" +
               longValue +
               "\r\n"
               "Equals=a=b\r\n"
               "BackupPrompt2=a later duplicate\r\n"
               "[Last]\r\n"
               "Key=last section, no newline at the end";

    struct Case {
        std::string file, section, key, expected;
    } cases[] = {
        {file, "Search", "BackupPrompt2", "Not enough free space on the destination drive."},
        {file, "SEARCH", "BACKUPPROMPT2", "Not enough free space on the destination drive."},
        {file, "search", "BackupPrompt3", "Free up space or pick another drive."},
        {file, "Other", "BackupPrompt2", "not this one"},
        {file, "Search", "BackupPrompt4", "fallback"},  // commented out
        {file, "Search", "NoEquals", "fallback"},
        {file, "Search", "Missing", "fallback"},
        {file, "Nowhere", "BackupPrompt2", "fallback"},
        {dir / "missing.ini", "Search", "BackupPrompt2", "fallback"},
        {"", "Search", "BackupPrompt2", "fallback"},
        {file, "Search", "Empty", ""},
        {file, "Search", "Quoted", "  kept inside  "},
        {file, "Search", "Single", "x"},
        {file, "Search", "HalfQuoted", "\"open"},
        {file, "Search", "Inner", "a \"b\" c"},
        {file, "Search", "Long", std::string(kProfileStringMax, 'x')},
        {file, "Search", "Equals", "a=b"},
        {file, "Last", "Key", "last section, no newline at the end"},
        {file, "Last", "BackupPrompt2", "fallback"},  // keys belong to their own section
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetProfileString(c.file, c.section, c.key, "fallback"), c.expected)
            << "[" << c.section << "] " << c.key << " in '" << c.file << "'";
}

TEST(IniReader, ReadsAFileWithoutSectionsOrLinesAsAllFallback) {
    testing::TempDir dir;
    std::ofstream(dir / "empty.ini");
    std::ofstream(dir / "flat.ini") << "BackupPrompt2=no section above\n";
    EXPECT_EQ(GetProfileString(dir / "empty.ini", "Search", "BackupPrompt2", ""), "");
    EXPECT_EQ(GetProfileString(dir / "flat.ini", "Search", "BackupPrompt2", "d"), "d");
    EXPECT_EQ(GetProfileString(dir.Path(), "Search", "BackupPrompt2", "d"), "d");  // a folder
}

// The settings file's name is UTF-8 like every path (a user folder beyond ASCII).
TEST(IniReader, ReadsAFileWhoseNameIsNotAscii) {
    testing::TempDir dir;
    const std::u8string name = u8"Einstellungen Käse Камера.ini";
    const std::string file = dir / std::string(name.begin(), name.end());
    std::ofstream(PathFromUtf8(file), std::ios::binary) << "[Run]\r\nPauseMs=75\r\n";
    EXPECT_EQ(GetProfileString(file, "Run", "PauseMs", "d"), "75");
}

// The prompt texts are read right in each encoding Notepad saves in: UTF-8 without a mark
// (its default), with one, UTF-16 both ways; Windows also takes the ANSI code page.
TEST(IniReader, ReadsEachEncodingASettingsFileComesIn) {
    testing::TempDir dir;
    const std::string utf8 = "[Search]\r\nBackupPrompt2=Nicht genügend Platz – Камера\r\n";
    const std::string expected = "Nicht genügend Platz – Камера";
    const auto utf16 = [&](bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        const std::u16string wide = u"[Search]\r\nBackupPrompt2=Nicht genügend Platz – Камера\r\n";
        for (const char16_t c : wide) {
            const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool windowsOnly;
    } cases[] = {
        {"UTF-8 without a mark", utf8, false},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8, false},
        {"UTF-16 little-endian", utf16(false), true},
        {"UTF-16 big-endian", utf16(true), true},
    };
    for (const Case& c : cases) {
#if !defined(_WIN32)
        if (c.windowsOnly) continue;  // the Linux settings file is UTF-8
#endif
        const std::string file = dir / "encoded.ini";
        std::ofstream(PathFromUtf8(file), std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(GetProfileString(file, "Search", "BackupPrompt2", "d"), expected) << c.what;
    }
#if defined(_WIN32)
    // Not UTF-8: the ANSI code page's text (where that is Western European, as wine's is).
    if (GetACP() == 1252) {
        EXPECT_EQ(SettingsTextAsUtf8("gen\xFCgend \x80"), "genügend €");
        EXPECT_EQ(SettingsTextAsUtf8("gen\xC3\xBCgend"), "genügend");  // valid UTF-8 stays
    }
#endif
}

// A bare file name is looked up where the system's own reader looks: the current folder on
// Linux, the Windows folder on Windows (never the current folder there).
TEST(IniReader, ABareFileNameIsLookedUpWhereTheSystemLooks) {
    testing::TempDir dir;
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(PathFromUtf8(dir.Path()));
    std::ofstream("corvane-bare-name.ini") << "[Search]\nKey=in the current folder\n";
    const std::string value = GetProfileString("corvane-bare-name.ini", "Search", "Key", "d");
    std::filesystem::current_path(saved);
#if defined(_WIN32)
    EXPECT_EQ(value, "d");
#else
    EXPECT_EQ(value, "in the current folder");
#endif
}

}  // namespace
}  // namespace corvane::platform
