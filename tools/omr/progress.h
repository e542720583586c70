// A progress bar on standard error, drawn only when standard error is a terminal.
#pragma once

#include <cstddef>
#include <string>

namespace omr {

class ProgressBar {
public:
    // total 0: not known, the bar shows a count only.
    ProgressBar(std::string label, std::size_t total);
    ~ProgressBar();

    void Show(std::size_t done);
    // The label alone, for a step that has no count ("bringing the reader on line").
    void ShowLabel();
    // Takes the bar off the screen, so that other output starts on a clean line.
    void Clear();
    void SetTotal(std::size_t newTotal) { total = newTotal; }

private:
    std::string label;
    std::size_t total;
    bool terminal;
    bool shown = false;
};

}  // namespace omr
