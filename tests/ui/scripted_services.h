#pragma once
// Scripted forms of the window's seams: dialogs answered from a queue, drives from a table,
// a fixed date, and pauses that can act on the run.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/drives.h"
#include "platform/qt/user_dialogs.h"
#include "platform/sleeper.h"

namespace corvane::ui::testing {

struct ShownBox {
    std::string text;
    std::string caption;
    platform::MessageIcon icon;
    bool errorBox;
};

class ScriptedDialogs final : public platform::UserDialogs {
  public:
    void ShowMessage(const std::string& text, const std::string& caption,
                     platform::MessageIcon icon) override {
        shown.push_back({text, caption, icon, false});
        if (onShow) onShow(shown.back());
    }
    // Answered from `yesNoAnswers`, then No; each question is kept in `questions`.
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        questions.push_back({text, caption, platform::MessageIcon::None, false});
        if (yesNoAnswers.empty()) return false;
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }
    void ShowError(const std::string& text, const std::string& title) override {
        shown.push_back({text, title, platform::MessageIcon::Error, true});
        if (onShow) onShow(shown.back());
    }
    std::optional<std::vector<std::string>> OpenFiles(
        const platform::OpenFileRequest& request) override {
        requests.push_back(request);
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The next add command picks these paths.
    void Pick(std::vector<std::string> paths) { answers.emplace_back(std::move(paths)); }
    bool Showed(const std::string& text) const {
        for (const ShownBox& box : shown) {
            if (box.text == text) return true;
        }
        return false;
    }

    std::deque<std::optional<std::vector<std::string>>> answers;
    std::vector<platform::OpenFileRequest> requests;
    std::vector<ShownBox> shown;
    std::function<void(const ShownBox&)> onShow;
    std::deque<bool> yesNoAnswers;
    std::vector<ShownBox> questions;
};

class ScriptedDrives final : public platform::Drives {
  public:
    platform::DriveSlot Slot(int index) const override {
        const auto it = table.find(index);
        return it == table.end() ? platform::DriveSlot{} : it->second;
    }
    std::int64_t FreeBytes(const std::string& path) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        asked.push_back(path);
        const auto it = free.find(path);
        return it == free.end() ? -1 : it->second;
    }

    std::map<int, platform::DriveSlot> table;  // by slot index
    std::map<std::string, std::int64_t> free;  // by the path asked for
    mutable std::vector<std::string> asked;

  private:
    mutable std::mutex mutex_;
};

class FixedClock final : public platform::Clock {
  public:
    platform::LocalDate Today() const override { return date; }
    platform::LocalDate date{2024, 3, 15};
};

// Pauses for a moment (the worker polls the library between pauses) and runs a hook on the
// worker thread at each pause.
class HookSleeper final : public platform::Sleeper {
  public:
    void SleepMs(int ms) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lengths.push_back(ms);
        }
        ++pauses;
        if (onPause) onPause(pauses.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The lengths asked for, in order.
    std::vector<int> Lengths() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lengths;
    }
    std::atomic<int> pauses{0};
    std::function<void(int)> onPause;

  private:
    mutable std::mutex mutex_;
    std::vector<int> lengths;
};

}  // namespace corvane::ui::testing
