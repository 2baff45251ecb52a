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
    const Case cases[] = {
        {EBUSY, "Device or resource busy", "in use by another program"},
        {EACCES, "Permission denied", "group dialout"},
        {EPERM, "Operation not permitted", "group dialout"},
        {ENOENT, "No such file or directory", "[Ports] section"},
        {EIO, "Input/output error", ""},
    };
    for (const Case& c : cases) {
        const QString detail = openErrorDetail(systemErrorFromErrno(c.errnum, "open /dev/ttyS0"));
        const QStringList lines = detail.split('\n');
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

TEST(OpenErrorDetail, NothingKnownGivesNoDetail) {
    EXPECT_TRUE(openErrorDetail(std::nullopt).isEmpty());
}

}  // namespace
}  // namespace thermo
