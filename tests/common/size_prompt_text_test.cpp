// The total's size text and the prompt texts of the settings file.
#include <gtest/gtest.h>

#include <fstream>

#include "common/prompt_text.h"
#include "common/size_text.h"
#include "tests/platform/temp_dir.h"

namespace corvane::common {
namespace {

struct SizeCase {
    std::int64_t bytes;
    const char* text;
};

TEST(FormatSize, ThresholdsAndUnits) {
    const SizeCase cases[] = {
        {0, "0Byte"},
        {2049, "2049Byte"},
        {4096, "4096Byte"},
        {51200, "51200Byte"},  // the threshold itself stays in bytes
        {51201, "50Kb"},       // truncating division
        {52224, "51Kb"},
        {2097152, "2048Kb"},  // 2048 Kb stays in kilobytes
        {2098176, "2Mb"},
        {3145728, "3Mb"},
        {1048576, "1024Kb"},
        {5368709120LL, "5120Mb"},  // no unit beyond Mb
        {-1, "-1Byte"},            // negative values are never converted
        {-5000000, "-5000000Byte"},
    };
    for (const SizeCase& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

class ReadPromptTest : public ::testing::Test {
  protected:
    void TearDown() override { IniFileName.clear(); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_ / name;
        std::ofstream(path) << text;
        return path;
    }
    platform::testing::TempDir dir_;
};

TEST_F(ReadPromptTest, LooksUpKeysOfSectionSearch) {
    IniFileName =
        Write("corvane-files.ini",
              "[Other]\nBackupPrompt2=wrong section\n"
              "[Search]\nBackupPrompt2=Not enough room for\nbackupprompt3=. Pick another\n");
    struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"BackupPrompt2", "Not enough room for"},
        {"BackupPrompt3", ". Pick another"},  // keys match without regard to case
        {"BackupPrompt4", ""},                // a missing key gives the empty text
    };
    for (const auto& c : cases) EXPECT_EQ(ReadPrompt(c.key), c.value) << c.key;
}

TEST_F(ReadPromptTest, NoFileGivesEmptyText) {
    IniFileName.clear();
    EXPECT_EQ(ReadPrompt("BackupPrompt2"), "");
    IniFileName = dir_ / "missing.ini";
    EXPECT_EQ(ReadPrompt("BackupPrompt2"), "");
    IniFileName = Write("no-section.ini", "BackupPrompt2=outside any section\n");
    EXPECT_EQ(ReadPrompt("BackupPrompt2"), "");
}

TEST_F(ReadPromptTest, LongValueIsCutTo2047Characters) {
    IniFileName = Write("long.ini", "[Search]\nBackupPrompt2=" + std::string(3000, 'x') + "\n");
    EXPECT_EQ(ReadPrompt("BackupPrompt2"), std::string(2047, 'x'));
}

}  // namespace
}  // namespace corvane::common
