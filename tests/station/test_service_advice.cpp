// The log's advice when the service's sandbox refused the weather file.

#include <gtest/gtest.h>

#include <cerrno>

#include "station/service_advice.h"

namespace thermo {
namespace {

// Only one combination earns advice: a read-only error, for a path outside the state directory, in
// a systemd unit that has such a directory. Each row with no advice breaks one of these conditions
// and keeps the others.
TEST(ServiceAdvice, AWeatherFileOutsideTheStateDirectoryNamesReadWritePaths) {
    ServiceContext service;
    service.underSystemd = true;
    service.unit = QStringLiteral("ds18b20-thermometer");
    service.stateDirectory = QStringLiteral("/var/lib/ds18b20-thermometer");
    ServiceContext shell;
    // Copied before the directory is cleared, so it differs from the service in that one field.
    ServiceContext userUnit = service;
    userUnit.stateDirectory.clear();
    // A path that systemd's sandbox mounts read-only fails with EROFS. The two errors below name
    // the same file but have causes that ReadWritePaths would not cure.
    const IoError readOnly =
        ioErrorFromSystem(systemErrorFromErrno(EROFS, "open /srv/aprs/wx.txt"));
    const IoError full = ioErrorFromSystem(systemErrorFromErrno(ENOSPC, "write /srv/aprs/wx.txt"));
    const IoError denied = ioErrorFromSystem(systemErrorFromErrno(EACCES, "open /srv/aprs/wx.txt"));
    struct Case {
        const char* name;
        const char* path;
        // References to the locals above, which must outlive the table.
        const IoError& error;
        const ServiceContext& context;
        const char* advice;  // "" for none
    };
    // The "-old" folder begins with the state directory's own text, so a bare prefix comparison
    // would take it for inside. Relative paths start from the state directory: "../uiview/wx.txt"
    // leads to /var/lib/uiview. The comma that ends the shorter texts pins where the advised path
    // stops.
    const Case cases[] = {
        {"outside", "/srv/aprs/wx.txt", readOnly, service,
         "the service may write only in /var/lib/ds18b20-thermometer: to allow /srv/aprs, "
         "\"systemctl edit ds18b20-thermometer\", under [Service] add ReadWritePaths=/srv/aprs, "
         "then \"systemctl restart ds18b20-thermometer\""},
        {"beside the state directory", "/var/lib/ds18b20-thermometer-old/wx.txt", readOnly, service,
         "ReadWritePaths=/var/lib/ds18b20-thermometer-old,"},
        {"climbing out", "../uiview/wx.txt", readOnly, service, "ReadWritePaths=/var/lib/uiview,"},
        {"inside", "/var/lib/ds18b20-thermometer/wx.txt", readOnly, service, ""},
        {"relative, inside", "wx/wx.txt", readOnly, service, ""},
        {"disk full is no sandbox", "/srv/aprs/wx.txt", full, service, ""},
        // Allowed by the unit, refused by the folder's owner and mode.
        {"the folder's own permissions", "/srv/aprs/wx.txt", denied, service, ""},
        {"from a shell", "/srv/aprs/wx.txt", readOnly, shell, ""},
        {"a unit without a state directory", "/srv/aprs/wx.txt", readOnly, userUnit, ""},
    };
    for (const Case& c : cases) {
        const QString advice = weatherPathAdvice(QString::fromLatin1(c.path), c.error, c.context);
        // Handled apart because every string contains the empty one: the check below would pass
        // whatever the advice said.
        if (*c.advice == '\0') {
            EXPECT_TRUE(advice.isEmpty()) << c.name << ": " << advice.toStdString();
        } else {
            EXPECT_TRUE(advice.contains(QLatin1String(c.advice)))
                << c.name << ": " << advice.toStdString();
        }
    }
}

}  // namespace
}  // namespace thermo
