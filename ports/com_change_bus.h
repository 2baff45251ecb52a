#pragma once
// The "COM_Change" notice that keeps the port choices of every running copy
// in step. On the desktop it is a D-Bus signal on the user's session bus:
// every copy sends it when it releases or opens a port, and every copy,
// the sender included, receives it. Without a session bus (none configured,
// or the connection fails or is lost) a copy still delivers its own notices
// to itself.
//
// Notices are delivered from the event loop, never inside post(), so they
// also arrive inside the nested loop of a modal box. Notices that arrive
// together are merged into one delivery: a burst of them costs one probe of
// the ports, not one per notice. A notice that arrives once a delivery has
// begun always causes another delivery, so no change is missed.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace thermo {

class ComChangeBus : public QObject {
    Q_OBJECT
  public:
    // The signal on the bus: no arguments, sent to no one in particular.
    static inline const QString kInterface = QStringLiteral("org.ds18b20thermometer.Ports");
    static inline const QString kMember = QStringLiteral("ComChange");
    static inline const QString kPath = QStringLiteral("/org/ds18b20thermometer/Ports");
    // The notice's identifier: the same in every copy, never 0.
    static const std::uint32_t kMessageId;

    // Where notices travel once registered.
    enum class Transport {
        SessionBus,  // the user's session bus, falling back to this copy alone
        LocalOnly,   // this copy alone
    };

    explicit ComChangeBus(Transport transport = Transport::SessionBus, QObject* parent = nullptr);
    // Notices travel on `connection` (e.g. a private bus); one that is not
    // connected leaves this copy on its own.
    explicit ComChangeBus(const QDBusConnection& connection, QObject* parent = nullptr);
    ~ComChangeBus() override;

    // Connects to the bus (when the transport has one) and starts listening;
    // returns once the bus is delivering notices to this copy (or after a
    // short timeout). Returns kMessageId whether or not a bus was reached.
    // Calling it again changes nothing.
    std::uint32_t registerNotice();
    bool registered() const { return registered_; }
    // True while notices reach other copies.
    bool onBus() const;

    // Sends the notice to every copy, this one included, without waiting for
    // anyone. Before registerNotice() nothing listens and nothing is sent.
    void post();
    // Returns once the notices posted so far have left this process (or
    // after a short timeout): for the last notice before the program ends.
    void flush();

  signals:
    // This copy has just sent the notice (emitted inside post()).
    void sent();
    // The notice arrived, delivered from the event loop; `id` is kMessageId.
    void message(std::uint32_t id);

  private slots:
    void onBusSignal();

  private:
    void noticeArrived();
    void deliver();

    Transport transport_;
    std::optional<QDBusConnection> connection_;
    bool registered_ = false;
    bool listening_ = false;
    bool deliveryPending_ = false;
};

}  // namespace thermo
