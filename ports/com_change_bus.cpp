#include "ports/com_change_bus.h"

#include <QDBusMessage>
#include <QMetaObject>

namespace thermo {

namespace {

// Like a registered window message: derived from the notice's name alone, so
// every copy agrees on it, and in the range such messages take.
constexpr std::uint32_t messageIdFor(const char* name) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (; *name != '\0'; ++name) {
        hash ^= static_cast<std::uint8_t>(*name);
        hash *= 16777619u;
    }
    return 0xC000u | (hash & 0x3FFFu);
}

// How long the last notice before exit may hold the program up.
constexpr int kFlushTimeoutMs = 2000;

}  // namespace

const std::uint32_t ComChangeBus::kMessageId = messageIdFor("COM_Change");

ComChangeBus::ComChangeBus(Transport transport, QObject* parent)
    : QObject(parent), transport_(transport) {}

ComChangeBus::ComChangeBus(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), transport_(Transport::SessionBus), connection_(connection) {}

ComChangeBus::~ComChangeBus() {
    if (listening_ && connection_)
        connection_->disconnect(QString(), kPath, kInterface, kMember, this, SLOT(onBusSignal()));
}

std::uint32_t ComChangeBus::registerNotice() {
    if (registered_) return kMessageId;
    registered_ = true;
    if (transport_ == Transport::SessionBus) {
        if (!connection_) connection_ = QDBusConnection::sessionBus();
        // Any sender: every copy has its own connection and unique name.
        if (connection_->isConnected())
            listening_ = connection_->connect(QString(), kPath, kInterface, kMember, this,
                                              SLOT(onBusSignal()));
        // The bus takes the subscription without answering; wait until it
        // has, so that no notice sent from here on (and none the start-up
        // probe would not see) goes past this copy.
        flush();
    }
    return kMessageId;
}

bool ComChangeBus::onBus() const { return listening_ && connection_ && connection_->isConnected(); }

void ComChangeBus::post() {
    if (!registered_) return;
    emit sent();
    if (onBus()) {
        // The bus hands the signal back to this copy too.
        if (connection_->send(QDBusMessage::createSignal(kPath, kInterface, kMember))) return;
    }
    noticeArrived();
}

void ComChangeBus::flush() {
    if (!onBus()) return;
    // Messages leave a connection in order: once the bus has answered this
    // call, every signal sent before it has been handed on.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    connection_->call(ping, QDBus::Block, kFlushTimeoutMs);
}

void ComChangeBus::onBusSignal() { noticeArrived(); }

void ComChangeBus::noticeArrived() {
    if (deliveryPending_) return;  // merged into the delivery already on its way
    deliveryPending_ = true;
    QMetaObject::invokeMethod(this, &ComChangeBus::deliver, Qt::QueuedConnection);
}

void ComChangeBus::deliver() {
    // Cleared before anyone acts on it: a notice arriving from here on asks
    // for a delivery of its own.
    deliveryPending_ = false;
    emit message(kMessageId);
}

}  // namespace thermo
