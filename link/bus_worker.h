#pragma once
// Where the bus traffic runs: every use of the serial port and the 1-Wire
// link goes through one worker, so that a reading over a slow link never
// holds up the windows.
//
// Threaded: one thread of its own owns the port (its QSerialPort, whose read
// notifier fires in the thread it lives in, is moved there by start()). Jobs
// run there one at a time, in the order they were posted; each job's
// continuation runs afterwards on the thread of its context object (queued
// through that thread's event loop), and not at all when the context is gone
// or the worker was shut down meanwhile.
//
// Inline: a job and its continuation run at once on the caller's thread, as
// the tests that drive the cycle and the port selection step by step on the
// in-process simulated port need. There is no thread and the port stays where
// it is.
//
// Shut-down (shutDown(), once): the job under way finishes, jobs not started
// yet are dropped, the last job given runs (releasing the port), the port is
// handed back to the thread that made the worker and the thread ends, all
// before shutDown() returns; continuations still queued are dropped. Jobs
// posted after it run inline (the port is back on the caller's thread).

#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "link/serial_port.h"

namespace thermo {

class BusWorker final : public QObject {
    Q_OBJECT
  public:
    enum class Mode { Inline, Threaded };

    // `port`, when given, is moved onto the worker's thread by start() and
    // back by shutDown().
    explicit BusWorker(Mode mode, SerialPort* port = nullptr, QObject* parent = nullptr);
    ~BusWorker() override;
    BusWorker(const BusWorker&) = delete;
    BusWorker& operator=(const BusWorker&) = delete;

    Mode mode() const { return mode_; }
    // True while jobs run on a thread of their own (started, not shut down).
    bool threaded() const { return running_; }
    // Starts the thread (threaded mode; nothing inline). Before any job.
    void start();
    // See above. `last` runs on the worker's thread after the job under way;
    // it may be empty.
    void shutDown(const std::function<void()>& last = {});
    bool isShutDown() const { return shutDown_; }

    // Runs `job` after every job posted before it, then `done` on this
    // worker's own thread (the one that made it), unless `context` is gone
    // by then. `context` must live on that thread too.
    void post(QObject* context, std::function<void()> job, std::function<void()> done = {});
    template <class R>
    void post(QObject* context, std::function<R()> job, std::function<void(R)> done);

    // Runs `job` and waits for its result, the event loop running meanwhile
    // without user input (timers, posted calls and painting go on). Inline,
    // or on the worker's own thread, it runs at once. A job a shut-down
    // dropped meanwhile gives R{}.
    template <class R>
    R await(std::function<R()> job);
    void await(std::function<void()> job);

    // From inside a job: runs `fn` on the worker's owner thread (the one
    // continuations run on), before the job's own continuation; at once
    // inline. For a job that has something to show before it ends.
    void show(std::function<void()> fn);

    // Jobs posted whose continuations have not run yet (threaded only).
    int pending() const { return pending_; }

  signals:
    // The thread has ended (shutDown()).
    void stopped();

  private:
    void postRaw(QObject* context, std::function<void()> job, std::function<void()> done);

    Mode mode_;
    SerialPort* port_;
    QThread thread_;
    // Lives on thread_; jobs are queued calls on it.
    std::unique_ptr<QObject> runner_;
    bool running_ = false;
    bool shutDown_ = false;
    int pending_ = 0;
    // Set by shutDown(): jobs not yet started are dropped.
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
};

template <class R>
void BusWorker::post(QObject* context, std::function<R()> job, std::function<void(R)> done) {
    auto result = std::make_shared<std::optional<R>>();
    postRaw(
        context, [job = std::move(job), result] { result->emplace(job()); },
        [done = std::move(done), result] {
            if (done && result->has_value()) done(std::move(**result));
        });
}

template <class R>
R BusWorker::await(std::function<R()> job) {
    if (!running_ || QThread::currentThread() == &thread_) return job();
    auto result = std::make_shared<std::optional<R>>();
    QEventLoop loop;
    bool finished = false;
    postRaw(
        nullptr, [job = std::move(job), result] { result->emplace(job()); },
        [&loop, &finished] {
            finished = true;
            loop.quit();
        });
    const QMetaObject::Connection stop =
        connect(this, &BusWorker::stopped, &loop, &QEventLoop::quit);
    while (!finished && !shutDown_) loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(stop);
    // The thread has ended when shut down: what the job left is visible.
    if (result->has_value()) return std::move(**result);
    return R{};
}

}  // namespace thermo
