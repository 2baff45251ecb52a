/*
 * Starts other programs for the benchmarks and collects what they print and cost. A one-off run is
 * forked, drained to the end of its output and then reaped, while a simulator stays up and is
 * spoken to line by line. Its first output line is its terminal's path, so that is read before a
 * command can be sent.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace thermo::bench {

double cpuMs(const rusage& usage) {
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

Run runDirect(const std::vector<std::string>& argv) {
    Run run;
    int pipeFds[2];
    // The program gets only the dup2 copies, which do not inherit O_CLOEXEC. The loop below ends
    // once the last write end is closed, and draining before wait4 keeps a full pipe from blocking
    // the child.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &run.status, 0, &usage) == pid) run.cpuMs = cpuMs(usage);
    return run;
}

bool installed(const char* program) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        // The last folder has no colon after it, so npos is cut to the string's length; at then
        // passes the length and the loop ends.
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        if (::access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

Simulator::Simulator(const char* program, const QStringList& arguments) {
    process_.setProgram(QString::fromLocal8Bit(program));
    process_.setArguments(QStringList{QStringLiteral("--temp"), QStringLiteral("21.5")} +
                          arguments);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (process_.waitForStarted(10000) && process_.waitForReadyRead(10000))
        path_ = process_.readLine().trimmed().toStdString();
}

Simulator::~Simulator() {
    process_.terminate();
    process_.waitForFinished(5000);
}

void Simulator::command(const std::string& line) {
    process_.write(QByteArray::fromStdString(line + "\n"));
    // Gives up after 5 s without new output, so a silent simulator cannot hang the benchmark.
    while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
    }
    process_.readLine();
}

}  // namespace thermo::bench
