/*
 * Works out from the environment and the control group whether systemd runs this process and as
 * which unit, and builds the matching systemctl commands. currentServiceContext fills its record
 * step by step, so an early return still leaves a usable one: the default unit under the system
 * manager.
 */
#include "state/service_context.h"

#include <QFile>
#include <QStringList>
#include <cstdlib>

namespace thermo {

namespace {

QString environment(const char* name) { return QString::fromLocal8Bit(std::getenv(name)); }

QString systemctl(const ServiceContext& context, const char* verb) {
    return QStringLiteral("systemctl %1%2 %3")
        .arg(context.userManager ? QStringLiteral("--user ") : QString(), QString::fromLatin1(verb),
             context.unit);
}

}  // namespace

QString ServiceContext::editCommand() const { return systemctl(*this, "edit"); }
QString ServiceContext::restartCommand() const { return systemctl(*this, "restart"); }

QString unitFromControlGroup(const std::string& cgroupLine) {
    const QString path = QString::fromStdString(cgroupLine).trimmed();
    const QString last = path.section(QLatin1Char('/'), -1);
    if (!last.endsWith(QLatin1String(".service"))) return QString();
    // Drops the 8 characters of ".service": "/system.slice/NAME.service" gives "NAME".
    QString unit = last.chopped(8);
    // A template's instance keeps its "@…": that is the name systemctl takes.
    return unit;
}

ServiceContext currentServiceContext(const QString& defaultUnit) {
    ServiceContext context;
    context.underSystemd =
        !environment("INVOCATION_ID").isEmpty() || !environment("NOTIFY_SOCKET").isEmpty();
    // systemd separates several state directories with colons; only the first is kept.
    context.stateDirectory = environment("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    context.unit = defaultUnit;
    if (!context.underSystemd) return context;
    QFile cgroup(QStringLiteral("/proc/self/cgroup"));
    if (!cgroup.open(QIODevice::ReadOnly)) return context;
    // cgroup v2 has the one line "0::PATH"; v1 has a line per controller.
    for (const QByteArray& line : cgroup.readAll().split('\n')) {
        // Takes everything from the third field on, so a colon inside the path survives:
        // "0::/a:b.service" gives "/a:b.service".
        const QString path = QString::fromLocal8Bit(line).section(QLatin1Char(':'), 2);
        const QString unit = unitFromControlGroup(path.toStdString());
        if (unit.isEmpty()) continue;
        context.unit = unit;
        context.userManager = path.contains(QLatin1String("/user@"));
        break;
    }
    return context;
}

}  // namespace thermo
