/*
 * Mirrors the latest reading into a one-line file and takes the file away when readings stop. Each
 * reading restarts the stale_ timer, and the file is written only when its text changes; if the
 * timer runs out, expire() removes it. written_ is the state they share: the text last written
 * with success, or empty when there is nothing to compare with or to remove.
 */
#include "publish/aprs_line_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "publish/aprs_weather.h"
#include "state/atomic_file.h"

namespace thermo {

namespace {

constexpr AtomicWritePolicy kLinePolicy{AtomicWritePolicy::NonRegular::WriteInPlace,
                                        AtomicWritePolicy::ClosedFolder::WriteInPlace};
const QString kTopic = QStringLiteral("aprs line file");

}  // namespace

AprsLineFile::AprsLineFile(std::string path, std::chrono::milliseconds maxAge, EventLog& log,
                           QObject* parent)
    : QObject(parent), path_(std::move(path)), log_(log) {
    stale_.setSingleShot(true);
    stale_.setInterval(maxAge);
    connect(&stale_, &QTimer::timeout, this, &AprsLineFile::expire);
    // One left by a run that was killed is as stale as can be.
    if (::unlink(path_.c_str()) == 0)
        log_.info(QStringLiteral("APRS line file %1 removed: left by an earlier run")
                      .arg(QString::fromStdString(path_)));
}

AprsLineFile::~AprsLineFile() {
    if (!written_.empty()) (void)::unlink(path_.c_str());
}

void AprsLineFile::readingShown(const ShownReading& reading) {
    // Restarted before the comparison below: a reading that leaves the text unchanged still proves
    // the line current, and must keep the file from expiring.
    stale_.start();
    const std::string line = aprsWeatherBody(reading) + "\n";
    // The text holds the time to the minute and whole degrees, so two readings within one minute
    // can give the same line.
    if (line == written_) return;
    if (const Status written = writeFileAtomically(path_, line, kLinePolicy); !written.ok()) {
        log_.failure(kTopic, LogPriority::Error,
                     QStringLiteral("APRS line file %1 not written: %2")
                         .arg(QString::fromStdString(path_),
                              QString::fromStdString(written.error().describe())));
        // Forgetting the old text makes the next reading try the write again, even if its line
        // equals the one written before the failure.
        written_.clear();
        return;
    }
    if (log_.resolved(kTopic))
        log_.info(
            QStringLiteral("APRS line file written again: %1").arg(QString::fromStdString(path_)));
    written_ = line;
}

void AprsLineFile::expire() {
    if (written_.empty()) return;
    written_.clear();
    // A file that is already gone (ENOENT) is the wanted result, so it goes on to the warning and
    // not to the error.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        log_.error(
            QStringLiteral("APRS line file %1 is stale but could not be removed: %2")
                .arg(QString::fromStdString(path_), QString::fromLocal8Bit(strerror(errno))));
        return;
    }
    log_.warning(
        QStringLiteral("APRS line file %1 removed: no reading for %2")
            .arg(QString::fromStdString(path_), EventLog::durationText(stale_.interval())));
}

}  // namespace thermo
