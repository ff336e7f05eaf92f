/*
 * Sorts a Windows path in two stages. After two leading separators, the namespace prefix, drive
 * root or share name may already settle that it is a device. Whatever is left, plain paths
 * included, is decided by its last part.
 */
#include "playback/device_path_win.h"

#include <string_view>

namespace corvane::playback {

namespace {

bool Separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

wchar_t Upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// `upper` must already be in capitals, since only `text` is folded, and only its ASCII letters.
bool SameName(std::wstring_view text, std::wstring_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (Upper(text[i]) != upper[i]) return false;
    return true;
}

// The first part of `rest`, up to a separator; `rest` keeps what follows the separator.
std::wstring_view TakePart(std::wstring_view& rest) {
    std::size_t end = 0;
    while (end < rest.size() && !Separator(rest[end])) ++end;
    std::wstring_view part = rest.substr(0, end);
    // Without a separator the whole text was the part, and end + 1 would reach past it.
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    return part;
}

bool DriveRoot(std::wstring_view rest) {
    return rest.size() >= 3 && Upper(rest[0]) >= L'A' && Upper(rest[0]) <= L'Z' &&
           rest[1] == L':' && Separator(rest[2]);
}

// \\server\share\...: the shares "pipe" and "mailslot" are the server's devices.
bool ServerDevice(std::wstring_view rest) {
    TakePart(rest);
    std::wstring_view share = TakePart(rest);
    return SameName(share, L"PIPE") || SameName(share, L"MAILSLOT");
}

bool ReservedName(std::wstring_view path) {
    std::size_t start = path.find_last_of(L"\\/");
    std::wstring_view name = path.substr(start == std::wstring_view::npos ? 0 : start + 1);
    if (name.size() >= 2 && name[1] == L':') name.remove_prefix(2);  // C:NUL
    // Cuts the extension: con.mp4 leaves con, and "NUL .txt" leaves NUL with a space that the loop
    // below drops.
    name = name.substr(0, name.find_first_of(L".:"));
    while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
    for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (SameName(name, device)) return true;
    // COM1 to COM9 and LPT1 to LPT9 match; COM0 and COM10 do not.
    return name.size() == 4 &&
           (SameName(name.substr(0, 3), L"COM") || SameName(name.substr(0, 3), L"LPT")) &&
           name[3] >= L'1' && name[3] <= L'9';
}

}  // namespace

bool IsDevicePath(const std::wstring& path) {
    std::wstring_view rest = path;
    if (rest.size() >= 2 && Separator(rest[0]) && Separator(rest[1])) {
        rest.remove_prefix(2);
        if (rest.size() >= 2 && (rest[0] == L'.' || rest[0] == L'?') && Separator(rest[1])) {
            rest.remove_prefix(2);
            // For \\?\UNC\server\pipe\x, dropping four more characters leaves server\pipe\x, the
            // same shape as a plain server path has here.
            if (rest.size() >= 4 && SameName(rest.substr(0, 3), L"UNC") && Separator(rest[3])) {
                if (ServerDevice(rest.substr(4))) return true;
            } else if (!DriveRoot(rest)) {
                return true;
            }
        } else if (ServerDevice(rest)) {
            return true;
        }
    }
    return ReservedName(path);
}

}  // namespace corvane::playback
