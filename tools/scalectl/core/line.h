// scalectl: a command-line host of the scalelink library. It reaches the
// library only through its public exports, like any other host program.
//
// This header is the shared core every subcommand builds on. Files:
//   main.cpp         options common to all, the exit codes, the list of
//                    subcommand groups, turning a Failure into its exit code
//   output.cpp       -q, -v and --json: what goes to stdout and stderr
//   scale_choice.cpp which scale: --scale, SCALECTL_SCALE, or "sim"
//   line.cpp         an open line: callbacks, identification, failures as sentences
//   progress.cpp     progress output of long transfers
//   files.cpp        data files, whole-file input and output
//   transfers.cpp    range reads, deletes and file sends through the library
//   types.cpp        the data types a host names
//   line_check.cpp   a data file's lines checked before anything is sent
// One file per subcommand group, each with its add...Commands function:
//   identify.cpp     ping, identify
//   send.cpp         send (and --verify)
//   records.cpp      read, delete, delete-all
//   report.cpp       report
//   convert.cpp      convert
//   push.cpp         push
//   names.cpp        types, reports: the names the library knows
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

#include <nlohmann/json.hpp>

#include "scalelink.h"

namespace CLI {
class App;
}

namespace scalectl {

// Exit codes by cause, the same for every subcommand; documented in
// `scalectl --help` (kExitCodeHelp), the man page and the README.
enum Exit : int {
    kExitOk = 0,
    kExitFailed = 1,   // a transfer failed, records differ, a push scale failed, lines skipped
    kExitUsage = 2,    // bad arguments, unknown type name, key out of range, no scale named
    kExitConnect = 3,  // no connection, or the connection dropped during a transfer
    kExitNoReply = 4,  // the scale did not answer within 5 s
    kExitNotAcknowledged = 5,  // the scale answered but refused, or unusably (bad CRC)
    kExitFile = 6,             // a file cannot be opened, read, parsed or written; bad lines
};
extern const char* const kExitCodeHelp;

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
    std::uint32_t keyMax = 0;  // the largest key the key field holds
    int recordsPerFrame = 1;   // records one frame (and one binary file block) carries
};

const std::vector<TypeInfo>& types();
// Case-insensitive, whole name; throws a usage Failure listing the names.
const TypeInfo& findType(std::string_view name);
std::string typeNameList(bool reports = false);  // the data types, or the reports
// The largest key a range can name for the type: the key field's limit, and
// never above what the library's integer reading accepts.
std::uint32_t largestKey(const TypeInfo& type);
// A key range given on the command line, checked against the type's keys:
// a usage Failure naming the valid range for a negative key, one beyond the
// key field, or FIRST above LAST.
struct KeyRange {
    std::uint32_t first = 0, last = 0;
    std::uint64_t count() const { return std::uint64_t{last} - first + 1; }
};
KeyRange checkedRange(const TypeInfo& type, const std::optional<std::string>& first,
                      const std::optional<std::string>& last);
// The line that writes the record a read delivered as readLine, without a
// line end; nullopt when the library cannot turn it.
std::optional<std::string> writeForm(const TypeInfo& type, std::string_view readLine);
std::uint32_t recordKey(const TypeInfo& type, const unsigned char* record);

// "network:ADDR:PORT" (or "n:ADDR:PORT"), split for messages (scale_choice.cpp).
struct Target {
    std::string descriptor;
    std::string address;
    std::string port;
    std::string where() const { return address + ":" + port; }
};
Target parseTarget(const std::string& descriptor);

// --window N on a subcommand that loads files: every line the command opens
// keeps up to N write frames in flight (scalelink_set_window).
void addWindowOption(CLI::App& command);

// One open line to a scale. Routes the line's callbacks to this object.
class Line {
  public:
    explicit Line(const Target& target);  // throws Failure when it cannot connect
    ~Line();                              // kill_line
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    int handle() const { return handle_; }
    const Target& target() const { return target_; }
    // The write frames a file load keeps in flight on this line.
    int window() const { return window_; }

    // Sets the clock and learns the scale type; throws on no reply.
    int identify();
    // How long the identification's round trip took: a guide to how long
    // a round trip of this line takes.
    double roundTripSeconds() const { return roundTripSeconds_; }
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
    int window_ = 1;
    Listener* listener_ = nullptr;
    long lastCount_ = 0;
    long previousCount_ = 0;
    std::int64_t lastEventNs_ = 0;
    double roundTripSeconds_ = 0;
    std::vector<std::string> messages_;
    std::vector<char> textOut_;
    std::vector<unsigned char> binOut_;
};

// Why a transfer ended with a negative result, as a Failure to throw or show.
Failure transferFailure(const Line& line, int result, const std::string& what);

// The built-in simulator, started only for --scale sim.
class EmbeddedScale;
struct ScaleChoice {
    std::shared_ptr<EmbeddedScale> embedded;  // keeps the simulator running
    Target target;
};
// "sim": start the built-in simulator and say so on stderr. Empty: the
// SCALECTL_SCALE variable, else a usage Failure with a hint.
ScaleChoice chooseScale(const std::string& descriptor);

// An open line to the scale a command names.
struct ScaleSession {
    explicit ScaleSession(const std::string& scale)
        : choice(chooseScale(scale)), line(choice.target) {}
    ScaleChoice choice;  // before the line: the simulator outlives it
    Line line;
};

// -q, -v and --json, and the one JSON document a command leaves on stdout.
struct Output {
    bool quiet = false;    // errors and warnings only
    bool verbose = false;  // the library's trace of every frame
    bool json = false;     // one JSON document on stdout instead of text
    nlohmann::json doc = nlohmann::json::object();
};
Output& output();
void say(const std::string& text);   // stdout, unless --json or -q
void note(const std::string& text);  // stderr, unless -q
void warn(const std::string& text);  // stderr, always
bool stderrIsTerminal();

// One record line of a data file, with its line number for messages.
struct FileRecord {
    long line = 0;
    std::string text;
};

// Text files of the loader.
struct DataFile {
    std::string path;                 // as given ("-": standard input)
    std::string sendPath;             // the file the library reads (a copy for "-")
    int mode = 2;                     // the loader's mode, 0 for a binary data file
    const TypeInfo* type{};           // what the file writes (PLU unless a header says else)
    std::string command;              // "WRITE" unless a header says else
    long dataLines = 0;               // lines that become records (progress total)
    std::vector<FileRecord> records;  // data records, tabs split, empty lines skipped
    std::vector<std::string> lines;   // every line, line ends cut
    std::size_t firstDataLine = 0;    // index in lines of the first record line
    std::string bytes;                // the whole file
    bool fromStdin = false;
    bool isWrite() const;
    bool isMemoryImage() const { return type != nullptr && type->code == 802; }
};
// Reads the file (or standard input for "-") to learn its mode (when mode is
// negative: guessed), type and lines; throws a file Failure when it cannot
// be read or its header line does not parse.
DataFile inspectDataFile(const std::string& path, int mode);

// A temporary directory of this process, removed at exit.
std::string scratchPath(const std::string& name);

// What the check of a file found before sending it.
struct LineProblem {
    long line = 0;
    std::string what;
};
struct FileCheck {
    std::vector<LineProblem> bad;      // the library cannot take the line as it stands
    std::vector<LineProblem> changed;  // the record keeps other values than the line gave
    std::vector<FileRecord> good;      // the records that are not bad
};
// Checks every record of a write file and, for a memory image, its image
// files. Prints each problem as FILE:LINE: ... on stderr (the first 20 of
// each kind, then a count).
FileCheck checkDataFile(const DataFile& file);
// The check's verdict for send and push: a file Failure for bad lines
// (unless skipBad) or for changed values under strict; the file to send
// (the good lines only when some were skipped).
struct CheckOptions {
    bool skipBad = false;
    bool strict = false;
};
DataFile preparedForSending(const DataFile& file, const FileCheck& check,
                            const CheckOptions& options);

// Binary data files: blocks of a command header and up to one frame's records.
struct BinaryBlock {
    CMDHEADER header{};
    const TypeInfo* type{};
    std::string records;  // whole records, back to back
    int count = 0;
};
// Splits a binary data file as the library's loader reads it; a file Failure
// for an unknown data type or a block cut short.
std::vector<BinaryBlock> binaryBlocks(const std::string& path, const std::string& bytes);
std::string binaryBlockBytes(const BinaryBlock& block);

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
ReadResult readRange(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last,
                     Line::Listener* progress = nullptr);
int deleteRange(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last,
                Line::Listener* progress = nullptr);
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
    int blocksFailed = 0;           // binary files: blocks without an answer
    std::string failure;            // binary files: why the first block failed
    int failureCode = 0;            // and its exit code
    std::vector<int> blockResults;  // binary files: the library's result for each block
};
SendOutcome sendDataFile(Line& line, const DataFile& file, bool showProgress);

// Progress of a long operation on stderr: on a terminal a bar with the time
// left; elsewhere nothing (the command says one line per phase).
class ProgressBar : public Line::Listener {
  public:
    ProgressBar(bool show, long total, const char* unit = "sent");
    ~ProgressBar() override;  // ends the bar's line
    void progress(long count) override;
    void data(std::string_view) override {}

  private:
    bool show_;
    long total_;
    const char* unit_;
    bool drawn_ = false;
    std::int64_t startNs_;
    std::int64_t lastDrawNs_ = 0;
};

// Whole-file input and output; an empty path or "-" is standard input or output.
std::string readInput(const std::string& path);
void writeOutput(const std::string& path, std::string_view bytes);

// What every subcommand shares: the options given before it, and the action
// the subcommand named on the command line leaves to run after parsing.
struct Cli {
    std::string scale;  // --scale; empty: SCALECTL_SCALE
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
void addNameCommands(CLI::App& app, Cli& cli);
void addSyncCommands(CLI::App& app, Cli& cli);    // diff, sync (sync.cpp)
void addFleetCommands(CLI::App& app, Cli& cli);   // status (fleet.cpp)
void addBackupCommands(CLI::App& app, Cli& cli);  // backup, restore (backup.cpp)

}  // namespace scalectl
