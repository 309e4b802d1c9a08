// Progress.h: a progress bar on standard error, drawn only when it is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace rlx::cli {

class ProgressBar {
public:
    /// \param label what is counted, shown before the bar ("card 1 of 2")
    /// \param unit what one count is ("lines", "bytes")
    ProgressBar(std::string label, std::uint64_t total, std::string unit);
    /// \brief Ends the bar's line, so whatever follows starts on a fresh one.
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void update(std::uint64_t done);
    /// \brief For work whose size is learnt as it goes (a scan's rows).
    void update(std::uint64_t done, std::uint64_t total);

private:
    std::string label_;
    std::uint64_t total_;
    std::string unit_;
    bool shown_;
    int drawnPermille_ = -1;
};

/// \brief Ends a line a progress bar left open, so a message does not run into the bar.
void releaseProgressLine();

}  // namespace rlx::cli
