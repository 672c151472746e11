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
#include <set>

#include "commands/sync.h"
#include "core/sha256.h"

namespace scalectl {

namespace {

namespace fs = std::filesystem;

// Version 2 lists every type it read and checks itself whole with
// manifest_sha256; version 1 manifests still restore, with a warning.
constexpr int kManifestVersion = 2;
constexpr const char* kManifestSum = "manifest_sha256";

// The manifest's own checksum: SHA-256 of the manifest as scalectl writes it
// (members in name order, two-space indentation, a final LF) with the value
// of manifest_sha256 the empty string.
std::string manifestSum(nlohmann::json manifest) {
    manifest[kManifestSum] = "";
    return sha256Hex(manifest.dump(2) + "\n");
}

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

// A type's whole key range as the scale holds it, and how its read ended:
// "last-key" (a record at the type's largest key) or "end-of-range" (nothing
// after the last record, asked a second time). A scale that ends a range
// early (a lone acknowledge mid-range) shows records on the second asking:
// the backup fails then rather than save a part as the whole.
struct TypeRead {
    RecordsByKey stored;
    std::string ended;
};
TypeRead readWholeType(Line& line, const TypeInfo& type) {
    const std::uint32_t largest = largestKey(type);
    TypeRead read{readStored(line, type, 0, largest), ""};
    if (!read.stored.empty() && std::prev(read.stored.end())->first == largest) {
        read.ended = "last-key";
        return read;
    }
    const std::uint32_t after = read.stored.empty() ? 0 : std::prev(read.stored.end())->first + 1;
    const RecordsByKey more = readStored(line, type, after, largest);
    if (!more.empty()) {
        throw Failure(kExitNotAcknowledged,
                      "the scale at " + line.target().where() + " ended the read of " + type.name +
                          (read.stored.empty()
                               ? std::string(" before its first record")
                               : " after " + std::to_string(read.stored.size()) + " records") +
                          ", but holds " + recordLabel(type, more.begin()->first) +
                          " after them; the backup would miss records, so none is written");
    }
    read.ended = "end-of-range";
    return read;
}

struct BackupOptions {
    std::string dir;
    bool withDeletes = false;
    bool bram = false;
    SyncGuards guards;
};

// Every type's deletes are checked against the guards before the first type
// is restored, so that a refusal leaves the scale as it was.
void checkRestoreGuards(Line& line, const std::vector<Wanted>& wanted, const SyncGuards& guards) {
    const std::string where = line.target().where();
    for (const Wanted& w : wanted) {
        if (auto problem = guardProblem(w, compareWithScale(line, w, true), guards, where)) {
            throw Failure(kExitFile, *problem);
        }
    }
}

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
        std::string ended;
    };
    std::vector<Saving> files;
    std::optional<std::string> image;
    // A line reopened during the read pass may lead to a scale that
    // restarted and lost records: what it holds then is no backup of it.
    const std::optional<unsigned long> before = line.connections();
    for (const TypeInfo* type : masterTypes()) {
        const TypeRead read = readWholeType(line, *type);
        std::string text = markerLine(*type);
        for (const auto& [key, record] : read.stored) text += writeLine(*type, record);
        // In UTF-8 when the scale's code page is named; the manifest says so.
        files.push_back({type, shownText(text), read.stored.size(), read.ended});
    }
    if (o.bram) image = readImage(line);
    if (reopenedSince(line, before)) {
        throw Failure(kExitConnect,
                      reopenedReason(line, "the backup's read pass") + "; nothing was written");
    }
    nlohmann::json list = nlohmann::json::array();
    std::size_t total = 0;
    nlohmann::json backedUp = nlohmann::json::array();
    for (const auto& [type, text, count, ended] : files) {
        total += count;
        writeWholeFile((fs::path(o.dir) / fileNameOf(*type)).string(), text);
        list.push_back({{"type", type->name},
                        {"code", type->code},
                        {"file", fileNameOf(*type)},
                        {"records", count},
                        {"crc32", crc32Hex(text)},
                        {"ended", ended}});
        backedUp.push_back(type->name);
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
                               {"types_backed_up", backedUp},
                               {"types", list}};
    if (const int page = textChoice().scalePage(); page != 0) manifest["codepage"] = page;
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
    manifest[kManifestSum] = manifestSum(manifest);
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

// The manifest's members, read with their JSON types checked: a member of
// another type is named, never thrown as the parser's exception.
class ManifestReader {
  public:
    explicit ManifestReader(std::string path) : m_path(std::move(path)) {}
    [[noreturn]] void refuse(const std::string& what) const {
        throw Failure(kExitFile,
                      m_path + ": " + what + "; the backup cannot be trusted, nothing was sent");
    }
    const nlohmann::json& member(const nlohmann::json& object, const char* name,
                                 nlohmann::json::value_t type, const std::string& where) const {
        auto it = object.find(name);
        if (it == object.end()) refuse(where + " has no \"" + name + "\"");
        const bool fits =
            type == nlohmann::json::value_t::number_unsigned
                ? it->is_number_unsigned() || (it->is_number_integer() && it->get<long long>() >= 0)
                : it->type() == type;
        if (!fits) {
            refuse("\"" + std::string(name) + "\" of " + where + " is " + it->type_name() +
                   " where " + nlohmann::json(type).type_name() + " belongs");
        }
        return *it;
    }
    std::string text(const nlohmann::json& object, const char* name,
                     const std::string& where) const {
        return member(object, name, nlohmann::json::value_t::string, where).get<std::string>();
    }

  private:
    std::string m_path;
};

const TypeInfo& manifestType(const ManifestReader& reader, const std::string& name) {
    try {
        return findType(name);
    } catch (const Failure&) {
        reader.refuse("it names the type \"" + name + "\", which this scalectl does not know");
    }
}

Backup checkedBackup(const std::string& dir) {
    const std::string manifestPath = (fs::path(dir) / "manifest.json").string();
    const ManifestReader reader(manifestPath);
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(readWholeFile(manifestPath));
    } catch (const nlohmann::json::exception& e) {
        throw Failure(kExitFile, manifestPath + " is no manifest: " + e.what());
    }
    if (!manifest.is_object()) reader.refuse("it is no JSON object");
    using Kind = nlohmann::json::value_t;
    const long long version =
        reader.member(manifest, "scalectl_backup", Kind::number_unsigned, "the manifest")
            .get<long long>();
    if (version != 1 && version != kManifestVersion) {
        reader.refuse("it is a backup of version " + std::to_string(version) +
                      "; this scalectl restores versions 1 and " +
                      std::to_string(kManifestVersion));
    }
    const nlohmann::json& entries = reader.member(manifest, "types", Kind::array, "the manifest");
    std::vector<std::string> backedUp;
    if (version >= 2) {
        const std::string sum = reader.text(manifest, kManifestSum, "the manifest");
        if (sum != manifestSum(manifest)) {
            reader.refuse(
                "its manifest_sha256 does not match its contents; it was changed after "
                "the backup was written");
        }
        for (const nlohmann::json& name :
             reader.member(manifest, "types_backed_up", Kind::array, "the manifest")) {
            if (!name.is_string()) {
                reader.refuse("\"types_backed_up\" holds " + std::string(name.type_name()) +
                              " where type names belong");
            }
            if (std::find(backedUp.begin(), backedUp.end(), name.get<std::string>()) !=
                backedUp.end()) {
                reader.refuse("\"types_backed_up\" names " + name.get<std::string>() + " twice");
            }
            backedUp.push_back(name.get<std::string>());
        }
    } else {
        std::fprintf(stderr,
                     "scalectl: warning: %s is a version 1 manifest: it lists no types it read and "
                     "has no checksum of its own, so a missing or changed entry cannot be seen; "
                     "each file is still checked against its entry\n",
                     manifestPath.c_str());
    }
    std::vector<Saved> saved;
    std::set<const TypeInfo*> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const nlohmann::json& entry = entries[i];
        const std::string where = "entry " + std::to_string(i + 1) + " of \"types\"";
        if (!entry.is_object()) reader.refuse(where + " is no object");
        const std::string name = reader.text(entry, "type", where);
        const std::string file = reader.text(entry, "file", where);
        const std::string crc = reader.text(entry, "crc32", where);
        const long long records =
            reader.member(entry, "records", Kind::number_unsigned, where).get<long long>();
        if (version >= 2) reader.text(entry, "ended", where);
        const TypeInfo& type = manifestType(reader, name);
        // Two entries of one type would restore one over the other, and
        // --delete would clear the first's records.
        if (!seen.insert(&type).second) reader.refuse("it has two entries for " + name);
        if (version >= 2 && std::find(backedUp.begin(), backedUp.end(), name) == backedUp.end()) {
            reader.refuse(where + " (" + name + ") is not in \"types_backed_up\"");
        }
        // The manifest names files of the folder, never a path elsewhere.
        if (file.empty() || fs::path(file).filename() != fs::path(file)) {
            reader.refuse("\"" + file + "\" is no file name");
        }
        const std::string path = (fs::path(dir) / file).string();
        const std::string bytes = readWholeFile(path);
        if (crc32Hex(bytes) != crc) {
            throw Failure(kExitFile, path + " does not have the checksum the manifest gives (" +
                                         crc + "); the backup is damaged, nothing was sent");
        }
        // A backup in UTF-8 goes back in the code page it came from.
        TextChoice text = textChoice();
        if (manifest.contains("codepage") && manifest["codepage"].is_number_integer()) {
            text = {manifest["codepage"].get<int>(), 0};
        }
        DataFile data = inspectDataFile(path, -1, text);
        if (data.type != &type || static_cast<long long>(data.records.size()) != records) {
            throw Failure(kExitFile, path + " does not hold the " + std::to_string(records) + " " +
                                         name + " records the manifest gives");
        }
        saved.push_back({path, std::move(data)});
    }
    for (const std::string& name : backedUp) {
        if (!seen.count(&manifestType(reader, name))) {
            reader.refuse("\"types_backed_up\" names " + name +
                          ", but \"types\" has no entry "
                          "for it");
        }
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
    if (o.withDeletes) checkRestoreGuards(line, wanted, o.guards);
    SyncOutcome total;
    nlohmann::json list = nlohmann::json::array();
    // A line reopened while the types went out may lead to a scale that
    // restarted and lost the types restored before: they all go again, once.
    for (int pass = 0;; ++pass) {
        const std::optional<unsigned long> before = line.connections();
        total = {};
        list = nlohmann::json::array();
        for (const Wanted& w : wanted) {
            SyncOutcome out = syncType(line, w, o.withDeletes, nullptr, where, o.guards);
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
                    w.type->name, w.records.size(), out.added + out.changed, out.deleted,
                    out.unchanged, out.failed, out.ok() ? "" : "  FAILED");
            }
            if (!out.ok()) break;
        }
        if (!total.ok() || !reopenedSince(line, before)) break;
        if (pass == 1) {
            total.exitCode = kExitConnect;
            total.reason = reopenedReason(line, "restoring the backup (twice)");
            break;
        }
        std::fprintf(stderr,
                     "scalectl: the line to %s was reopened during the restore: the scale may "
                     "have restarted; restoring every type again\n",
                     where.c_str());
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
        if (!total.ok()) j["error"] = total.reason;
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
    o->guards.addOptions(*restoreCmd, false);
    addWindowOption(*restoreCmd);
    restoreCmd->callback(
        cli.onScale([o](const std::string& scale) { return runRestore(scale, *o); }));
}

}  // namespace scalectl
