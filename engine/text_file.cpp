#include "engine/text_file.h"

#include <algorithm>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace corvane::engine {

std::string WriteTextFile(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    const platform::FileHandle file = platform::FileCreate(partial);
    if (!platform::IsValid(file))
        return "cannot write " + partial + ": " + platform::LastFileError();
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        const std::size_t chunk = std::min<std::size_t>(text.size() - done, 1 << 20);
        const std::int32_t n =
            platform::FileWrite(file, text.data() + done, static_cast<std::int32_t>(chunk));
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    written = written && platform::FileFlush(file);
    std::string reason = written ? std::string() : platform::LastFileError();
    if (!platform::FileClose(file) && written) {
        written = false;
        reason = platform::LastFileError();
    }
    if (!written) {
        platform::FileDelete(partial);
        return "cannot write " + partial + ": " + reason;
    }
    if (!platform::FileRename(partial, path)) {
        reason = platform::LastFileError();
        platform::FileDelete(partial);
        return "cannot put " + path + " in place: " + reason;
    }
    const std::size_t cut = path.find_last_of(platform::kPathSeparators);
    platform::FlushFolder(cut == std::string::npos ? std::string(".")
                                                   : path.substr(0, cut == 0 ? 1 : cut));
    return {};
}

}  // namespace corvane::engine
