// Two copies of the port logic as real processes on one D-Bus session, with
// the real port layer on a pseudo-terminal served by ds18b20-sim, which both
// copies know as COM1.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "tests/ports/ports_fixture.h"
#include "tests/ports/private_bus.h"

namespace thermo {
namespace {

using testing::ensureCoreApplication;

constexpr int kDeadlineMs = 20000;

// A child that prints its first line and then answers on standard output.
class Child {
  public:
    Child(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        process_.setProgram(program);
        process_.setArguments(args);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }

    // The next line of output, or "" if none comes before the deadline.
    QString line() {
        while (!process_.canReadLine()) {
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(kDeadlineMs))
                if (!process_.canReadLine()) return QString();
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Sends a command and returns the answer line starting with `answer`;
    // error boxes printed on the way are kept in `boxes`.
    QString ask(const QString& command, const QString& answer) {
        process_.write((command + QLatin1Char('\n')).toUtf8());
        process_.waitForBytesWritten(kDeadlineMs);
        return until(answer);
    }
    QString until(const QString& prefix) {
        for (;;) {
            const QString got = line();
            if (got.isEmpty() || got.startsWith(prefix)) return got;
            if (got.startsWith(QLatin1String("box "))) boxes.append(got);
        }
    }
    bool finished() { return process_.waitForFinished(kDeadlineMs); }
    int exitCode() const { return process_.exitCode(); }

    QStringList boxes;

  private:
    QProcess process_;
};

QString binary(const char* path) { return QString::fromUtf8(path); }

struct TwoCopies : ::testing::Test {
    void SetUp() override {
        ensureCoreApplication();
        ASSERT_TRUE(dir.isValid());
        sim = std::make_unique<Child>(binary(THERMO_SIM_BIN), QStringList{},
                                      QProcessEnvironment::systemEnvironment());
        pty = sim->line();
        ASSERT_TRUE(pty.startsWith(QLatin1String("/dev/"))) << pty.toStdString();
    }

    std::unique_ptr<Child> copy(const QProcessEnvironment& env, QStringList maps) {
        QStringList args;
        for (const QString& map : maps) args << QStringLiteral("--map") << map;
        auto child = std::make_unique<Child>(binary(THERMO_PORTS_DRIVER), args, env);
        EXPECT_EQ(child->line(), "ready");
        return child;
    }

    QProcessEnvironment busEnvironment(const QString& address) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        return env;
    }

    // Asks `c` for its choices until they read `expected` or the deadline
    // passes (the notice travels asynchronously); returns the last answer.
    static QString choicesBecome(Child& c, const QString& expected) {
        QString got;
        testing::waitUntil(
            [&] {
                got = c.ask(QStringLiteral("choices"), QStringLiteral("choices"));
                return got == expected || got.isEmpty();
            },
            kDeadlineMs);
        return got;
    }

    QTemporaryDir dir;
    std::unique_ptr<Child> sim;
    QString pty;
};

TEST_F(TwoCopies, OnePortHeldByTheFirstIsDisabledInTheSecondUntilReleased) {
    testing::PrivateBus daemon;
    ASSERT_TRUE(daemon.start()) << daemon.error();
    const QProcessEnvironment env = busEnvironment(daemon.address());
    const QString com1 = QStringLiteral("COM1=") + pty;

    auto first = copy(env, {com1});
    auto second = copy(env, {com1});
    EXPECT_EQ(first->ask("state", "state"), "state current 0 bus 1 ecrc -");
    EXPECT_EQ(second->ask("choices", "choices"), "choices 1 0 0 0");

    // The first opens COM1 and finds the sensor.
    EXPECT_EQ(first->ask("select 1", "selected"), "selected 1 current 1");
    EXPECT_TRUE(first->boxes.isEmpty()) << first->boxes.join('\n').toStdString();
    EXPECT_EQ(first->ask("state", "state"), "state current 1 bus 1 ecrc OK");
    EXPECT_EQ(choicesBecome(*second, "choices 0 0 0 0"), "choices 0 0 0 0");
    // The holder's own choice keeps its state.
    EXPECT_EQ(first->ask("choices", "choices"), "choices 1 0 0 0");

    // Released: enabled again, and the second can have it.
    EXPECT_EQ(first->ask("select 0", "selected"), "selected 0 current 0");
    EXPECT_EQ(choicesBecome(*second, "choices 1 0 0 0"), "choices 1 0 0 0");
    EXPECT_EQ(second->ask("click 1", "clicked"), "clicked 1 current 1");
    EXPECT_TRUE(second->boxes.isEmpty()) << second->boxes.join('\n').toStdString();
    EXPECT_EQ(choicesBecome(*first, "choices 0 0 0 0"), "choices 0 0 0 0");

    // The first trying it now is told why it cannot.
    EXPECT_EQ(first->ask("select 1", "selected"), "selected 1 current 0");
    ASSERT_EQ(first->boxes.size(), 1);
    EXPECT_TRUE(first->boxes[0].startsWith("box Error|Port COM1 is not available.|"))
        << first->boxes[0].toStdString();
    EXPECT_TRUE(first->boxes[0].contains("in use by another program"))
        << first->boxes[0].toStdString();

    // The holder exits: the other copy sees the port free again.
    EXPECT_EQ(second->ask("quit", "bye"), "bye");
    EXPECT_TRUE(second->finished());
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(choicesBecome(*first, "choices 1 0 0 0"), "choices 1 0 0 0");
    EXPECT_EQ(first->ask("quit", "bye"), "bye");
}

TEST_F(TwoCopies, WithoutASessionBusACopyStillHearsItsOwnNotices) {
    // COM2 leads to a link that does not exist at start. Once it does, it
    // is the same terminal as COM1: taken while this copy holds COM1, free
    // when the copy's own notice of the release re-probes it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString com2 = dir.filePath(QStringLiteral("com2"));
    auto alone = copy(env, {QStringLiteral("COM1=") + pty, QStringLiteral("COM2=") + com2});
    EXPECT_EQ(alone->ask("state", "state"), "state current 0 bus 0 ecrc -");
    EXPECT_EQ(alone->ask("choices", "choices"), "choices 1 0 0 0");

    ASSERT_TRUE(QFile::link(pty, com2));
    EXPECT_EQ(alone->ask("select 1", "selected"), "selected 1 current 1");
    EXPECT_EQ(alone->ask("state", "state"), "state current 1 bus 0 ecrc OK");
    EXPECT_EQ(alone->ask("choices", "choices"), "choices 1 0 0 0");
    EXPECT_EQ(alone->ask("select 0", "selected"), "selected 0 current 0");
    EXPECT_EQ(choicesBecome(*alone, "choices 1 1 0 0"), "choices 1 1 0 0");
    EXPECT_EQ(alone->ask("quit", "bye"), "bye");
    EXPECT_TRUE(alone->finished());
}

}  // namespace
}  // namespace thermo
