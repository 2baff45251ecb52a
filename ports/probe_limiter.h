#pragma once
// Keeps a flood of "COM_Change" notices from turning into a flood of port
// probes: at most `rounds` probe rounds in any `window` (two a second by
// default), and the last request is always answered, late rather than
// never. Requests that arrive while a round is already due are merged into
// it. Runs on the thread of the event loop; the clock is the steady one.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>

namespace thermo {

class ProbeLimiter final : public QObject {
    Q_OBJECT
  public:
    using Clock = std::chrono::steady_clock;

    // `round` is what one probe round does.
    explicit ProbeLimiter(std::function<void()> round, int rounds = 2,
                          std::chrono::milliseconds window = std::chrono::milliseconds(1000),
                          QObject* parent = nullptr);

    // A round is wanted: it runs now when the limit allows, else once it
    // does (one round for every request made meanwhile).
    void request();
    // Whether a round is waiting for its turn.
    bool pending() const { return timer_.isActive(); }
    // Rounds run so far.
    long long roundsRun() const { return roundsRun_; }

  private:
    void run();

    std::function<void()> round_;
    int rounds_;
    Clock::duration window_;
    std::deque<Clock::time_point> recent_;
    QTimer timer_;
    long long roundsRun_ = 0;
};

}  // namespace thermo
