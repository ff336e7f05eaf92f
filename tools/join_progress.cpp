#include "tools/join_progress.h"

#include <algorithm>
#include <cstdio>

#include "common/size_text.h"

namespace corvane::tools {

ProgressDisplay::ProgressDisplay(std::ostream& out, bool terminal, std::int64_t total,
                                 std::vector<std::string> names)
    : out_(out), terminal_(terminal), total_(total), names_(std::move(names)) {}

std::string ClockText(std::uint64_t seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    }
    return text;
}

std::string ProgressDisplay::Percent(std::int64_t bytes) const {
    const std::int64_t percent =
        total_ > 0 ? std::clamp<std::int64_t>(bytes * 100 / total_, 0, 100) : 0;
    return std::to_string(percent) + "%";
}

// The rate since the first sample and the time left at that rate; "--" while unknown.
std::string ProgressDisplay::RateAndLeft(std::uint64_t nowMs, std::int64_t bytes) const {
    const std::uint64_t elapsedMs = nowMs - startMs_;
    if (elapsedMs < 1000 || bytes <= 0) return "--/s, --:-- left";
    const double rate = static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsedMs);
    const std::int64_t rest = std::max<std::int64_t>(total_ - bytes, 0);
    const auto left = static_cast<std::uint64_t>(static_cast<double>(rest) / rate + 0.5);
    return common::FormatSize(static_cast<std::int64_t>(rate)) + "/s, " + ClockText(left) + " left";
}

std::string ProgressDisplay::InHand(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) return "starting";
    return std::to_string(index + 1) + "/" + std::to_string(names_.size()) + " " +
           names_[static_cast<std::size_t>(index)];
}

std::string ProgressDisplay::BarText(std::uint64_t nowMs, std::int64_t bytes, int index) const {
    const std::int64_t filled =
        total_ > 0 ? std::clamp<std::int64_t>(bytes * kBarWidth / total_, 0, kBarWidth) : 0;
    std::string bar = '[' + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] ";
    return bar + Percent(bytes) + " " + common::FormatSize(bytes) + "/" +
           common::FormatSize(total_) + " " + RateAndLeft(nowMs, bytes) + "  " + InHand(index);
}

std::string ProgressDisplay::LineText(std::uint64_t nowMs, std::int64_t bytes, int index) const {
    return "corvane-join: " + Percent(bytes) + ", " + common::FormatSize(bytes) + " of " +
           common::FormatSize(total_) + ", " + RateAndLeft(nowMs, bytes) + "; recording " +
           InHand(index);
}

void ProgressDisplay::Update(std::uint64_t nowMs, std::int64_t bytes, int index) {
    if (!started_) {
        started_ = true;
        startMs_ = nowMs;
        lastLineMs_ = nowMs;
    }
    if (terminal_) {
        std::string text = BarText(nowMs, bytes, index);
        // Blanks over what is left of a longer bar before.
        const std::size_t length = text.size();
        if (length < barLength_) text += std::string(barLength_ - length, ' ');
        barLength_ = length;
        out_ << '\r' << text << std::flush;
        barShown_ = true;
        return;
    }
    const bool newRecording = index >= 0 && index != lastIndex_;
    lastIndex_ = std::max(lastIndex_, index);
    if (newRecording || nowMs - lastLineMs_ >= kLineEveryMs) {
        lastLineMs_ = nowMs;
        out_ << LineText(nowMs, bytes, index) << '\n' << std::flush;
    }
}

void ProgressDisplay::Finish() {
    if (barShown_) out_ << '\n' << std::flush;
    barShown_ = false;
    barLength_ = 0;
}

void ProgressDisplay::Message(const std::string& text) {
    Finish();
    out_ << text << '\n' << std::flush;
}

}  // namespace corvane::tools
