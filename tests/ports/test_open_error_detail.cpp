/*
 * Checks the explanation given for a port that could not be opened. An errno and the operation
 * that failed become a SystemError, and openErrorDetail turns that into one or two lines: the
 * reason first, then advice if there is any. The advice depends on a ServiceContext, which tells a
 * run by a user from a run under systemd. That context's unit name is in turn derived from a
 * control group path, tested here on its own.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <cerrno>

#include "ports/open_error_detail.h"

namespace thermo {
namespace {

TEST(OpenErrorDetail, GivesTheReasonAndWhatToDoAboutIt) {
    struct Case {
        int errnum;
        const char* reason;  // from the system
        const char* advice;  // what the user can do; "" for none
    };
    // EACCES and EPERM lead to the same advice about the group when no service is involved. EIO
    // has no remedy to offer, so its detail ends after the reason.
    const Case cases[] = {
        {EBUSY, "Device or resource busy", "in use by another program"},
        {EACCES, "Permission denied", "group dialout"},
        {EPERM, "Operation not permitted", "group dialout"},
        {ENOENT, "No such file or directory", "[Ports] section"},
        {EIO, "Input/output error", ""},
    };
    for (const Case& c : cases) {
        const QString detail =
            openErrorDetail(systemErrorFromErrno(c.errnum, "open /dev/ttyS0"), ServiceContext{});
        const QStringList lines = detail.split('\n');
        // The first line is the operation, a colon and the system's words, as in "open /dev/ttyS0:
        // Device or resource busy".
        EXPECT_EQ(lines.at(0), QString("open /dev/ttyS0: ") + c.reason) << c.errnum;
        if (*c.advice == '\0') {
            EXPECT_EQ(lines.size(), 1) << detail.toStdString();
        } else {
            ASSERT_EQ(lines.size(), 2) << detail.toStdString();
            EXPECT_TRUE(lines[1].contains(c.advice)) << detail.toStdString();
        }
    }
}

TEST(OpenErrorDetail, RefusalWithoutAnErrnoStillSaysWhy) {
    // A lock file taken by another program: the port layer refuses the
    // open itself, with no errno.
    const QString detail = openErrorDetail(SystemError{ErrorKind::Busy, 0, "open /dev/ttyUSB0"});
    EXPECT_EQ(detail.split('\n').at(0), "open /dev/ttyUSB0: in use by another program");
    EXPECT_EQ(detail.split('\n').size(), 2);
}

// Under the service the user's groups are not the matter: a refused open
// is the unit's device policy, which `systemctl edit` changes.
TEST(OpenErrorDetail, UnderTheServiceNamesTheUnitsSettings) {
    ServiceContext service;
    service.underSystemd = true;
    service.unit = QStringLiteral("ds18b20-thermometer");
    // Differs from the system service in the manager alone, which is what adds --user to the
    // command.
    ServiceContext user = service;
    user.userManager = true;
    struct Case {
        const char* name;
        int errnum;
        const char* operation;
        const ServiceContext& context;
        const char* advice;
    };
    // The advice must name the real device. For "usb-x -> /dev/ttyUSB3 (owned by root:dialout)"
    // that is the part after the arrow without the owner, giving DeviceAllow=/dev/ttyUSB3 rw.
    // EPERM points to the device policy, EACCES to the file modes and so to SupplementaryGroups.
    const Case cases[] = {
        {"device policy", EPERM, "open /dev/ttyAMA0", service,
         "The service's device policy does not allow this port. Allow it with \"systemctl edit "
         "ds18b20-thermometer\": under [Service] add DeviceAllow=/dev/ttyAMA0 rw, then "
         "\"systemctl restart ds18b20-thermometer\"."},
        {"through a link", EPERM,
         "open /dev/serial/by-id/usb-x -> /dev/ttyUSB3 (owned by root:dialout)", service,
         "DeviceAllow=/dev/ttyUSB3 rw"},
        {"user manager", EPERM, "open /dev/rfcomm0", user,
         "\"systemctl --user edit ds18b20-thermometer\""},
        {"file modes", EACCES, "open /dev/ttyS0", service, "SupplementaryGroups="},
    };
    for (const Case& c : cases) {
        const QStringList lines =
            openErrorDetail(systemErrorFromErrno(c.errnum, c.operation), c.context).split('\n');
        ASSERT_EQ(lines.size(), 2) << c.name;
        EXPECT_TRUE(lines[1].contains(QLatin1String(c.advice)))
            << c.name << ": " << lines[1].toStdString();
        // Adding the user to a group is advice for a run outside the service and must not slip in
        // here.
        EXPECT_FALSE(lines[1].contains(QLatin1String("adduser"))) << c.name;
    }
}

TEST(ServiceContext, TheUnitComesFromTheControlGroup) {
    const std::pair<const char*, const char*> cases[] = {
        {"/system.slice/ds18b20-thermometer.service", "ds18b20-thermometer"},
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/ds18b20-thermometer.service",
         "ds18b20-thermometer"},
        {"/system.slice/station@north.service", "station@north"},
        {"/user.slice/user-1000.slice/session-2.scope", ""},
        {"/", ""},
    };
    for (const auto& [path, unit] : cases)
        EXPECT_EQ(unitFromControlGroup(path), QLatin1String(unit)) << path;
    ServiceContext context;
    context.unit = QStringLiteral("station@north");
    EXPECT_EQ(context.editCommand(), QStringLiteral("systemctl edit station@north"));
    context.userManager = true;
    EXPECT_EQ(context.restartCommand(), QStringLiteral("systemctl --user restart station@north"));
}

// Without an error the text is empty, not a line with a blank reason.
TEST(OpenErrorDetail, NothingKnownGivesNoDetail) {
    EXPECT_TRUE(openErrorDetail(std::nullopt).isEmpty());
}

}  // namespace
}  // namespace thermo
