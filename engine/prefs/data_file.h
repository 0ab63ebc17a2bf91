#pragma once
// Careful reading and writing of the small files the game keeps in its data folder (preferences,
// the consent answer, cached clips, and whatever else a service keeps there). Nothing in the data
// folder is trusted: a file there may have been edited by hand, truncated by a crash, replaced by a
// folder or a named pipe, or grown without bound. Every reader goes through ReadSmall, so no such
// file can hang, abort or swamp the start; every writer goes through WriteAtomically, so a crash
// or a full disk leaves the old file or the new one, never a torn one. Main thread only, apart from
// WriteAtomically and MapSmall, which keep no state and log nothing (write_behind.h writes on a worker).
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prefs/mapped_file.h"

namespace zest::datafile {

enum class Status { Missing, Ok, Bad };

struct ReadResult {
    Status status = Status::Missing;
    std::string text;    // the whole file when Ok
    std::string reason;  // why it is Bad, in words for a log line ("it is a folder")
};

// Reads a regular file of at most maxBytes. Missing when nothing is there (or the folder itself is
// absent); Bad for folders, pipes, devices, sockets, oversized files and read errors. Opened without
// blocking, so a named pipe in the file's place cannot stall the start.
ReadResult ReadSmall(const std::string& path, size_t maxBytes);

struct MapResult {
    Status status = Status::Missing;
    MappedFile file;     // the whole file when Ok (no bytes for an empty one)
    std::string reason;  // why it is Bad
};

// As ReadSmall (the same checks, the same statuses and reasons), the file mapped instead of read.
// Any thread: it logs nothing.
MapResult MapSmall(const std::string& path, size_t maxBytes);

struct ParseResult {
    bool ok = false;
    nlohmann::json doc;  // when ok
    std::string reason;  // when not ok
    // Object members repeated in one object; the first copy is kept, later copies dropped. Each is
    // the dotted path to the repeated key ("ints.Coins"). Only the first few are listed.
    std::vector<std::string> duplicates;
};

// Parses JSON text, refusing anything with more than maxDepth containers nested in one another (1:
// one object of plain values). Parsing stops at the first level too deep, so a hostile file costs
// no more memory than its size. Never throws.
ParseResult ParseJson(std::string_view text, int maxDepth);

// Renames a bad file to <name>.corrupt-<UTC time> (with -1, -2, ... when taken) and logs exactly one
// warning naming the file, the reason and where it went: "<what> file <path> is unreadable
// (<reason>); moved it aside to <aside> and starting with defaults". Returns the new name, "" when
// it could not be moved (the warning then says so). `what` starts the sentence ("Preferences").
std::string SetAside(const std::string& path, const std::string& reason, std::string_view what);

// Copies a file that loaded only in part to <name>.corrupt-<time>, leaving the original in place,
// so whatever the game dropped from it can still be recovered by hand. Returns the copy's name or
// "" when it could not be made. Logs nothing; the caller's warning names the copy.
std::string CopyAside(const std::string& path);

// For a file that parsed with repeated keys: copies the original aside and logs one warning,
// "<what> file <path> repeats "a.b", "c"; kept the first copy of each and saved the original as <copy>".
void ReportRepeats(const std::string& path, const std::vector<std::string>& repeats, std::string_view what);

struct JsonFile {
    Status status = Status::Missing;
    nlohmann::json doc;  // when Ok
};

// The usual way to read a JSON file of the data folder: ReadSmall, ParseJson, then SetAside (Bad,
// with its one warning) or ReportRepeats as needed. The caller checks the document's shape and
// types, and calls SetAside itself when they are wrong.
JsonFile LoadJson(const std::string& path, size_t maxBytes, int maxDepth, std::string_view what);

// The name SetAside/CopyAside would use now; "" when no free name was found.
std::string AsideName(const std::string& path);

struct WriteResult {
    bool ok = true;
    const char* step = "";  // what failed ("writing the temporary file")
    int error = 0;          // errno of the failure
    // "<step> failed (<strerror>)", empty when ok.
    std::string Describe() const;
};

// Replaces path with text: temporary file <path>.tmp in the same folder (created if missing),
// written, fsynced, renamed over the old one, folder fsynced, so both the contents and the new name
// survive a power cut. On failure the temporary file is removed and the old file is untouched.
WriteResult WriteAtomically(const std::string& path, std::string_view text);

// Makes an exceeded file-size limit (SIGXFSZ) a write error (EFBIG) rather than the death of the
// process. Called once at start; safe to call again.
void IgnoreFileSizeSignal();

// Says a failing save once, not once per attempt, and says when saving works again:
//   Error:   "<what> could not be saved to <path>: <why>; the previous file is intact"
//   Info:    "<what> saving to <path> works again"
// One per file the game writes.
class SaveReporter {
public:
    explicit SaveReporter(std::string what) : what_(std::move(what)) {}
    void Failed(const std::string& path, const std::string& why);
    void Succeeded(const std::string& path);
    bool failing() const { return failing_; }

private:
    std::string what_;
    bool failing_ = false;
};

}  // namespace zest::datafile
