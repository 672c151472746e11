// The simulator of --scale sim: the scalesim program as a child process that
// lives exactly as long as this command.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace scalectl {

class SimulatorProcess {
  public:
    // Starts scalesim on 127.0.0.1 and a free port and waits until it
    // listens; a connect Failure when it cannot be found or does not start.
    static std::shared_ptr<SimulatorProcess> start();
    ~SimulatorProcess();  // stops it and waits for it to end
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // "network:127.0.0.1:PORT", as scalesim printed it.
    const std::string& descriptor() const { return m_descriptor; }
    pid_t pid() const { return m_pid; }

  private:
    SimulatorProcess(pid_t pid, std::string descriptor)
        : m_pid(pid), m_descriptor(std::move(descriptor)) {}
    pid_t m_pid;
    std::string m_descriptor;
};

}  // namespace scalectl
