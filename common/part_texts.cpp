/*
 * Builds the messages about a join that is split between recordings. The first two set
 * TooLargeText's words about the folder's file system inside a longer sentence, after "and", and
 * add the full stop themselves. Sizes and paths arrive as finished text, and no state is shared
 * between calls.
 */
#include "common/part_texts.h"

#include "common/size_limit_text.h"

namespace corvane::common {

std::string PartsQuestionText(const std::string& totalText, const std::string& folder,
                              std::int64_t largestFile, std::size_t parts,
                              const std::string& firstPath, const std::string& secondPath) {
    // The ", ..." stands for the parts after the two that are named: 2 parts read "A, B", 3 or
    // more read "A, B, ...".
    return "The joined file would be " + totalText + ", and " + TooLargeText(folder, largestFile) +
           ".\n\nJoin the recordings in " + std::to_string(parts) +
           " parts instead, split between recordings? Each part is a recording of its own that "
           "plays on its own: " +
           firstPath + ", " + secondPath + (parts > 2 ? ", ..." : "") +
           "\n\nYes joins in parts; No cancels.";
}

std::string RecordingOverLimitWindowText(const std::string& path, const std::string& sizeText,
                                         const std::string& folder, std::int64_t largestFile) {
    return path + " alone is " + sizeText + ", and " + TooLargeText(folder, largestFile) +
           ". A join is split only between recordings, so no part can hold it. Choose another "
           "Backup Path.";
}

std::string PartsSummaryText(const std::vector<PartLine>& parts) {
    std::string text = "The join is in ";
    text += std::to_string(parts.size());
    text += " parts:";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartLine& p = parts[i];
        // Appended piece by piece: g++ 12 at -O3 warns falsely on "literal" + std::string&&.
        text += '\n';
        text += std::to_string(i + 1);
        text += ". ";
        text += p.path;
        text += " (";
        text += std::to_string(p.recordings);
        text += p.recordings == 1 ? " recording" : " recordings";
        // Tested before the size, because a part that never started has an empty sizeText too and
        // would otherwise read "nothing written".
        if (!p.started) {
            text += ", not started)";
        } else if (p.sizeText.empty()) {
            text += ", nothing written)";
        } else {
            text += ", ";
            text += p.sizeText;
            // Reached only for a part that started and has a size; each branch closes the bracket
            // opened after the path.
            text += p.complete ? ")" : ", incomplete)";
        }
    }
    return text;
}

}  // namespace corvane::common
