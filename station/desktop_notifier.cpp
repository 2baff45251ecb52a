/*
 * Sends notices as asynchronous D-Bus calls and follows their outcome. Success and failure both
 * end in answered, which logs only when the state changes between working and failing, and stores
 * the server's id under the notice's key for the next notice to replace. Replies arrive through
 * the event loop, so one must be running.
 */
#include "station/desktop_notifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace thermo {

namespace {

// Critical and normal, as the protocol numbers them.
constexpr uchar kCritical = 2;
constexpr uchar kNormal = 1;
// The server's own choice of how long a bubble stays.
constexpr std::int32_t kServerTimeout = -1;

}  // namespace

DesktopNotifier::DesktopNotifier(EventLog& log, QObject* parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), log, parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& connection, EventLog& log, QObject* parent)
    : QObject(parent), connection_(connection), log_(log) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::notify(const Notice& notice) {
    if (!connection_.isConnected()) {
        const QDBusError error = connection_.lastError();
        // Without a connection, failed is emitted before notify returns, not later as with a
        // reply.
        answered(notice.key, std::nullopt,
                 error.isValid() ? error.message() : QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const auto replaced = notice.key.isEmpty() ? shownIds_.end() : shownIds_.find(notice.key);
    QVariantMap hints;
    // The protocol wants a byte here; a plain int would travel as another D-Bus type.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue<uchar>(notice.urgent ? kCritical : kNormal));
    hints.insert(QStringLiteral("desktop-entry"), kAppIcon);
    // An id of 0 asks for a new bubble.
    call << QCoreApplication::applicationName()
         << static_cast<std::uint32_t>(replaced == shownIds_.end() ? 0 : replaced->second)
         << kAppIcon << notice.summary << notice.body << QStringList() << hints << kServerTimeout;
    // As a child of the notifier, a pending watcher is destroyed with it.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key = notice.key](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<std::uint32_t> reply = *finished;
                if (reply.isError())
                    answered(key, std::nullopt, reply.error().message());
                else
                    answered(key, reply.value(), QString());
                // Deferred, because the watcher is still emitting its signal.
                finished->deleteLater();
            });
}

void DesktopNotifier::answered(const QString& key, std::optional<std::uint32_t> id,
                               const QString& reason) {
    if (!id) {
        // Two failures and then a success give one warning and one info line.
        if (!failing_)
            log_.warning(
                QStringLiteral("desktop notification not shown (the alerts are still logged): %1")
                    .arg(reason));
        failing_ = true;
        emit failed(reason);
        return;
    }
    if (failing_) log_.info(QStringLiteral("desktop notifications shown again"));
    failing_ = false;
    // Stored before shown is emitted, so a slot that sends the same key again replaces this
    // bubble.
    if (!key.isEmpty()) shownIds_[key] = *id;
    emit shown(*id);
}

}  // namespace thermo
