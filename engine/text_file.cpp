/*
 * Writes a whole string to disk in stages: create the partial file, write it in chunks, flush,
 * close, rename over the target, then flush the folder. The first failure decides the result: its
 * reason is kept, the stages after it are skipped apart from the close, and the partial file is
 * deleted.
 */
#include "engine/text_file.h"

#include <algorithm>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace corvane::engine {

std::string WriteTextFile(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    const platform::FileResult<platform::FileHandle> created = platform::FileCreate(partial);
    const platform::FileHandle file = created.value;
    if (!platform::IsValid(file))
        return "cannot write " + partial + ": " + platform::SystemErrorText(created.error);
    bool written = true;
    int error = 0;
    // FileWrite takes a 32-bit count and may take fewer bytes than offered, so `done` advances by
    // what it reports. Empty text skips the loop and gives an empty file.
    for (std::size_t done = 0; written && done < text.size();) {
        const std::size_t chunk = std::min<std::size_t>(text.size() - done, 1 << 20);
        const platform::FileResult<std::int32_t> n =
            platform::FileWrite(file, text.data() + done, static_cast<std::int32_t>(chunk));
        // Zero bytes written counts as a failure too; otherwise the loop would never end.
        written = n.value > 0;
        if (written) done += static_cast<std::size_t>(n.value);
        else error = n.error;
    }
    if (written) {
        const platform::FileStatus flushed = platform::FileFlush(file);
        written = flushed.value;
        error = flushed.error;
    }
    std::string reason = written ? std::string() : platform::SystemErrorText(error);
    // Closed after a failure as well, but a close error is reported only when nothing failed
    // earlier.
    if (const platform::FileStatus closed = platform::FileClose(file); !closed.value && written) {
        written = false;
        reason = platform::SystemErrorText(closed.error);
    }
    if (!written) {
        platform::FileDelete(partial);
        return "cannot write " + partial + ": " + reason;
    }
    if (const platform::FileStatus renamed = platform::FileRename(partial, path); !renamed.value) {
        reason = platform::SystemErrorText(renamed.error);
        platform::FileDelete(partial);
        return "cannot put " + path + " in place: " + reason;
    }
    // The folder of "out/a.txt" is "out", of "/a.txt" the root "/", and of a bare name ".".
    const std::size_t cut = path.find_last_of(platform::kPathSeparators);
    platform::FlushFolder(cut == std::string::npos ? std::string(".")
                                                   : path.substr(0, cut == 0 ? 1 : cut));
    return {};
}

}  // namespace corvane::engine
