#include "station/service_advice.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace thermo {

QString weatherPathAdvice(const QString& path, const IoError& error,
                          const ServiceContext& context) {
    // ProtectSystem=strict mounts everything but the unit's own folders
    // read-only: EROFS. A folder the service's user may not write (EACCES)
    // is the file system's matter, which ReadWritePaths= would not change.
    if (!context.underSystemd || context.stateDirectory.isEmpty() || error.cause.errnum != EROFS ||
        path.isEmpty())
        return QString();
    const QString state = QDir::cleanPath(context.stateDirectory);
    const QString file = QDir::cleanPath(QDir(state).absoluteFilePath(path));
    if (file.startsWith(state + QLatin1Char('/'))) return QString();
    const QString folder = QFileInfo(file).path();
    return QStringLiteral(
               "the service may write only in %1: to allow %2, \"%3\", under [Service] add "
               "ReadWritePaths=%2, then \"%4\"")
        .arg(state, folder, context.editCommand(), context.restartCommand());
}

}  // namespace thermo
