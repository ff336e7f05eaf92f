/*
 * Decides whether a join may start and prepares the typed folder and name for it. CheckStart
 * judges values already collected in the request, while FreeBytesFor and LargestFileFor obtain
 * such figures from the disk. Both measure at the nearest existing folder, so a destination that
 * has yet to be created can be checked too.
 */
#include "engine/start_checks.h"

#include <algorithm>

#include "platform/file_io.h"
#include "platform/file_size_limit.h"
#include "platform/name_rules.h"
#include "platform/path_rules.h"
#include "platform/paths.h"

namespace corvane::engine {

namespace {

using platform::IsPathSeparator;
using platform::kPathSeparator;
using platform::kPathSeparators;
using platform::RootLength;

bool IsBlank(char c) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // be trimmed as blanks.
    return static_cast<unsigned char>(c) <= ' ';
}

bool HasSeparator(const std::string& name) {
    return name.find_first_of(kPathSeparators) != std::string::npos;
}

StartRefusal RefusalFor(platform::NameFault fault) {
    switch (fault) {
        case platform::NameFault::ReservedCharacter:
            return StartRefusal::NameHasReservedCharacter;
        case platform::NameFault::ReservedDevice:
            return StartRefusal::NameReservedDevice;
        case platform::NameFault::Hidden:
            return StartRefusal::NameHidden;
        case platform::NameFault::None:
            break;
    }
    return StartRefusal::None;
}

}  // namespace

bool IsFullPath(const std::string& path) {
    return RootLength(path) > 0;
}

// Text made up of blanks alone gives an empty string, as the two ends meet and stop there.
std::string TrimName(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string Mp4FileName(const std::string& name) {
    return TrimName(name) + ".mp4";
}

// The first failed check decides the refusal. The name is tested for emptiness before the
// extension is added, since ".mp4" alone would no longer be empty.
StartRefusal CheckStart(const StartRequest& request) {
    if (request.recordings < request.fewest) return StartRefusal::FewerThanTwo;
    const std::string name = TrimName(request.name);
    if (name.empty()) return StartRefusal::NameEmpty;
    if (HasSeparator(name)) return StartRefusal::NameHasSeparator;
    const StartRefusal nameRefusal = RefusalFor(platform::FileNameFault(Mp4FileName(name)));
    if (nameRefusal != StartRefusal::None) return nameRefusal;
    if (!IsFullPath(request.folder)) return StartRefusal::FolderNotFullPath;
    if (request.volumeMissing) return StartRefusal::FolderVolumeMissing;
    // Free space must exceed the total; an equal amount is refused, and so is a negative figure,
    // even for a total of 0.
    if (!(request.freeBytes > request.totalSize)) return StartRefusal::NotEnoughSpace;
    // A negative limit means none is known and skips the check; a join of exactly the largest size
    // passes.
    if (request.largestFile >= 0 && request.totalSize > request.largestFile)
        return StartRefusal::FileTooLarge;
    return StartRefusal::None;
}

// Turns every separator into the platform's own and collapses runs, apart from the leading ones
// the platform gives meaning to. Where the separator is "/", "/a//b/" becomes "/a/b".
std::string CleanFolderText(const std::string& text) {
    std::string out(platform::KeptLeadingSeparators(text), kPathSeparator);
    for (std::size_t i = out.size(); i < text.size(); ++i) {
        const char c = IsPathSeparator(text[i]) ? kPathSeparator : text[i];
        if (c == kPathSeparator && !out.empty() && out.back() == kPathSeparator) continue;
        out += c;
    }
    // The root keeps its separator ("/", "C:\").
    const std::size_t root = RootLength(out);
    // Keeping at least one character stops a lone separator from becoming an empty path.
    if (out.size() > std::max<std::size_t>(root, 1) && out.back() == kPathSeparator) out.pop_back();
    return out;
}

std::string NormalizeFolder(const std::string& typed, const std::string& home) {
    const std::string text = TrimName(typed);
    // Just "~" alone or before a separator stands for the home folder; "~name" stays as typed.
    const bool inHome =
        text == "~" || (text.size() >= 2 && text[0] == '~' && IsPathSeparator(text[1]));
    // The text after "~" may bring its own separator; the doubled one is collapsed by the
    // cleaning, so "~/x" with home "/h" passes through "/h//x" to "/h/x".
    if (!home.empty() && inHome) return CleanFolderText(home + kPathSeparator + text.substr(1));
    return CleanFolderText(text);
}

std::string NormalizeFolder(const std::string& text) {
    return NormalizeFolder(text, platform::HomeFolder());
}

namespace {

// The folder, or its nearest existing parent; empty for a folder that is not a full path.
std::string NearestExistingFolder(const std::string& folder) {
    std::string probe = CleanFolderText(folder);
    const std::size_t root = RootLength(probe);
    if (root == 0) return std::string();
    // Goes up one folder per turn and stops at the root, which is not tested itself. With root
    // "/", a missing "/a/b" is cut to "/a"; the next cut at 0 lies inside the root and is raised
    // to 1, giving "/".
    while (probe.size() > root && !platform::DirectoryExists(probe)) {
        const std::size_t cut = probe.find_last_of(kPathSeparators);
        probe = probe.substr(0, cut < root ? root : cut);
    }
    // A share's root is named with its separator ("\\server\share\").
    if (probe.size() == root && !IsPathSeparator(probe.back())) probe += kPathSeparator;
    return probe;
}

}  // namespace

std::int64_t FreeBytesFor(const platform::Drives& drives, const std::string& folder) {
    const std::string probe = NearestExistingFolder(folder);
    return probe.empty() ? -1 : drives.FreeBytes(probe);
}

std::int64_t LargestFileFor(const std::string& folder) {
    const std::string probe = NearestExistingFolder(folder);
    const std::int64_t held = probe.empty() ? -1 : platform::LargestFileSize(probe);
    // A limit set for this process (ulimit -f) stops the join as surely as the file system.
    const std::int64_t own = platform::ProcessFileSizeLimit();
    // The smaller limit wins, with a negative one meaning none: own 1,000 and held 4,000 give
    // 1,000, own -1 and held 4,000 give 4,000, and two negatives stay negative.
    return own >= 0 && (held < 0 || own < held) ? own : held;
}

platform::FileStatus MakeBackupFolder(const std::string& folder) {
    // A folder that is already there counts as success, so the call can be repeated.
    if (platform::DirectoryExists(folder)) return {true, 0};
    return platform::CreateDir(folder);
}

}  // namespace corvane::engine
