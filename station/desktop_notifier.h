#pragma once
// Desktop notifications: the bubbles the desktop's notification server shows
// (the freedesktop Desktop Notifications protocol, org.freedesktop.Notifications
// on the user's session bus). Each notice is one Notify call, sent without
// waiting for its answer, so nothing the station does waits on the desktop.
//
// A notice may replace the bubble of the last one with the same key that the
// server has shown (an alert's end takes the place of its start). Urgent
// notices ask for critical urgency, which most servers keep on screen until
// the user closes them: an alert at night is still there in the morning.
//
// No session bus, or no notification server on it: one warning line in the
// log, then nothing until a later notice gets through (an info line says
// so). Each notice is tried once and never again.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>

#include "state/event_log.h"

namespace thermo {

struct Notice {
    QString summary;
    QString body;
    bool urgent = false;
    // Notices with the same key share one bubble; empty: a bubble of its own.
    QString key;
};

// What the alerts tell, besides the log.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void notify(const Notice& notice) = 0;
};

class DesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT
  public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
    // The program's icon and desktop entry, by their installed names.
    static inline const QString kAppIcon = QStringLiteral("io.github.ds18b20_thermometer");

    // On the user's session bus.
    explicit DesktopNotifier(EventLog& log, QObject* parent = nullptr);
    // On `connection` (e.g. a private bus); one that is not connected shows
    // nothing and says so once.
    DesktopNotifier(const QDBusConnection& connection, EventLog& log, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void notify(const Notice& notice) override;

  signals:
    // The server took a notice and gave it `id` / refused it or was not there.
    void shown(std::uint32_t id);
    void failed(const QString& reason);

  private:
    void answered(const QString& key, std::optional<std::uint32_t> id, const QString& reason);

    QDBusConnection connection_;
    EventLog& log_;
    // The server's id of the last bubble shown for each key.
    std::map<QString, std::uint32_t> shownIds_;
    bool failing_ = false;
};

}  // namespace thermo
