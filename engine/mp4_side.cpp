/*
 * Takes one MP4 from a partial file to its final name. Start creates the partial file and then a
 * writer on its handle; before that, and again after End, the other calls do nothing. In between,
 * BeginRecording opens a chapter for the bytes that Feed passes on next. End finishes the index,
 * flushes the file, then renames it into place or removes it.
 */
#include "engine/mp4_side.h"

#include <utility>
#include <vector>

namespace corvane::engine {

Mp4Side::Mp4Side(const std::string& mp4Path, const std::string& partialPath)
    : partial_(mp4Path, partialPath) {}

Mp4Side::~Mp4Side() = default;

bool Mp4Side::Start(bool& busy, std::string& reason) {
    if (!partial_.Create(busy, reason)) return false;
    writer_ = std::make_unique<Mp4Writer>(partial_.Writer(), partial_.Path());
    return true;
}

void Mp4Side::BeginRecording(const std::string& path, std::int64_t startUs) {
    if (!writer_) return;
    // Later recordings add only a chapter, so the creation time stays that of the first.
    if (first_) writer_->SetCreationTime(startUs);
    first_ = false;
    writer_->BeginChapter(Mp4ChapterTitle(path, startUs));
}

void Mp4Side::ExpectSize(std::int64_t bytes, int recordings) {
    if (writer_) writer_->ExpectSize(bytes, recordings);
}

void Mp4Side::Feed(const void* data, std::size_t size) {
    if (writer_) writer_->Feed(data, size);
}

std::string Mp4Side::Failure() const {
    return writer_ ? writer_->Failure() : std::string();
}

void Mp4Side::End(bool whole, bool replaceAllowed, RunOutcome& outcome) {
    if (!writer_) return;
    const Mp4Audio audio = writer_->Audio();
    Mp4Result result = writer_->Finish();
    // The writer goes before Seal closes the handle it was built on, so its audio kind is read
    // above.
    writer_.reset();
    if (result.ok && !partial_.Seal()) result = {false, partial_.ErrorText()};
    outcome.mp4Path = Path();
    if (!result.ok) {
        // An MP4 without its index plays nowhere: nothing is kept of it.
        std::string ignored;
        partial_.Remove(ignored);
        outcome.mp4WrittenPath.clear();
        outcome.mp4Problem = result.reason;
        return;
    }
    outcome.mp4AudioConverted = audio == Mp4Audio::kConverted;
    outcome.mp4HasAudio = audio != Mp4Audio::kNone;
    bool durable = false;
    // A Replace that fails has not let go of the lock, so Keep can still rename the file.
    if (whole && replaceAllowed && partial_.Replace(durable)) {
        outcome.mp4WrittenPath = Path();
    } else {
        std::vector<std::string> names{Path()};
        for (std::string& name : KeepNamesFor(Path(), whole)) names.push_back(std::move(name));
        outcome.mp4WrittenPath = partial_.Keep(names, durable);
    }
    outcome.mp4Complete = whole;
    if (!durable) outcome.mp4Problem = partial_.ErrorText();
}

}  // namespace corvane::engine
