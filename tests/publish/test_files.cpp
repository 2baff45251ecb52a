// The publishers' settings and the files they read and write: the latest
// reading that --aprs-info trusts, the password file, the APRS line file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <functional>

#include "publish/aprs_line_file.h"
#include "publish/latest_reading_file.h"
#include "publish/mqtt_client.h"
#include "publish/publish_settings.h"
#include "tests/support/temp_dir.h"

namespace thermo {
namespace {

using testing::TempDir;

// The two expectations are independent, because a problem need not turn MQTT off: the row with
// Interval=0 expects one problem and MQTT still on, while the other bad MQTT values expect it off.
struct SettingsCase {
    const char* name;
    const char* ini;
    bool mqttOn;
    const char* problem;  // a part of the one problem expected; empty: none
};

// Each row is a complete settings file with at most one bad value, so the single problem reported
// can be tied to it. The port rows sit just outside the valid range of 1 to 65535, at 0 and 65536,
// and 18x3 checks that a number followed by other characters is not read as 18.
TEST(PublishSettings, BadValuesAreNamedAndTurnTheirOutputOff) {
    const SettingsCase cases[] = {
        {"nothing set", "[General]\nCOM port=1\n", false, ""},
        {"host alone", "[MQTT]\nHost=broker\n", true, ""},
        {"port text", "[MQTT]\nHost=broker\nPort=18x3\n", false, "Port \"18x3\""},
        {"port zero", "[MQTT]\nHost=broker\nPort=0\n", false, "not a port number"},
        {"port too high", "[MQTT]\nHost=broker\nPort=65536\n", false, "not a port number"},
        {"tls neither", "[MQTT]\nHost=broker\nTLS=yes\n", false, "TLS \"yes\""},
        {"topic wildcard", "[MQTT]\nHost=broker\nTopic=a/#\n", false, "Topic \"a/#\""},
        {"topic slash", "[MQTT]\nHost=broker\nTopic=a/\n", false, "Topic \"a/\""},
        {"discovery plus", "[MQTT]\nHost=broker\nDiscovery=+\n", false, "Discovery \"+\""},
        {"password no user", "[MQTT]\nHost=broker\nPasswordFile=pw\n", false, "User is empty"},
        {"interval bad", "[MQTT]\nHost=broker\nInterval=0\n", true, "Interval \"0\""},
        {"max age bad", "[APRS]\nMaxAge=-3\n", false, "MaxAge \"-3\""},
    };
    TempDir dir;
    for (const SettingsCase& c : cases) {
        TempDir::write(dir / "DS18B20.INI", c.ini);
        const PublishSettings s = loadPublishSettings(dir / "DS18B20.INI", "shack");
        EXPECT_EQ(s.mqtt.enabled(), c.mqttOn) << c.name;
        // The message may call front() because gtest evaluates the streamed part only when the
        // expectation fails, which means the list has an entry.
        if (*c.problem == '\0') {
            EXPECT_TRUE(s.problems.empty()) << c.name << ": " << s.problems.front();
        } else {
            // This has to be an ASSERT: with an empty list the front() below would be undefined
            // behaviour. A failure here also ends the remaining rows.
            ASSERT_EQ(s.problems.size(), 1u) << c.name;
            EXPECT_NE(s.problems.front().find(c.problem), std::string::npos)
                << c.name << ": " << s.problems.front();
        }
    }
}

TEST(PublishSettings, DefaultsAndRelativeFiles) {
    TempDir dir;
    // Leaves out Port, Topic, Discovery, Interval and MaxAge to get their defaults, and gives one
    // absolute and two relative file names. TLS=1 is set without a port, so the 1883 expected
    // below also shows that TLS does not change the default port.
    TempDir::write(dir / "DS18B20.INI",
                   "[MQTT]\nHost=broker\nTLS=1\nUser=wx\nPasswordFile=mqtt.pw\n"
                   "[Metrics]\nFile=metrics/ds18b20.prom\n[APRS]\nLineFile=/srv/aprs.txt\n");
    const PublishSettings s = loadPublishSettings(dir / "DS18B20.INI", "shack");
    EXPECT_EQ(s.mqtt.port, 1883);
    EXPECT_TRUE(s.mqtt.tls);
    EXPECT_EQ(s.mqtt.topic, "ds18b20-thermometer/shack");
    EXPECT_EQ(s.mqtt.discovery, "homeassistant");
    EXPECT_EQ(s.mqtt.intervalSeconds, 1);
    // Relative names are taken from the folder of the settings file, not from the working
    // directory; the absolute LineFile below stays as written.
    EXPECT_EQ(s.mqtt.passwordFile, dir / "mqtt.pw");
    EXPECT_EQ(s.metricsFile, dir / "metrics/ds18b20.prom");
    EXPECT_EQ(s.aprsLineFile, "/srv/aprs.txt");
    EXPECT_EQ(s.aprsMaxAgeMinutes, 10);
}

TEST(PasswordFile, FirstLineOfAFileOthersCannotRead) {
    TempDir dir;
    const std::string path = dir / "pw";
    // The Windows line ending is deliberate: both \r and \n must be cut off, or the password would
    // carry an invisible last character.
    TempDir::write(path, "s3cret\r\nsecond line\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const Result<std::string> read = readPasswordFile(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), "s3cret");

    // Differs from the accepted 0640 only in the read bit for others (0004), so group read access
    // is allowed and that one bit causes the refusal.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const Result<std::string> open = readPasswordFile(path);
    ASSERT_FALSE(open.ok());
    EXPECT_NE(open.error().describe().find("may be read by every user"), std::string::npos);
    // The refusal never carries the password.
    EXPECT_EQ(open.error().describe().find("s3cret"), std::string::npos);

    const Result<std::string> missing = readPasswordFile(dir / "none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().errnum, ENOENT);
    EXPECT_FALSE(readPasswordFile(dir.path()).ok());
}

// 343 sixteenths are 21.4375 °C, or 70.5875 °F. The APRS line expected further down has t070, so
// the fraction is dropped, not rounded. Its 12210914 is month, day, hour and minute of this time;
// the seconds do not appear.
ShownReading sample() {
    ShownReading r;
    r.rawSixteenths = 343;
    r.time = CivilTime{2026, 12, 21, 9, 14, 38, 0};
    r.sensor = {0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};
    r.port = 1;
    return r;
}

// The runtime folder as a writer and a reader see it.
struct RuntimeFolder {
    TempDir dir;
    std::string settings = "/etc/ds18b20-thermometer/DS18B20.INI";
    // Must be constructed before any path is asked for, since the lookup depends on the
    // environment. RUNTIME_DIRECTORY is cleared so that a value inherited from a service manager
    // cannot play a part.
    RuntimeFolder() {
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        ::unsetenv("RUNTIME_DIRECTORY");
        ::chmod(dir.path().c_str(), 0700);
    }
    // The destructor body runs before the members are destroyed, so the variable is gone before
    // the folder it names.
    ~RuntimeFolder() { ::unsetenv("XDG_RUNTIME_DIR"); }
};

TEST(LatestReadingFile, WrittenForReadersWhateverTheUmask) {
    RuntimeFolder runtime;
    // With a umask of 0 nothing is masked out of the modes requested at creation, so the exact
    // 0644 and 0700 below must come from the writer itself. The umask belongs to the whole process
    // and is therefore put back after the write.
    const mode_t old = ::umask(0);
    const auto path = latestReadingPathForWriting(runtime.settings);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->rfind(runtime.dir / "ds18b20-thermometer/latest-", 0), 0u) << *path;
    ASSERT_TRUE(writeLatestReading(*path, sample()).ok());
    ::umask(old);
    EXPECT_EQ(TempDir::mode(*path) & 07777, 0644u);
    EXPECT_EQ(TempDir::mode(runtime.dir / "ds18b20-thermometer") & 07777, 0700u);
    const auto read = readTrustedLatestReading(latestReadingCandidates(runtime.settings));
    ASSERT_TRUE(read.ok()) << read.error().describe();
    EXPECT_EQ(read.value().reading.rawSixteenths, 343);
    // Another settings file is another station.
    EXPECT_FALSE(readTrustedLatestReading(latestReadingCandidates("/other.ini")).ok());
}

// Every row starts from a freshly written file that is shown to be readable, spoils one thing and
// reads again, so the refusal can only come from that change. The folder mode and the file are
// reset after each row; otherwise a folder left at 0777 would make the next row's first read fail.
TEST(LatestReadingFile, UntrustedFilesAreRefused) {
    RuntimeFolder runtime;
    const auto path = latestReadingPathForWriting(runtime.settings);
    ASSERT_TRUE(path);
    const std::string folder = runtime.dir / "ds18b20-thermometer";
    auto read = [&] { return readTrustedLatestReading(latestReadingCandidates(runtime.settings)); };
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* why;
    } cases[] = {
        {"group-writable file", [&] { ::chmod(path->c_str(), 0664); }, "other users"},
        {"world-writable folder", [&] { ::chmod(folder.c_str(), 0777); }, "folder may be written"},
        {"a link",
         [&] {
             // The link's target holds a valid reading, so the content cannot be the reason for
             // the refusal.
             TempDir::write(runtime.dir / "elsewhere", latestReadingText(sample()));
             ::unlink(path->c_str());
             // Inside a lambda a failed ASSERT returns from the lambda only; the row then
             // continues with the read.
             ASSERT_EQ(::symlink((runtime.dir / "elsewhere").c_str(), path->c_str()), 0);
         },
         "open"},
        {"not a reading", [&] { TempDir::write(*path, "_12210914c...s...g...t070\n"); },
         "not a reading"},
        {"too large", [&] { TempDir::write(*path, std::string(5000, ' ')); }, "too large"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeLatestReading(*path, sample()).ok());
        ASSERT_TRUE(read().ok()) << c.name;
        c.spoil();
        const auto refused = read();
        ASSERT_FALSE(refused.ok()) << c.name;
        EXPECT_NE(refused.error().describe().find(c.why), std::string::npos)
            << c.name << ": " << refused.error().describe();
        ::chmod(folder.c_str(), 0700);
        ::unlink(path->c_str());
    }
}

TEST(AprsLineFile, OneLineWhileFreshRemovedWhenStale) {
    TempDir dir;
    const std::string path = dir / "aprs.txt";
    // The constructor must remove this leftover, as the first check in the block below expects,
    // before any reading has been shown.
    TempDir::write(path, "left by a killed run\n");
    EventLog log([](const std::string&) {}, [] { return std::int64_t{0}; });
    {
        AprsLineFile line(path, std::chrono::milliseconds(1000), log);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
        line.readingShown(sample());
        EXPECT_EQ(TempDir::read(path), "_12210914c...s...g...t070\n");
        // Readings keep it; a silence longer than the age removes it.
        QElapsedTimer clock;
        // The times are chosen around the age of 1000 ms: readings come at about 0 and 600 ms. At
        // 1200 ms the first would have expired, so the file is still there only because the second
        // restarted the age. It is due to go at about 1600 ms, and the last loop allows up to 5000
        // ms for a slow machine.
        clock.start();
        while (clock.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        line.readingShown(sample());
        while (clock.elapsed() < 1200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
        while (clock.elapsed() < 5000 && QFile::exists(QString::fromStdString(path)))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
        // Removal for age is not final: the next reading creates the file again. That also gives
        // the destructor at the end of this block a file to remove.
        line.readingShown(sample());
        EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
    }
    // Gone with the program.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

}  // namespace
}  // namespace thermo
