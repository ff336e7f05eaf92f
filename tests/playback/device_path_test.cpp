// Windows only: which paths the library refuses from their text alone, before opening them.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "playback/device_path_win.h"

namespace corvane::playback {
namespace {

// Feeds a fixed table of path strings to IsDevicePath and checks each verdict; no path is opened,
// so none has to exist on the machine.
TEST(DevicePath, DevicesAreToldFromTheTextAndFilesAreNot) {
    struct Case {
        const wchar_t* path;
        bool device;
    };
    // Many rows are near misses of one another: COM10 and console are files while Com1 and con are
    // devices, a directory called null is harmless while nul.mp4 is not, and \\.\c: followed by a
    // path is a file while bare \\.\C: is a device.
    const Case cases[] = {
        {LR"(C:\rec\a.mp4)", false},
        {L"C:/rec/a.mp4", false},
        {L"a.mp4", false},
        {LR"(\\?\C:\rec\a.mp4)", false},
        {LR"(\\.\c:\rec\a.mp4)", false},
        {LR"(\\server\share\a.mp4)", false},
        {LR"(\\?\UNC\server\share\a.mp4)", false},
        {LR"(C:\rec\console.mp4)", false},
        {LR"(C:\rec\COM10.mp4)", false},
        {LR"(C:\null\a.mp4)", false},
        {LR"(\\.\pipe\recorder)", true},
        {L"//./PIPE/recorder", true},
        {LR"(\\?\pipe\recorder)", true},
        {LR"(\\server\pipe\recorder)", true},
        {LR"(\\?\UNC\server\Pipe\recorder)", true},
        {LR"(\\server\mailslot\box)", true},
        {LR"(\\.\C:)", true},
        {LR"(\\.\PhysicalDrive0)", true},
        {LR"(\\?\GLOBALROOT\Device\Null)", true},
        {L"NUL", true},
        {L"con", true},
        {LR"(C:\rec\nul.mp4)", true},
        {LR"(C:\rec\Com1)", true},
        {LR"(C:\rec\LPT9 .mp4)", true},
        {L"C:AUX", true},
        {L"CONOUT$", true},
    };
    for (const Case& c : cases) {
        // Narrowing each wchar_t to char suits these ASCII paths and names the row on failure.
        EXPECT_EQ(IsDevicePath(c.path), c.device) << std::string(c.path, c.path + wcslen(c.path));
    }
}

}  // namespace
}  // namespace corvane::playback
