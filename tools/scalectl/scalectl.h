// scalectl: a command-line host of the scalelink library. It reaches the
// library only through its public exports, like any other host program.
//
// This header is the shared core every subcommand builds on. Files:
//   main.cpp         options common to all, the exit codes, the list of
//                    subcommand groups, turning a Failure into its exit code
//   scale_choice.cpp which scale: --scale parsed, or the built-in simulator
//   line.cpp         an open line: callbacks, identification, failures as sentences
//   progress.cpp     progress output of long transfers
//   files.cpp        data files, whole-file input and output
//   transfers.cpp    range reads, deletes and file sends through the library
//   types.cpp        the data types a host names
// One file per subcommand group, each with its add...Commands function:
//   identify.cpp     ping, identify
//   send.cpp         send (and --verify)
//   records.cpp      read, delete, delete-all
//   report.cpp       report
//   convert.cpp      convert
//   push.cpp         push
// A new subcommand: a file with its add...Commands, declared below and
// listed once in main.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "scalelink.h"

namespace CLI {
class App;
}

namespace scalectl {

// Exit codes, documented in the README and in `scalectl --help`.
enum Exit : int {
    kExitOk = 0,
    kExitFailed = 1,   // a transfer failed, a record did not match, a scale of a push failed
    kExitUsage = 2,    // bad arguments, unknown type name
    kExitConnect = 3,  // no connection: bad address, refused, unreachable
    kExitNoReply = 4,  // the scale did not answer within 5 s
    kExitNotAcknowledged = 5,  // the scale answered but did not acknowledge
    kExitFile = 6,             // a file could not be read or written
};

// What went wrong, as a sentence a person can act on, with its exit code.
class Failure : public std::runtime_error {
  public:
    Failure(int exitCode, const std::string& sentence)
        : std::runtime_error(sentence), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

  private:
    int exitCode_;
};

using BinToStrFn = int(SCALELINK_CALL*)(const void*, unsigned long, char*, unsigned long,
                                        const char*);
using StrToBinFn = int(SCALELINK_CALL*)(const char*, unsigned long, void*, unsigned long,
                                        const char*);

// One data type as a host sees it: the catalogue name the library accepts in
// command lines, and what a host needs to convert and range over its records.
struct TypeInfo {
    const char* name;
    int code;
    int recordSize;
    int keyWidth;  // key bytes at offset 0, little-endian
    bool isReport;
    BinToStrFn binToStr;
    StrToBinFn strToBin;
};

const std::vector<TypeInfo>& types();
// Case-insensitive, whole name; throws a usage Failure listing the names.
const TypeInfo& findType(std::string_view name);
std::string typeNameList();
// The largest key a range can name for the type: the key field's limit, and
// never above what the library's integer reading accepts.
std::uint32_t largestKey(const TypeInfo& type);
std::uint32_t recordKey(const TypeInfo& type, const unsigned char* record);

// "network:ADDR:PORT" (or "n:ADDR:PORT"), split for messages (scale_choice.cpp).
struct Target {
    std::string descriptor;
    std::string address;
    std::string port;
    std::string where() const { return address + ":" + port; }
};
Target parseTarget(const std::string& descriptor);

// One open line to a scale. Routes the line's callbacks to this object.
class Line {
  public:
    explicit Line(const Target& target);  // throws Failure when it cannot connect
    ~Line();                              // kill_line
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    int handle() const { return handle_; }
    const Target& target() const { return target_; }

    // Sets the clock and learns the scale type; throws on no reply.
    int identify();
    // identify(), and a Failure unless the scale acknowledged (6), which is
    // what every transfer needs.
    void requireAcknowledge();

    // Called on the thread of the transfer.
    struct Listener {
        virtual ~Listener() = default;
        virtual void progress(long count) = 0;
        virtual void data(std::string_view text) = 0;
    };
    void setListener(Listener* listener) { listener_ = listener; }

    // The last progress count and when it came.
    long lastCount() const { return lastCount_; }
    long previousCount() const { return previousCount_; }
    double secondsSinceLastEvent() const;
    void markEvent();
    std::vector<std::string> connectionMessages() const { return messages_; }

    // Callback entry points (public for the C callbacks).
    void onMessage(const char* text, int kind);
    void onData(std::intptr_t value1, int value2);

    // The text output handed to transfers, so data callbacks can be bounded.
    char* textOut() { return textOut_.data(); }
    unsigned char* binOut() { return binOut_.data(); }
    static constexpr int kBufferSize = 2048;

  private:
    Target target_;
    int handle_ = 0;
    Listener* listener_ = nullptr;
    long lastCount_ = 0;
    long previousCount_ = 0;
    std::int64_t lastEventNs_ = 0;
    std::vector<std::string> messages_;
    std::vector<char> textOut_;
    std::vector<unsigned char> binOut_;
};

// Why a transfer ended with a negative result, as a Failure to throw or show.
Failure transferFailure(const Line& line, int result, const std::string& what);

// The built-in simulator, started when no scale is named.
class EmbeddedScale;
struct ScaleChoice {
    std::shared_ptr<EmbeddedScale> embedded;  // keeps the simulator running
    Target target;
};
// With an empty descriptor: start the built-in simulator and say so on stderr.
ScaleChoice chooseScale(const std::string& descriptor);

// An open line to the scale a command names (--scale, or the built-in simulator).
struct ScaleSession {
    explicit ScaleSession(const std::string& scale)
        : choice(chooseScale(scale)), line(choice.target) {}
    ScaleChoice choice;  // before the line: the simulator outlives it
    Line line;
};

// Text files of the loader.
struct DataFile {
    std::string path;
    int mode = 2;                      // the loader's mode, 0 for a binary data file
    const TypeInfo* type{};            // what the file writes (PLU unless a header says else)
    std::string command;               // "WRITE" unless a header says else
    long dataLines = 0;                // lines that become records (progress total)
    std::vector<std::string> records;  // data records, tabs split, empty lines skipped
};
// Reads the file to learn its mode (when mode is negative: guessed), type
// and lines; throws a file Failure when it cannot be read.
DataFile inspectDataFile(const std::string& path, int mode);

std::string readWholeFile(const std::string& path);  // throws a file Failure
void writeWholeFile(const std::string& path, std::string_view bytes);

// The marker line the loader hands out, with the command WRITE, so that
// what follows it can be sent back as it stands.
std::string markerLine(const TypeInfo& type);

// Range reads: every record text that came back, in order.
struct ReadResult {
    int result = 0;
    std::vector<std::string> records;
    std::vector<std::vector<unsigned char>> binary;  // each record as it came, in order
};
ReadResult readRange(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last);
int deleteRange(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last);
int deleteAll(Line& line, const TypeInfo& type);
// Binary records back to back, in one write transfer.
int writeRecords(Line& line, const TypeInfo& type, const unsigned char* records, int count);
// Splits a delivered text into record lines, each ending with CR LF.
void splitRecordTexts(std::string_view text, std::vector<std::string>& out);

// A line transfer of a data file; returns the loader's result.
struct SendOutcome {
    int result = 0;
    long sent = 0;
    double seconds = 0;
};
SendOutcome sendDataFile(Line& line, const DataFile& file, bool showProgress);

// Progress of a transfer on stderr: a bar on a terminal, a line at every
// tenth of the total elsewhere.
class ProgressBar : public Line::Listener {
  public:
    ProgressBar(bool show, bool terminal, long total)
        : show_(show), terminal_(terminal), total_(total) {}
    ~ProgressBar() override;  // ends the bar's line
    void progress(long count) override;
    void data(std::string_view) override {}

  private:
    bool show_;
    bool terminal_;
    long total_;
    bool drawn_ = false;
    long lastTenth_ = 0;
};

// Whole-file input and output; an empty path or "-" is standard input or output.
std::string readInput(const std::string& path);
void writeOutput(const std::string& path, std::string_view bytes);

// What every subcommand shares: the options given before it, and the action
// the subcommand named on the command line leaves to run after parsing.
struct Cli {
    std::string scale;  // --scale; empty: the built-in simulator
    std::function<int()> action;

    // A subcommand's callback: body runs once the whole line is parsed.
    std::function<void()> then(std::function<int()> body) {
        return [this, body] { action = body; };
    }
    // The same for a subcommand that talks to a scale: body gets --scale.
    std::function<void()> onScale(std::function<int(const std::string& scale)> body) {
        return [this, body] { action = [this, body] { return body(scale); }; };
    }
};

// The subcommand groups: each adds its subcommands and their options.
void addIdentifyCommands(CLI::App& app, Cli& cli);
void addSendCommand(CLI::App& app, Cli& cli);
void addRecordCommands(CLI::App& app, Cli& cli);
void addReportCommand(CLI::App& app, Cli& cli);
void addConvertCommand(CLI::App& app, Cli& cli);
void addPushCommand(CLI::App& app, Cli& cli);
void addSyncCommands(CLI::App& app, Cli& cli);    // diff, sync (sync.cpp)
void addFleetCommands(CLI::App& app, Cli& cli);   // status (fleet.cpp)
void addBackupCommands(CLI::App& app, Cli& cli);  // backup, restore (backup.cpp)

}  // namespace scalectl
