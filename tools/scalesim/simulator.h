// scalesim: a scale simulator speaking the scale's side of the protocol over
// TCP. Used in-process by tests (port 0 picks a free port) and as the
// executable `scalesim`.
//
//   scalesim::Simulator sim;            // 127.0.0.1, a free port
//   sim.start();
//   setup_line(sim.descriptor().c_str(), ...);
//   ... sim.frames() holds every frame received, in order.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scalesim {

// One frame as it arrived (CRC checked or not), with its decoded header.
struct FrameRecord {
    std::vector<std::uint8_t> bytes;  // the whole frame, STX to CRC
    std::uint16_t recordCount = 0;
    std::uint16_t recordSize = 0;
    std::uint8_t headByte = 0;
    std::uint16_t dataType = 0;  // 909 for report reads
    std::uint16_t command = 0;
    std::uint16_t midWord = 0;
    std::uint8_t tailByte = 0;
    bool crcOk = false;
    // The records of the frame, back to back.
    std::vector<std::uint8_t> records() const;
};

enum class NakMode { None, All, Deletes };

struct Options {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: a free port, see Simulator::port()
    // Answer the clock frame with 102, and the second form with the variant.
    bool variantMode = false;
    std::uint8_t variantNumber = 0;
    // Keep the store in this file across restarts (empty: in memory only).
    std::string stateFile;
    // A readable line per frame on stderr.
    bool trace = false;
    // Most frames the log keeps, the oldest dropped first (0: all of them).
    std::size_t frameLogLimit = 0;
    // A connection that sends nothing for this long is closed (0: never).
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(120);
    // Connections served at once; further ones are refused at once (0: no limit).
    std::size_t maxConnections = 256;
    // A slow link: each reply leaves this long after its request was read,
    // replies to requests in flight overlapping (0: at once).
    std::chrono::milliseconds latency{0};
};

// What the server did with its connections so far.
struct ConnectionCounts {
    std::size_t open = 0;        // being served now
    std::size_t accepted = 0;    // served, now or before
    std::size_t refused = 0;     // turned away by the connection limit
    std::size_t idleClosed = 0;  // closed by the idle time-out
};

class Simulator {
  public:
    explicit Simulator(Options options = {});
    ~Simulator();  // stops
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Loads the state file (if any), binds and starts serving on its own
    // threads; false when the state file does not parse or it cannot bind
    // (error() says why).
    bool start();
    // Ends every connection and thread, then writes the state file.
    void stop();
    std::string error() const;
    std::uint16_t port() const;
    // "network:127.0.0.1:PORT", ready for setup_line.
    std::string descriptor() const;

    ConnectionCounts connections() const;

    // Every frame received, in order of arrival.
    std::vector<FrameRecord> frames() const;
    void clearFrames();

    // The store, per data type, keyed by the type's key geometry.
    void putRecord(std::uint16_t dataType, const std::vector<std::uint8_t>& record);
    std::optional<std::vector<std::uint8_t>> record(std::uint16_t dataType,
                                                    std::uint32_t key) const;
    // All records of a type in key order.
    std::vector<std::vector<std::uint8_t>> records(std::uint16_t dataType) const;
    void clearStore();

    // The six bytes of the last clock frame (empty before any).
    std::vector<std::uint8_t> clock() const;

    void setVariantMode(bool on, std::uint8_t variantNumber);

    // Report data: the report's records back to back (record size of the
    // report). Without data of its own, the PLU total report is derived from
    // the PLU store and the other reports answer with records of zeros.
    // Empty records drop the report's own data again.
    void setReportData(std::uint16_t reportCode, const std::vector<std::uint8_t>& records);
    // Report data from a file: lines of a report code and hex bytes (README).
    bool loadReportData(const std::string& path, std::string* error = nullptr);

    // BRAM blocks by address (512 bytes each).
    std::optional<std::vector<std::uint8_t>> bramBlock(std::uint32_t address) const;

    // Faults on demand, by the names of the fault table (faults.h), as
    // `scalesim --fault` takes them: "NAME", "NAME=VALUE" or "NAME=off".
    // False, with the reason, for a name or value the table does not take.
    bool setFault(const std::string& setting, std::string* error = nullptr);
    void clearFaults();  // every fault off
    // The same, one setter per fault.
    void dropReplies(int frames);                         // no reply to the next N frames
    void setReplyDelay(std::chrono::milliseconds delay);  // reply after a delay
    void setSplitReplies(bool on, std::chrono::milliseconds pause = std::chrono::milliseconds(50));
    void setCorruptCrc(bool on);        // wrong CRC in replies
    void setNak(NakMode mode);          // NAK instead of the answer
    void closeAfterFrames(int frames);  // drop the connection after N frames

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace scalesim
