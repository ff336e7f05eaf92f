#pragma once
// corvane-join's progress display on stderr: on a terminal one bar redrawn in place that never
// takes more than the terminal's width (measured in display columns, and cleared again when
// the terminal is made narrower); otherwise plain lines, one per recording started, one every
// few seconds and, for a complete run, a last one at 100 %.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/text_columns.h"

namespace corvane::tools {

class ProgressDisplay {
  public:
    static constexpr std::uint64_t kLineEveryMs = 5000;
    static constexpr int kBarWidth = 20;

    // `names` and `sizes` are the recordings' names and listed sizes in join order;
    // `columns` gives the terminal's width when the bar is drawn (none: 80).
    ProgressDisplay(std::ostream& out, bool terminal, std::vector<std::int64_t> sizes,
                    std::vector<std::string> names, std::function<int()> columns = {});

    // One sample: the time by the poll clock, the bytes written so far and the index of the
    // recording in hand (-1 before the first).
    void Update(std::uint64_t nowMs, std::int64_t bytes, int index);
    // Ends the display: a complete run's bar is drawn full, at 100 %, and the line is ended
    // so that what follows starts on its own line.
    void Finish(bool complete);
    // Prints a message on a line of its own, the bar redrawn after it on the next update.
    void Message(const std::string& text);

    // The display's texts for the last sample: the bar within `columns`, and a plain line for
    // recording `index`.
    std::string BarText(int columns) const;
    std::string LineText(int index) const;

  private:
    struct Rate {
        std::int64_t bytes = 0;
        std::uint64_t ms = 0;
        bool Known() const { return bytes > 0 && ms > 0; }
        double PerSecond() const { return static_cast<double>(bytes) * 1000.0 / ms; }
    };
    void Sample(std::uint64_t nowMs, std::int64_t bytes, int index);
    std::int64_t Total() const;
    std::string Percent() const;
    std::string Amount(const char* between) const;
    std::string RateText() const;
    std::string LeftText() const;
    std::string InHand(int index, std::size_t nameColumns) const;
    void Draw();

    std::ostream& out_;
    bool terminal_;
    std::vector<std::int64_t> sizes_;
    std::vector<std::string> names_;
    std::function<int()> columns_;

    // The last sample.
    bool started_ = false;
    std::uint64_t nowMs_ = 0;
    std::int64_t bytes_ = 0;
    int index_ = -1;
    bool done_ = false;  // a complete run: drawn full
    // The two paths run at their own rates: the first recording is copied, every later one
    // replayed frame by frame.
    int copyIndex_ = -1;  // the recording copied (the first one with bytes)
    Rate copy_;
    Rate frames_;

    std::uint64_t lastLineMs_ = 0;
    int lastLineIndex_ = -1;
    bool barShown_ = false;
    std::size_t barColumns_ = 0;  // the columns the last bar took
    int drawnColumns_ = 0;        // the terminal's width when it was drawn
};

// "0:07", "1:02:03": a time in whole seconds.
std::string ClockText(std::uint64_t seconds);

}  // namespace corvane::tools
