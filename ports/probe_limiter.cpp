/*
 * Keeps the start times of the latest rounds in recent_ and measures each request against them: it
 * either runs a round at once or arms the single-shot timer, and both ways end in run().
 */
#include "ports/probe_limiter.h"

namespace thermo {

ProbeLimiter::ProbeLimiter(std::function<void()> round, int rounds,
                           std::chrono::milliseconds window, QObject* parent)
    : QObject(parent), round_(std::move(round)), rounds_(rounds < 1 ? 1 : rounds), window_(window) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ProbeLimiter::run);
}

void ProbeLimiter::request() {
    if (timer_.isActive()) return;  // the round on its way answers this one too
    const Clock::time_point now = Clock::now();
    while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
    if (static_cast<int>(recent_.size()) < rounds_) {
        run();
        return;
    }
    // With two rounds per 1000 ms, begun at 0 and 300 ms, a request at 400 ms waits 0 + 1000 - 400
    // = 600 ms. The wait is rounded up because run() does not check the limit again.
    const auto wait = recent_.front() + window_ - now;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    timer_.start(static_cast<int>(ms < 1 ? 1 : ms));
}

void ProbeLimiter::run() {
    timer_.stop();
    // Recorded before round_ is called, so that a request made from inside the round already
    // counts it.
    recent_.push_back(Clock::now());
    while (static_cast<int>(recent_.size()) > rounds_) recent_.pop_front();
    ++roundsRun_;
    if (round_) round_();
}

}  // namespace thermo
