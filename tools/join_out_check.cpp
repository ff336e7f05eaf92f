#include "tools/join_out_check.h"

#include <filesystem>
#include <system_error>

#include "engine/start_checks.h"
#include "engine/write_file_thread.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace corvane::tools {

namespace {

namespace fs = std::filesystem;

// The nearest level of `folder` that is a symbolic link to nothing, walking up to the first
// level that exists; empty when there is none.
std::string DanglingLinkIn(const std::string& folder) {
    fs::path level = platform::PathFromUtf8(folder);
    for (;;) {
        std::error_code error;
        const fs::file_status linkStatus = fs::symlink_status(level, error);
        if (fs::is_symlink(linkStatus) && !fs::exists(level, error))
            return platform::Utf8FromPath(level);
        if (fs::exists(linkStatus) || !level.has_relative_path()) return {};
        const fs::path parent = level.parent_path();
        if (parent == level) return {};
        level = parent;
    }
}

std::string LinkTarget(const std::string& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(platform::PathFromUtf8(link), error);
    return error ? std::string() : platform::Utf8FromPath(target);
}

}  // namespace

std::string OutRefusal(const JoinOptions& o, const std::string& cwd) {
    if (o.output == "-")
        return "the joined file cannot go to standard output (-o -): give it a file name";
    if (cwd.empty()) {
        // "~/x" is taken from the home folder, not the current one.
        bool relative = !engine::IsFullPath(o.output) && o.output.front() != '~';
        for (const std::string& recording : o.recordings)
            relative = relative || !engine::IsFullPath(recording);
        if (relative)
            return "the current folder no longer exists (it was removed or renamed): give OUT and "
                   "the recordings as full paths";
    }
    // OUT as typed, when the run would write elsewhere (OUT.mp4): a folder or a device there
    // is a mistake, not a name to add ".mp4" to.
    const Destination dest = SplitOutput(o.output, cwd);
    const std::string destPath = engine::FormDestPath(dest.folder, dest.name);
    const std::string typed = FullPath(o.output, cwd);
    if (typed != destPath && platform::DirectoryExists(typed))
        return typed + " is a folder: give the joined file's name, such as " + typed +
               platform::kPathSeparator + "joined.mp4";
    if (typed != destPath && platform::FileExists(typed) && !platform::RegularFileExists(typed))
        return typed + " is not a regular file (a device, a pipe): give the joined file's name";
    const std::string link = DanglingLinkIn(dest.folder);
    if (!link.empty())
        return "the folder " + link + " is a symbolic link to " + LinkTarget(link) +
               ", which does not exist; nothing was written";
    return {};
}

}  // namespace corvane::tools
