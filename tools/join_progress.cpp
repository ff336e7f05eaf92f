#include "tools/join_progress.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "common/cli_texts.h"

namespace corvane::tools {

namespace {

constexpr std::size_t kMinNameColumns = 12;

std::vector<std::string> Printable(std::vector<std::string> names) {
    for (std::string& name : names) name = PrintableText(name);
    return names;
}

}  // namespace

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

ProgressDisplay::ProgressDisplay(std::ostream& out, bool terminal, std::vector<std::int64_t> sizes,
                                 std::vector<std::string> names, std::function<int()> columns)
    : out_(out),
      terminal_(terminal),
      sizes_(std::move(sizes)),
      names_(Printable(std::move(names))),
      columns_(std::move(columns)) {}

std::int64_t ProgressDisplay::Total() const {
    return std::accumulate(sizes_.begin(), sizes_.end(), std::int64_t{0});
}

// Each stretch between two samples counts towards the rate of the path it lay in (also one
// that went from one replayed recording to the next, as short recordings do); a stretch that
// crossed from the copy to the replays counts for neither.
void ProgressDisplay::Sample(std::uint64_t nowMs, std::int64_t bytes, int index) {
    if (started_ && nowMs > nowMs_ && bytes >= bytes_) {
        if (copyIndex_ < 0 && bytes > 0) copyIndex_ = index_ >= 0 ? index_ : index;
        Rate* rate = nullptr;
        if (copyIndex_ >= 0 && index == copyIndex_ && index_ <= copyIndex_) rate = &copy_;
        if (copyIndex_ >= 0 && index > copyIndex_ && index_ > copyIndex_) rate = &frames_;
        if (rate != nullptr) {
            rate->bytes += bytes - bytes_;
            rate->ms += nowMs - nowMs_;
        }
    }
    started_ = true;
    nowMs_ = nowMs;
    bytes_ = bytes;
    index_ = index;
}

std::string ProgressDisplay::Percent() const {
    const std::int64_t total = Total();
    std::int64_t percent = total > 0 ? std::clamp<std::int64_t>(bytes_ * 100 / total, 0, 100) : 0;
    // The later recordings' headers are not copied: a complete run writes a little less than
    // the listed total.
    if (done_) percent = 100;
    return std::to_string(percent) + "%";
}

std::string ProgressDisplay::Amount(const char* between) const {
    return common::CliSize(bytes_) + between + common::CliSize(Total());
}

std::string ProgressDisplay::RateText() const {
    const bool copying = index_ >= 0 && index_ == copyIndex_;
    const Rate& rate = copying ? copy_ : frames_;
    if (!rate.Known()) return "--/s";
    return common::CliSize(static_cast<std::int64_t>(rate.PerSecond())) + "/s";
}

// What is still to do on each path at that path's rate: the rest of the copied recording,
// and every later recording through the frame path.
std::string ProgressDisplay::LeftText() const {
    if (done_) return "0:00 left";
    if (copyIndex_ < 0 || index_ < 0) return "--:-- left";
    const auto copyAt = static_cast<std::size_t>(copyIndex_);
    const std::int64_t before =
        std::accumulate(sizes_.begin(), sizes_.begin() + copyIndex_, std::int64_t{0});
    const std::int64_t copySize = copyAt < sizes_.size() ? sizes_[copyAt] : 0;
    const std::int64_t framesTotal = Total() - before - copySize;
    std::int64_t copyLeft = 0;
    std::int64_t framesLeft = framesTotal;
    if (index_ == copyIndex_) {
        copyLeft = std::max<std::int64_t>(copySize - bytes_, 0);
    } else {
        framesLeft = std::max<std::int64_t>(framesTotal - (bytes_ - copySize), 0);
    }
    // Until a replay has been measured, the copy's rate stands in for it: an estimate from
    // the first recording on, not "--:--" through all of it.
    const Rate replay = frames_.Known() ? frames_ : copy_;
    double seconds = 0;
    for (const auto& [left, rate] : {std::pair{copyLeft, copy_}, std::pair{framesLeft, replay}}) {
        if (left <= 0) continue;
        if (!rate.Known()) return "--:-- left";
        seconds += static_cast<double>(left) / rate.PerSecond();
    }
    return ClockText(static_cast<std::uint64_t>(seconds + 0.5)) + " left";
}

std::string ProgressDisplay::InHand(int index, std::size_t nameColumns) const {
    if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) return "starting";
    return std::to_string(index + 1) + "/" + std::to_string(names_.size()) + " " +
           ShortenMiddle(names_[static_cast<std::size_t>(index)], nameColumns);
}

// The widest layout that fits: the name is shortened first (down to a few characters), then
// the bar is narrowed and dropped, then the rate and the amounts; what still does not fit is
// cut.
std::string ProgressDisplay::BarText(int columns) const {
    const std::size_t width = static_cast<std::size_t>(std::max(columns, 2) - 1);
    const std::int64_t total = Total();
    const std::string name = index_ >= 0 && static_cast<std::size_t>(index_) < names_.size()
                                 ? names_[static_cast<std::size_t>(index_)]
                                 : std::string();
    struct Layout {
        int bar;
        bool rate;
        bool amount;
    };
    const Layout layouts[] = {{kBarWidth, true, true},
                              {10, true, true},
                              {0, true, true},
                              {0, false, true},
                              {0, false, false}};
    std::string text;
    for (const Layout& layout : layouts) {
        std::string head;
        if (layout.bar > 0) {
            const std::int64_t filled =
                done_ ? layout.bar
                      : (total > 0
                             ? std::clamp<std::int64_t>(bytes_ * layout.bar / total, 0, layout.bar)
                             : 0);
            head = '[' + std::string(static_cast<std::size_t>(filled), '#') +
                   std::string(static_cast<std::size_t>(layout.bar - filled), '.') + "] ";
        }
        head += Percent();
        // Appended piece by piece: g++ 12 at -O3 takes `" " + temporary` for an overlapping copy.
        if (layout.amount) head.append(" ").append(Amount("/"));
        if (layout.rate) head.append(" ").append(RateText());
        head.append(" ").append(LeftText()).append("  ");
        const std::size_t used = TextColumns(head + InHand(index_, 0));
        const std::size_t room = used < width ? width - used : 0;
        text = head + InHand(index_, room);
        if (room >= std::min(kMinNameColumns, TextColumns(name))) return text;
    }
    return CutToColumns(text, width);
}

std::string ProgressDisplay::LineText(int index) const {
    return "corvane-join: recording " + InHand(index, std::string::npos) + "; " + Percent() + ", " +
           Amount(" of ") + ", " + RateText() + ", " + LeftText();
}

void ProgressDisplay::Draw() {
    const int columns = std::max(columns_ ? columns_() : 80, 2);
    std::string text = BarText(columns);
    std::string start = "\r";
    // The terminal was made narrower than the last bar: the terminal has wrapped that bar over
    // several rows. Back to its first row, and clear it and what follows.
    if (barShown_ && columns != drawnColumns_ && barColumns_ > static_cast<std::size_t>(columns)) {
        const std::size_t rows = (barColumns_ + static_cast<std::size_t>(columns) - 1) /
                                 static_cast<std::size_t>(columns);
        start = "\033[" + std::to_string(rows - 1) + "A\r\033[J";
        barColumns_ = 0;
    }
    // Blanks over what is left of a longer bar before, within the width.
    const std::size_t length = TextColumns(text);
    const std::size_t width = static_cast<std::size_t>(columns - 1);
    if (length < barColumns_) text += std::string(std::min(barColumns_, width) - length, ' ');
    barColumns_ = length;
    drawnColumns_ = columns;
    out_ << start << text << std::flush;
    barShown_ = true;
}

void ProgressDisplay::Update(std::uint64_t nowMs, std::int64_t bytes, int index) {
    const bool first = !started_;
    Sample(nowMs, bytes, index);
    if (first) lastLineMs_ = nowMs;
    if (terminal_) {
        Draw();
        return;
    }
    // A line for every recording started since the last, also those that went by between
    // two samples.
    bool said = false;
    for (int i = lastLineIndex_ + 1; i <= index; ++i) {
        // The figures are the sample's: only the recording in hand is given them.
        out_ << (i == index ? LineText(i)
                            : "corvane-join: recording " + InHand(i, std::string::npos))
             << '\n';
        said = true;
    }
    lastLineIndex_ = std::max(lastLineIndex_, index);
    if (!said && nowMs - lastLineMs_ >= kLineEveryMs) {
        out_ << LineText(index) << '\n';
        said = true;
    }
    if (said) {
        lastLineMs_ = nowMs;
        out_ << std::flush;
    }
}

void ProgressDisplay::Finish(bool complete) {
    if (complete && started_) {
        done_ = true;
        // Drawn full; without a terminal the last line says 100 %.
        if (terminal_) {
            Draw();
        } else {
            out_ << LineText(index_) << '\n' << std::flush;
        }
    }
    if (barShown_) out_ << '\n' << std::flush;
    barShown_ = false;
    barColumns_ = 0;
}

void ProgressDisplay::Message(const std::string& text) {
    if (barShown_) out_ << '\n';
    barShown_ = false;
    barColumns_ = 0;
    out_ << text << '\n' << std::flush;
}

}  // namespace corvane::tools
