// A second copy of the port layer in its own process: opens PATH the way the
// program opens a port, says "held" or why not, and keeps the port until its
// standard input ends. With --as-user NAME it first drops to that user (the
// caller must be root), to see the port as an ordinary user does.
//
// With --plain it stands for another program built on QSerialPort: PATH is
// opened as given, with QSerialPort's own lock file and TIOCEXCL only.
//
// Commands on standard input: "access PATH" answers "free" or "taken" from
// AccessCOM in this process.

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSerialPort>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "link/qt_serial_port.h"

namespace {

const char* kindName(thermo::ErrorKind kind) {
    switch (kind) {
        case thermo::ErrorKind::NotFound:
            return "NotFound";
        case thermo::ErrorKind::PermissionDenied:
            return "PermissionDenied";
        case thermo::ErrorKind::Busy:
            return "Busy";
        case thermo::ErrorKind::InvalidName:
            return "InvalidName";
        case thermo::ErrorKind::TooManyFiles:
            return "TooManyFiles";
        case thermo::ErrorKind::NoSpace:
            return "NoSpace";
        case thermo::ErrorKind::Io:
            return "Io";
    }
    return "?";
}

bool dropTo(const char* user) {
    const passwd* pw = getpwnam(user);
    if (pw == nullptr) return false;
    return setgroups(0, nullptr) == 0 && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int arg = 1;
    if (argc > 3 && std::strcmp(argv[1], "--as-user") == 0) {
        if (!dropTo(argv[2])) {
            std::printf("failed Io cannot become %s\n", argv[2]);
            return 2;
        }
        arg = 3;
    }
    bool plain = false;
    if (arg < argc && std::strcmp(argv[arg], "--plain") == 0) {
        plain = true;
        ++arg;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: port_holder [--as-user NAME] [--plain] PATH\n");
        return 2;
    }
    std::string path = argv[arg];
    if (plain) {
        QSerialPort port(QString::fromLocal8Bit(path.c_str()));
        if (port.open(QIODevice::ReadWrite)) {
            std::printf("held\n");
        } else {
            std::printf("failed %s\n", port.errorString().toLocal8Bit().constData());
        }
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    std::string probed;
    thermo::QtSerialPortLayer layer([&](const std::string& name) -> std::optional<std::string> {
        return name == "COM9" ? probed : path;
    });
    if (layer.OpenCOM("COM1")) {
        std::printf("held\n");
    } else {
        const thermo::SystemError error = layer.lastOpenError().value_or(thermo::SystemError{});
        std::printf("failed %s %s\n", kindName(error.kind), error.describe().c_str());
    }
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("access ", 0) == 0) {
            probed = line.substr(7);
            std::printf("%s\n", layer.AccessCOM("COM9") ? "free" : "taken");
            std::fflush(stdout);
        }
    }
    layer.CloseCOM();
    return 0;
}
