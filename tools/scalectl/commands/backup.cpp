// backup and restore: every master data type a scale holds, into one folder
// of files in the form `send` reads and a manifest.json that lists them with
// their record counts and checksums, and back onto a scale.
#include <CLI/CLI.hpp>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands/sync.h"

namespace scalectl {

namespace {

namespace fs = std::filesystem;

constexpr int kManifestVersion = 1;

// CRC-32 (the polynomial of zip and PNG), as eight hex digits: damage to a
// file of the folder shows before anything reaches a scale.
std::string crc32Hex(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc ^ 0xFFFFFFFFu);
    return text;
}

std::string fileNameOf(const TypeInfo& type) {
    std::string name;
    for (const char* c = type.name; *c; ++c) {
        name += *c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    return name + ".txt";
}

// The master data types that have a line form both ways.
std::vector<const TypeInfo*> masterTypes() {
    std::vector<const TypeInfo*> out;
    for (const TypeInfo& t : types()) {
        if (!t.isReport && t.binToStr != nullptr && t.strToBin != nullptr) out.push_back(&t);
    }
    return out;
}

// The line that writes exactly this record: the text a read gives, in the
// write form, converted back as a check. A record whose line would not
// restore it byte for byte is refused rather than saved wrong.
std::string writeLine(const TypeInfo& type, const Record& record) {
    std::vector<char> text(4096), written(4096);
    const std::uint32_t key = recordKey(type, record.data());
    const int n = type.binToStr(record.data(), record.size(), text.data(), text.size(), ",");
    const int m =
        n > 0 ? scalelink_read_to_write_form(type.code, text.data(), static_cast<unsigned long>(n),
                                             written.data(), written.size(), ",")
              : -1;
    std::string line = m > 0 ? std::string(written.data(), static_cast<std::size_t>(m)) : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.find_first_of("\r\n\t") != std::string::npos) {
        throw Failure(kExitFailed, recordLabel(type, key) +
                                       " reads as more than one line; it cannot be saved as a "
                                       "line of a data file");
    }
    Record back(record.size(), 0);
    if (m <= 0 || type.strToBin(line.c_str(), line.size(), back.data(), back.size(), ",") <= 0 ||
        back != record) {
        throw Failure(kExitFailed, recordLabel(type, key) +
                                       " has no line that writes it back unchanged; the backup "
                                       "would not restore it, so none is written");
    }
    return line + "\r\n";
}

// --- The memory image: blocks of 512 bytes from 0x40000 on, and the
// image's tail (or zeros) in the block under FF FF FF FF, the way the
// library's loader sends an image file. ---

constexpr std::uint32_t kImageBase = 0x40000;
constexpr std::uint32_t kLastBlock = 0xFFFFFFFF;
constexpr std::size_t kBlockData = 512;
constexpr const char* kImageFile = "bram.img";
constexpr const char* kImageHeaderFile = "bram.txt";

std::string blockName(std::uint32_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "memory block %08X", address);
    return text;
}

// The block under one address, if the scale holds it. The range read cannot
// name FF FF FF FF, so the last block is asked for alone.
std::optional<Record> readBlock(Line& line, std::uint32_t address) {
    const TypeInfo& bram = findType("BRAM");
    const std::string names = "BRAM,READ";
    CMDHEADER header{};
    StrToBinCmd(names.c_str(), names.size(), &header, sizeof header, ",");
    Record request(static_cast<std::size_t>(bram.recordSize), 0);
    for (int i = 0; i < 4; ++i) request[i] = static_cast<unsigned char>(address >> (8 * i));
    std::fill(line.binOut(), line.binOut() + Line::kBufferSize, 0);
    const int r =
        ProcBinStream(&header, request.data(), bram.recordSize, 1, line.binOut(), Line::kBufferSize,
                      line.textOut(), Line::kBufferSize, line.handle(), ",");
    if (r < 0)
        throw transferFailure(line, r, "reading the " + blockName(address),
                              FailureAdvice::RunAgain);
    Record got(line.binOut(), line.binOut() + bram.recordSize);
    if (recordKey(bram, got.data()) != address) return std::nullopt;
    return got;
}

// The image the scale holds, as the file that sends it back; nullopt when it
// holds none (an empty file still sends the last block, as zeros).
std::optional<std::string> readImage(Line& line) {
    const TypeInfo& bram = findType("BRAM");
    const RecordsByKey blocks = readStored(line, bram, 0, largestKey(bram));
    std::string image;
    std::uint32_t expected = kImageBase;
    for (const auto& [address, block] : blocks) {
        if (address != expected) {
            throw Failure(kExitFailed, "the scale's memory image has no block at " +
                                           blockName(expected) + " but one at " +
                                           blockName(address) +
                                           "; an image file cannot hold it as it is");
        }
        image.append(block.begin() + 4, block.begin() + 4 + kBlockData);
        expected += kBlockData;
    }
    if (auto last = readBlock(line, kLastBlock)) {
        // The loader pads a short tail with zeros; without them it pads the same.
        std::string tail(last->begin() + 4, last->begin() + 4 + kBlockData);
        tail.erase(tail.find_last_not_of('\0') + 1);
        image += tail;
    } else if (!blocks.empty()) {
        throw Failure(kExitFailed, "the scale's memory image has no last block (" +
                                       blockName(kLastBlock) + "); it may be half written");
    } else {
        return std::nullopt;
    }
    return image;
}

// The blocks an image file sends, in order.
std::vector<Record> imageBlocks(const std::string& image) {
    std::vector<Record> blocks;
    std::size_t at = 0;
    for (;; at += kBlockData) {
        Record block(4 + kBlockData, 0);
        const bool whole = image.size() - at >= kBlockData && at < image.size();
        const std::uint32_t address =
            whole ? kImageBase + static_cast<std::uint32_t>(at) : kLastBlock;
        for (int i = 0; i < 4; ++i) block[i] = static_cast<unsigned char>(address >> (8 * i));
        const std::size_t n = std::min(kBlockData, at < image.size() ? image.size() - at : 0);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(std::min(at, image.size())), n,
                    block.begin() + 4);
        blocks.push_back(std::move(block));
        if (!whole) return blocks;
    }
}

// Sends the image's blocks and reads each one back.
SyncOutcome restoreImage(Line& line, const std::string& image) {
    const TypeInfo& bram = findType("BRAM");
    SyncOutcome out;
    try {
        for (Record& block : imageBlocks(image)) {
            const std::uint32_t address = recordKey(bram, block.data());
            const int r = writeRecords(line, bram, block.data(), 1);
            if (r < 0)
                throw transferFailure(line, r, "sending the " + blockName(address),
                                      FailureAdvice::RunAgain);
            auto back = readBlock(line, address);
            if (back && *back == block) {
                ++out.added;
            } else {
                ++out.failed;
            }
        }
    } catch (const Failure& f) {
        out.exitCode = f.exitCode();
        out.reason = f.what();
    }
    if (out.ok() && out.failed > 0) {
        out.exitCode = kExitFailed;
        out.reason = std::to_string(out.failed) + " blocks of the memory image read back differ";
    }
    return out;
}

struct BackupOptions {
    std::string dir;
    bool withDeletes = false;
    bool bram = false;
};

int runBackup(const std::string& scale, const BackupOptions& o) {
    ScaleSession session(scale);
    Line& line = session.line;
    const int answer = line.identify();
    if (answer != 6) line.requireAcknowledge();  // throws with the reason
    std::error_code ec;
    fs::create_directories(o.dir, ec);
    if (ec) throw Failure(kExitFile, "cannot create " + o.dir + ": " + ec.message());

    // Everything is read before anything is written, so that a backup that
    // breaks off leaves no folder that looks whole.
    struct Saving {
        const TypeInfo* type;
        std::string text;
        std::size_t count;
    };
    std::vector<Saving> files;
    for (const TypeInfo* type : masterTypes()) {
        const RecordsByKey stored = readStored(line, *type, 0, largestKey(*type));
        std::string text = markerLine(*type);
        for (const auto& [key, record] : stored) text += writeLine(*type, record);
        files.push_back({type, std::move(text), stored.size()});
    }
    std::optional<std::string> image;
    if (o.bram) image = readImage(line);
    nlohmann::json list = nlohmann::json::array();
    std::size_t total = 0;
    for (const auto& [type, text, count] : files) {
        total += count;
        writeWholeFile((fs::path(o.dir) / fileNameOf(*type)).string(), text);
        list.push_back({{"type", type->name},
                        {"code", type->code},
                        {"file", fileNameOf(*type)},
                        {"records", count},
                        {"crc32", crc32Hex(text)}});
    }
    const Target& target = line.target();
    nlohmann::json scaleFacts = {
        {"address", target.address}, {"port", target.port}, {"answer", answer}};
    if (auto info = scaleInfo(line)) {
        scaleFacts["variant"] = info->variant;
        scaleFacts["clock_set"] = info->clock_set != 0;
    }
    nlohmann::json manifest = {{"scalectl_backup", kManifestVersion},
                               {"scale", scaleFacts},
                               {"time", utcTimeText()},
                               {"types", list}};
    if (image) {
        // The header line `send` takes for an image, naming the file beside it.
        const std::string header =
            std::string("BRAM image,BRAM,WRITE,0,0,0,") + kImageFile + "," + kImageFile + "\r\n";
        writeWholeFile((fs::path(o.dir) / kImageFile).string(), *image);
        writeWholeFile((fs::path(o.dir) / kImageHeaderFile).string(), header);
        manifest["bram"] = nlohmann::json{{"file", kImageFile},
                                          {"header", kImageHeaderFile},
                                          {"bytes", image->size()},
                                          {"crc32", crc32Hex(*image)}};
    }
    writeWholeFile((fs::path(o.dir) / "manifest.json").string(), manifest.dump(2) + "\n");
    if (output().json) {
        output().doc["manifest"] = manifest;
    } else {
        std::printf("saved %zu records of %zu types from %s in %s\n", total, files.size(),
                    target.where().c_str(), o.dir.c_str());
    }
    return kExitOk;
}

// A manifest entry checked against its file.
struct Saved {
    std::string path;
    DataFile file;
};
struct Backup {
    std::vector<Saved> types;
    std::optional<std::string> image;
};

// The image file the manifest names, checked against its checksum.
std::optional<std::string> checkedImage(const std::string& dir, const nlohmann::json& manifest) {
    if (!manifest.contains("bram")) return std::nullopt;
    const std::string path = (fs::path(dir) / kImageFile).string();
    std::string crc;
    try {
        crc = manifest["bram"].at("crc32").get<std::string>();
    } catch (const nlohmann::json::exception& e) {
        throw Failure(kExitFile,
                      dir + "/manifest.json: the \"bram\" entry is incomplete: " + e.what());
    }
    std::string image = readWholeFile(path);
    if (crc32Hex(image) != crc) {
        throw Failure(kExitFile, path + " does not have the checksum the manifest gives (" + crc +
                                     "); the backup is damaged, nothing was sent");
    }
    return image;
}

Backup checkedBackup(const std::string& dir) {
    const std::string manifestPath = (fs::path(dir) / "manifest.json").string();
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(readWholeFile(manifestPath));
    } catch (const nlohmann::json::exception& e) {
        throw Failure(kExitFile, manifestPath + " is no manifest: " + e.what());
    }
    if (!manifest.is_object() || manifest.value("scalectl_backup", 0) != kManifestVersion ||
        !manifest.contains("types") || !manifest["types"].is_array()) {
        throw Failure(kExitFile, manifestPath + " is no manifest of a scalectl backup (version " +
                                     std::to_string(kManifestVersion) + ")");
    }
    std::vector<Saved> saved;
    for (const nlohmann::json& entry : manifest["types"]) {
        std::string name, file, crc;
        long records = -1;
        try {
            name = entry.at("type").get<std::string>();
            file = entry.at("file").get<std::string>();
            crc = entry.at("crc32").get<std::string>();
            records = entry.at("records").get<long>();
        } catch (const nlohmann::json::exception& e) {
            throw Failure(kExitFile,
                          manifestPath + ": an entry of \"types\" is incomplete: " + e.what());
        }
        // The manifest names files of the folder, never a path elsewhere.
        if (file.empty() || fs::path(file).filename() != fs::path(file)) {
            throw Failure(kExitFile, manifestPath + ": \"" + file + "\" is no file name");
        }
        const std::string path = (fs::path(dir) / file).string();
        const std::string bytes = readWholeFile(path);
        if (crc32Hex(bytes) != crc) {
            throw Failure(kExitFile, path + " does not have the checksum the manifest gives (" +
                                         crc + "); the backup is damaged, nothing was sent");
        }
        DataFile data = inspectDataFile(path, -1);
        if (data.type != &findType(name) || static_cast<long>(data.records.size()) != records) {
            throw Failure(kExitFile, path + " does not hold the " + std::to_string(records) + " " +
                                         name + " records the manifest gives");
        }
        saved.push_back({path, std::move(data)});
    }
    return {std::move(saved), checkedImage(dir, manifest)};
}

int runRestore(const std::string& scale, const BackupOptions& o) {
    // Every file is checked and converted before the scale is touched.
    const Backup backup = checkedBackup(o.dir);
    std::vector<Wanted> wanted;
    for (const Saved& s : backup.types) wanted.push_back(wantedFromFile(s.file));
    ScaleSession session(scale);
    Line& line = session.line;
    line.requireAcknowledge();
    const std::string where = line.target().where();
    SyncOutcome total;
    nlohmann::json list = nlohmann::json::array();
    for (const Wanted& w : wanted) {
        SyncOutcome out = syncType(line, w, o.withDeletes, nullptr, where);
        total.add(out);
        list.push_back({{"type", w.type->name},
                        {"records", w.records.size()},
                        {"sent", out.added + out.changed},
                        {"deleted", out.deleted},
                        {"failed", out.failed},
                        {"ok", out.ok()},
                        {"reason", out.reason}});
        if (!output().json) {
            std::printf(
                "%-20s %6zu records: %ld sent, %ld deleted, %ld already there, %ld failed%s\n",
                w.type->name, w.records.size(), out.added + out.changed, out.deleted, out.unchanged,
                out.failed, out.ok() ? "" : "  FAILED");
        }
        if (!out.ok()) break;
    }
    if (backup.image && total.ok()) {
        SyncOutcome out = restoreImage(line, *backup.image);
        total.add(out);
        list.push_back({{"type", "BRAM"},
                        {"bytes", backup.image->size()},
                        {"sent", out.added},
                        {"failed", out.failed},
                        {"ok", out.ok()},
                        {"reason", out.reason}});
        if (!output().json) {
            std::printf("%-20s %6zu bytes: %ld blocks sent and read back, %ld failed%s\n", "BRAM",
                        backup.image->size(), out.added, out.failed, out.ok() ? "" : "  FAILED");
        }
    }
    if (output().json) {
        nlohmann::json j = {{"scale", where},         {"backup", o.dir},        {"ok", total.ok()},
                            {"exit", total.exitCode}, {"reason", total.reason}, {"types", list}};
        output().doc.update(j);
    } else if (total.ok()) {
        std::printf("%s holds the backup %s\n", where.c_str(), o.dir.c_str());
    } else {
        std::fprintf(stderr, "scalectl: %s\n", total.reason.c_str());
    }
    return total.exitCode;
}

}  // namespace

void addBackupCommands(CLI::App& app, Cli& cli) {
    auto o = std::make_shared<BackupOptions>();
    auto* backupCmd = app.add_subcommand(
        "backup", "save every master data type of the scale into a folder, with a manifest");
    backupCmd->add_option("-o,--output", o->dir, "folder to write")->required();
    backupCmd->add_flag("--bram", o->bram,
                        "also the memory image (bram.img, with bram.txt to send it)");
    addWindowOption(*backupCmd);
    backupCmd->callback(
        cli.onScale([o](const std::string& scale) { return runBackup(scale, *o); }));

    auto* restoreCmd = app.add_subcommand(
        "restore", "check a backup folder, put its records on the scale and read them back");
    restoreCmd->add_option("DIR", o->dir, "backup folder")->required();
    restoreCmd->add_flag("--delete", o->withDeletes, "delete keys the backup does not hold");
    addWindowOption(*restoreCmd);
    restoreCmd->callback(
        cli.onScale([o](const std::string& scale) { return runRestore(scale, *o); }));
}

}  // namespace scalectl
