#pragma once
// What the benchmarks that run programs share: a program run directly (no
// shell between, as its users run it) with the CPU the kernel counted for
// it, and the simulated adapter served on a pseudo-terminal.

#include <sys/resource.h>

#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

namespace thermo::bench {

// User and system CPU of `usage`, in ms.
double cpuMs(const rusage& usage);

// A program run directly: its output (standard output and error together),
// its wait status and the CPU wait4() reports for it.
struct Run {
    int status = -1;
    std::string out;
    double cpuMs = 0;
};
Run runDirect(const std::vector<std::string>& argv);

// `program` is an executable file in one of PATH's folders.
bool installed(const char* program);

// ds18b20-sim at 21.5 °C with `arguments` besides, until destroyed; path()
// is its terminal (empty when it did not start).
class Simulator {
  public:
    Simulator(const char* program, const QStringList& arguments = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& path() const { return path_; }
    // A command on its standard input, waited for until it is answered.
    void command(const std::string& line);
    void setLatency(int ms) { command("latency-ms " + std::to_string(ms)); }
    void setWireTime(bool on) { command(std::string("wire-time ") + (on ? "on" : "off")); }

  private:
    QProcess process_;
    std::string path_;
};

}  // namespace thermo::bench
