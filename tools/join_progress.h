#pragma once
// corvane-join's progress display on stderr: a bar redrawn in place on a terminal, plain lines
// otherwise (every 5 s and at each new recording).
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::tools {

class ProgressDisplay {
  public:
    static constexpr std::uint64_t kLineEveryMs = 5000;
    static constexpr int kBarWidth = 24;

    // `names` are the recordings' names in join order, `total` their listed total.
    ProgressDisplay(std::ostream& out, bool terminal, std::int64_t total,
                    std::vector<std::string> names);

    // One sample: the time by the poll clock, the bytes written so far and the index of the
    // recording in hand (-1 before the first).
    void Update(std::uint64_t nowMs, std::int64_t bytes, int index);
    // Ends the bar's line (a terminal) so that what follows starts on its own line.
    void Finish();
    // Prints a message on a line of its own, the bar redrawn after it on the next update.
    void Message(const std::string& text);

    // The display's texts, for one sample.
    std::string BarText(std::uint64_t nowMs, std::int64_t bytes, int index) const;
    std::string LineText(std::uint64_t nowMs, std::int64_t bytes, int index) const;

  private:
    std::string Percent(std::int64_t bytes) const;
    std::string RateAndLeft(std::uint64_t nowMs, std::int64_t bytes) const;
    std::string InHand(int index) const;

    std::ostream& out_;
    bool terminal_;
    std::int64_t total_;
    std::vector<std::string> names_;
    bool started_ = false;
    std::uint64_t startMs_ = 0;
    std::uint64_t lastLineMs_ = 0;
    int lastIndex_ = -1;
    bool barShown_ = false;
    std::size_t barLength_ = 0;
};

// "0:07", "1:02:03": a time in whole seconds.
std::string ClockText(std::uint64_t seconds);

}  // namespace corvane::tools
