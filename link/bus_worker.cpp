/*
 * Carries jobs to the thread that owns the port and their continuations back, as queued calls on
 * two objects: runner_ on the bus thread and the worker itself on its owner's. The flags and
 * pending_ are touched on the owner's thread only; the jobs look at the shared stopping_ instead.
 */
#include "link/bus_worker.h"

#include <QPointer>

namespace thermo {

BusWorker::BusWorker(Mode mode, SerialPort* port, QObject* parent)
    : QObject(parent), mode_(mode), port_(port) {
    thread_.setObjectName(QStringLiteral("bus"));
}

BusWorker::~BusWorker() { shutDown(); }

void BusWorker::start() {
    if (mode_ != Mode::Threaded || running_ || shutDown_) return;
    runner_ = std::make_unique<QObject>();
    // Done before the thread starts; runner_ has no parent because Qt refuses to move an object
    // that has one.
    runner_->moveToThread(&thread_);
    if (port_ != nullptr) port_->moveToThread(&thread_);
    thread_.start();
    running_ = true;
}

void BusWorker::shutDown(const std::function<void()>& last) {
    if (shutDown_) return;
    shutDown_ = true;
    if (!running_) {
        if (last) last();
        return;
    }
    // Set before the closing call is queued, so jobs ahead of it in the queue return without
    // running.
    stopping_->store(true);
    QThread* const home = thread();
    QMetaObject::invokeMethod(
        runner_.get(),
        [this, last, home] {
            if (last) last();
            // Qt lets an object be pushed only from the thread it lives in, so the hand-back has
            // to happen here.
            if (port_ != nullptr) port_->moveToThread(home);
            runner_->moveToThread(home);
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    thread_.wait();
    running_ = false;
    runner_.reset();
    emit stopped();
}

void BusWorker::post(QObject* context, std::function<void()> job, std::function<void()> done) {
    postRaw(context, std::move(job), std::move(done));
}

void BusWorker::postRaw(QObject* context, std::function<void()> job, std::function<void()> done) {
    if (!running_) {
        job();
        if (done) done();
        return;
    }
    ++pending_;
    // A null guard alone could not tell a destroyed context from one never given.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    auto finish = [this, hasContext, guard, done = std::move(done)] {
        --pending_;
        if (shutDown_ || (hasContext && guard.isNull())) return;
        if (done) done();
    };
    QMetaObject::invokeMethod(
        runner_.get(),
        [this, stopping = stopping_, job = std::move(job), finish = std::move(finish)] {
            if (stopping->load()) return;
            job();
            QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void BusWorker::show(std::function<void()> fn) {
    // Queuing on the owner's own thread would only delay the call, so it runs directly.
    if (!running_ || QThread::currentThread() == thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            if (!shutDown_) fn();
        },
        Qt::QueuedConnection);
}

void BusWorker::await(std::function<void()> job) {
    // The template needs a value to store, so a void job is wrapped to return true.
    static_cast<void>(await<bool>([job = std::move(job)] {
        job();
        return true;
    }));
}

}  // namespace thermo
