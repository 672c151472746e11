#include "support/simulator_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace scalelink::test {

::testing::AssertionResult started(scalesim::Simulator& sim) {
    if (sim.start()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the simulator did not start: " << sim.error();
}

std::vector<std::string> HostLog::takeMessages() {
    std::lock_guard lock(mutex);
    return messages;
}

std::size_t HostLog::messageCount() {
    std::lock_guard lock(mutex);
    return messages.size();
}

HostLog* SimulatorFixture::m_log = nullptr;

int SCALELINK_CALL SimulatorFixture::onMessage(int, const char* text, int kind) {
    if (kind != 1 || !m_log) return 0;
    std::lock_guard lock(m_log->mutex);
    m_log->messages.emplace_back(text ? text : "");
    return 0;
}

int SCALELINK_CALL SimulatorFixture::onData(int, std::intptr_t value1, int value2) {
    if (!m_log) return 0;
    const auto* text = reinterpret_cast<const char*>(value1);
    std::lock_guard lock(m_log->mutex);
    m_log->data.emplace_back(text ? std::string(text, strnlen(text, 2048)) : std::string());
    m_log->dataNumbers.push_back(value2);
    return 0;
}

void SimulatorFixture::SetUp() {
    m_log = &log;
    ASSERT_TRUE(started(sim));
    registry::RegisterHandlers(6);
    handle = setup_line(sim.descriptor().c_str(), &onMessage, &onData, 0, 0);
    ASSERT_NE(handle, 0);
}

void SimulatorFixture::TearDown() {
    kill_line(handle);
    registry::clearRegistry();
    sim.stop();
    m_log = nullptr;
}

std::string SimulatorFixture::writeFile(const std::string& name, const std::string& content) {
    const std::string path = temp.write(name, content);
    EXPECT_FALSE(path.empty()) << "cannot write " << temp.path(name);
    return path;
}

std::string SimulatorFixture::writeFile(const std::string& name,
                                        const std::vector<std::uint8_t>& content) {
    return writeFile(name, std::string(content.begin(), content.end()));
}

std::vector<scalesim::FrameRecord> SimulatorFixture::framesOnceThere(std::size_t n) const {
    for (int i = 0; i < 100 && sim.frames().size() < n; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sim.frames();
}

}  // namespace scalelink::test
