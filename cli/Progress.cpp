// Progress.cpp: drawing the progress bar in place with a carriage return.
#include "cli/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace rlx::cli {

namespace {
constexpr int kBarWidth = 30;
// A bar was drawn and nothing has ended its line yet. A card's files are written on a thread of
// their own while the next card's bar is drawn, and both may end the line.
std::atomic<bool> g_lineOpen{false};
}  // namespace

void releaseProgressLine() {
    if (!g_lineOpen.exchange(false)) return;
    std::fputc('\n', stderr);
}

ProgressBar::ProgressBar(std::string label, std::uint64_t total, std::string unit)
    : label_(std::move(label)),
      total_(total),
      unit_(std::move(unit)),
      shown_(::isatty(STDERR_FILENO) == 1) {
    update(0);
}

ProgressBar::~ProgressBar() {
    releaseProgressLine();
}

void ProgressBar::update(std::uint64_t done, std::uint64_t total) {
    total_ = total;
    update(done);
}

void ProgressBar::update(std::uint64_t done) {
    // With no total yet there is nothing to measure against.
    if (!shown_ || total_ == 0) return;
    done = std::min(done, total_);
    const int permille = static_cast<int>(done * 1000 / total_);
    // Redrawing only when the bar visibly moves keeps a slow terminal from holding up the job.
    if (permille == drawnPermille_ && g_lineOpen) return;
    drawnPermille_ = permille;
    const int filled = permille * kBarWidth / 1000;
    std::fprintf(stderr, "\r%s [%s%s] %llu/%llu %s", label_.c_str(),
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                 unit_.c_str());
    std::fflush(stderr);
    g_lineOpen = true;
}

}  // namespace rlx::cli
