#include "engine/destination_check.h"

#include <optional>

#include "engine/partial_file.h"
#include "platform/file_io.h"

namespace corvane::engine {

using common::RunStatus;

DestinationVerdict CheckDestination(const std::string& destPath,
                                    const std::vector<std::string>& sources, bool replaceAllowed) {
    DestinationVerdict verdict;
    const std::string partial = PartialPathFor(destPath);
    // Writing over one of the sources (or over the partial file's name) would destroy it
    // before it is read. The targets are looked at once, each source once.
    const std::optional<platform::FileKey> targets[] = {platform::FileKeyOf(destPath),
                                                        platform::FileKeyOf(partial)};
    const bool anyTarget = targets[0] || targets[1];
    for (const std::string& source : sources) {
        bool same = source == destPath || source == partial;
        if (!same && anyTarget) {
            const std::optional<platform::FileKey> key = platform::FileKeyOf(source);
            same = key && (key == targets[0] || key == targets[1]);
        }
        if (same) {
            verdict.refusal = RunStatus::RefusedSameAsSource;
            verdict.source = source;
            return verdict;
        }
    }
    // A pipe or a device under the destination's name would take the run's writes (or block
    // them for ever).
    if ((platform::FileExists(destPath) || platform::DirectoryExists(destPath)) &&
        !platform::RegularFileExists(destPath)) {
        verdict.refusal = RunStatus::DestinationNotFile;
        return verdict;
    }
    // Told before an existing file's refusals: no answer of the user's would lift it.
    if (platform::FileLockHeld(partial)) {
        verdict.refusal = RunStatus::DestinationBusy;
        return verdict;
    }
    if (platform::RegularFileExists(destPath)) {
        // A file the user may not write is not replaced through the folder's permission; told
        // before the question, which no answer could make good.
        if (const platform::FileStatus writable = platform::FileWritable(destPath); !writable) {
            verdict.refusal = RunStatus::DestinationFailed;
            verdict.reason = platform::SystemErrorText(writable.error);
            return verdict;
        }
        // Replaced only when the user agreed to it.
        if (!replaceAllowed) verdict.refusal = RunStatus::DestinationExists;
    }
    return verdict;
}

}  // namespace corvane::engine
