/*
 * Reads, maps, parses and replaces small files, turning each failure into a status or a reason in
 * words. ReadSmall and MapSmall share OpenToRead, which settles what kind of file it is and its
 * size before any content is touched. LoadJson chains ReadSmall and ParseJson, then moves a bad
 * file away through SetAside, or keeps it and reports its repeated keys through ReportRepeats.
 * WriteAtomically goes the other way, and its order of write, sync, close, rename and folder sync
 * is what makes the result durable. Apart from the log and the files themselves, state lives in
 * the objects the caller holds.
 */
#include "engine/prefs/data_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "engine/core/log.h"

namespace zest::datafile {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string ErrnoText(int err) { return std::strerror(err); }

// Uses the largest unit that divides the size exactly, so the text is never rounded: 1048576 gives
// "1 MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
std::string Bytes(size_t n) {
    if (n >= (size_t(1) << 20) && n % (size_t(1) << 20) == 0) return std::to_string(n >> 20) + " MiB";
    if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " bytes";
}

std::string TooLarge(size_t maxBytes) { return "it is larger than " + Bytes(maxBytes); }

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    // May be called again: the descriptor is forgotten even when close fails, so a later call or
    // the destructor does nothing and returns 0. Callers that care about a late write error check
    // the result.
    int Close() {
        int rc = 0;
        if (fd >= 0) rc = ::close(fd);
        fd = -1;
        return rc;
    }
};

// Leans towards "taken". lstat does not follow links, so a dangling symlink counts as existing,
// and so does a name that cannot be examined for a reason other than ENOENT. AsideName therefore
// never picks a name it could not check.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Carries on after a short write from where it stopped. On failure errno is still that of the
// write, which WriteAtomically puts in its result.
bool WriteAll(int fd, std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

}  // namespace

namespace {

// Opens a file to be read whole: Missing, or Bad with the reason, unless it is a regular file of
// at most maxBytes (then Ok, with its size).
Status OpenToRead(const std::string& path, size_t maxBytes, Fd& f, size_t& size, std::string& reason) {
    // O_NONBLOCK lets the open of a named pipe return without waiting for a writer, and O_NOCTTY
    // keeps a terminal from becoming the controlling one. The checks that follow use fstat on the
    // open descriptor, so they describe the file that will be read even if the path is replaced
    // meanwhile.
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (f.fd < 0) {
        // ENOTDIR: the folder itself is not a folder; whoever opened the folder reports that.
        if (errno == ENOENT || errno == ENOTDIR) return Status::Missing;
        reason = ErrnoText(errno);
        return Status::Bad;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) {
        reason = ErrnoText(errno);
        return Status::Bad;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = "it is a folder";
        return Status::Bad;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "it is not a regular file";
        return Status::Bad;
    }
    // The sign is tested first because a negative size would turn into a huge one in the cast. A
    // file of exactly maxBytes is accepted.
    if (st.st_size < 0 || uintmax_t(st.st_size) > maxBytes) {
        reason = TooLarge(maxBytes);
        return Status::Bad;
    }
    size = size_t(st.st_size);
    return Status::Ok;
}

}  // namespace

ReadResult ReadSmall(const std::string& path, size_t maxBytes) {
    ReadResult r;
    Fd f(-1);
    size_t size = 0;
    r.status = OpenToRead(path, maxBytes, f, size, r.reason);
    if (r.status != Status::Ok) return r;
    // Bad until the end of the file is reached, so the early returns in the loop need to fill in
    // just the reason.
    r.status = Status::Bad;
    std::string text;
    // The size is a hint for the allocation; the loop reads until end of file, so a file that
    // shrank or grew within the limit is taken as it is found.
    text.reserve(size);
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(f.fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            r.reason = ErrnoText(errno);
            return r;
        }
        if (got == 0) break;
        // The limit is tested after each piece, so text can overshoot maxBytes by at most one
        // buffer, 64 KiB, before the read is given up.
        text.append(buf, size_t(got));
        // The file may grow while we read it.
        if (text.size() > maxBytes) {
            r.reason = TooLarge(maxBytes);
            return r;
        }
    }
    r.status = Status::Ok;
    r.text = std::move(text);
    return r;
}

MappedFile::~MappedFile() {
    if (base_) ::munmap(base_, size_);
}

// The source is left with a null base, so its destructor unmaps nothing and the mapping keeps a
// single owner.
MappedFile::MappedFile(MappedFile&& o) noexcept : base_(o.base_), size_(o.size_) {
    o.base_ = nullptr;
    o.size_ = 0;
}

// Releases the mapping held so far before taking the other one. Without the self test, assigning
// an object to itself would unmap the memory it goes on pointing to.
MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
    if (this != &o) {
        if (base_) ::munmap(base_, size_);
        base_ = o.base_;
        size_ = o.size_;
        o.base_ = nullptr;
        o.size_ = 0;
    }
    return *this;
}

// The mapping stays valid: the next access to a dropped page brings it in from the file again, so
// pointers into it need no refresh.
void MappedFile::DropResident() const {
    // Private pages never written are the file's own pages: dropping them loses nothing.
    if (base_) ::madvise(base_, size_, MADV_DONTNEED);
}

MapResult MapSmall(const std::string& path, size_t maxBytes) {
    MapResult r;
    Fd f(-1);
    size_t size = 0;
    r.status = OpenToRead(path, maxBytes, f, size, r.reason);
    // mmap refuses a length of zero, so an empty file returns Ok with a null base and size 0.
    if (r.status != Status::Ok || size == 0) return r;  // nothing to map in an empty file
    // The mapping outlives the descriptor, which f closes on return.
    void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, f.fd, 0);
    if (base == MAP_FAILED) {
        r.status = Status::Bad;
        r.reason = ErrnoText(errno);
        return r;
    }
    r.file.base_ = base;
    r.file.size_ = size;
    return r;
}

namespace {

// Builds the document itself rather than through the library's callback parser, so a repeated key
// can drop its whole value (however nested) and an over-deep file stops the parse at once.
class Builder : public nlohmann::json_sax<json> {
public:
    explicit Builder(int maxDepth) : maxDepth_(maxDepth) {}

    // A plain value, whatever its type, goes through Value, and both kinds of container go through
    // Open and Close, so the skipping rules live in those three methods.
    bool null() override { return Value(nullptr); }
    bool boolean(bool v) override { return Value(v); }
    bool number_integer(number_integer_t v) override { return Value(v); }
    bool number_unsigned(number_unsigned_t v) override { return Value(v); }
    bool number_float(number_float_t v, const string_t&) override { return Value(v); }
    bool string(string_t& v) override { return Value(std::move(v)); }
    bool binary(binary_t& v) override { return Value(json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return Open(json::object()); }
    bool start_array(std::size_t) override { return Open(json::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& k) override {
        // Inside a dropped value keys are neither recorded nor checked for repeats.
        if (skip_ > 0) return true;
        Frame& f = frames_.back();
        if (f.keys.insert(k).second) {
            f.key = k;
            return true;
        }
        if (duplicates.size() < kListed) {
            // Joins the keys of the enclosing objects. Array frames have an empty key and add
            // nothing, so {"a":[{"b":1,"b":2}]} lists "a.b".
            std::string where;
            for (const Frame& outer : frames_)
                if (&outer != &f && !outer.key.empty()) where += outer.key + ".";
            duplicates.push_back(where + k);
        }
        // Set even when the list is full: repeats past the eighth are dropped too, just not named.
        dropNext_ = true;  // the first copy stays
        return true;
    }
    // Returning false ends the parse. The library's own message is replaced by the byte position.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        reason = "malformed JSON at byte " + std::to_string(position);
        return false;
    }

    json root;
    std::string reason;
    std::vector<std::string> duplicates;

private:
    static constexpr size_t kListed = 8;
    struct Frame {
        // Points into the tree under root. It stays valid because a parent container gains no new
        // element while one of its children is open.
        json* node;
        std::set<std::string> keys;
        std::string key;  // the member being read (objects)
    };

    // Puts a value where the parse now stands: as the root when no container is open, at the end
    // of an array, or under the current key of an object. The returned address is the value's
    // place in the tree, which Open keeps as the new frame's node.
    json* Place(json&& v) {
        if (frames_.empty()) {
            root = std::move(v);
            return &root;
        }
        json& into = *frames_.back().node;
        if (into.is_array()) {
            into.push_back(std::move(v));
            return &into.back();
        }
        json& slot = into[frames_.back().key];
        slot = std::move(v);
        return &slot;
    }
    // Inside a dropped container the value is ignored; directly after a repeated key it is ignored
    // and uses up dropNext_.
    bool Value(json&& v) {
        if (skip_ > 0) return true;
        if (dropNext_) {
            dropNext_ = false;
            return true;
        }
        Place(std::move(v));
        return true;
    }
    bool Open(json&& empty) {
        // Dropped containers count towards the depth as well, so a repeated key cannot hide deep
        // nesting. With maxDepth 1 the outermost object passes (0 open) and a container inside it
        // is refused (1 open).
        if (int(frames_.size()) + skip_ >= maxDepth_) {
            reason = "nested deeper than " + std::to_string(maxDepth_) + " levels";
            return false;  // stop here: the deep part is never built
        }
        if (skip_ > 0 || dropNext_) {
            dropNext_ = false;
            // skip_ counts the open containers of a dropped value. For {"a":1,"a":{"b":[2]}} the
            // second "a" sets dropNext_, the brace makes skip_ 1, the bracket 2, and the two ends
            // bring it back to 0, leaving a = 1.
            ++skip_;
            return true;
        }
        // Place runs before the push, while the last frame is still the parent.
        frames_.push_back({Place(std::move(empty)), {}, {}});
        return true;
    }
    // Serves objects and arrays alike. While skip_ is above zero the end belongs to a dropped
    // container, which has no frame to pop.
    bool Close() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        frames_.pop_back();
        if (!frames_.empty()) frames_.back().key.clear();
        return true;
    }

    int maxDepth_;
    int skip_ = 0;
    bool dropNext_ = false;
    std::vector<Frame> frames_;
};

}  // namespace

ParseResult ParseJson(std::string_view text, int maxDepth) {
    ParseResult r;
    Builder b(maxDepth);
    bool done = false;
    // An exception raised during the parse, such as a failed allocation, becomes an ordinary
    // failure with a reason.
    try {
        done = json::sax_parse(text.begin(), text.end(), &b);
    } catch (const std::exception& e) {
        b.reason = std::string("malformed JSON (") + e.what() + ")";
        done = false;
    }
    if (!done) {
        r.reason = b.reason.empty() ? "malformed JSON" : b.reason;
        return r;
    }
    r.ok = true;
    // The builder's frames point into root, so it is moved out only after the parse has finished.
    r.doc = std::move(b.root);
    r.duplicates = std::move(b.duplicates);
    return r;
}

// Tries the plain stamped name first, then -1 up to -9999, and gives up with an empty string. The
// suffix matters when several files are put aside from one path within the same second.
std::string AsideName(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    const std::string base = path + ".corrupt-" + stamp;
    std::string name = base;
    for (int n = 1; Exists(name); ++n) {
        if (n > 9999) return {};
        name = base + "-" + std::to_string(n);
    }
    return name;
}

std::string SetAside(const std::string& path, const std::string& reason, std::string_view what) {
    const std::string aside = AsideName(path);
    // rename moves the entry itself, so it works for a folder or a pipe as well as for a file
    // whose contents cannot be read.
    if (!aside.empty() && ::rename(path.c_str(), aside.c_str()) == 0) {
        Log::Warning(Format("{0} file {1} is unreadable ({2}); moved it aside to {3} and starting with defaults",
                            {std::string(what), path, reason, aside}));
        return aside;
    }
    // errno still belongs to the rename here; with no free name no rename was tried, so a fixed
    // text stands in.
    const std::string err = aside.empty() ? "no free name" : ErrnoText(errno);
    Log::Warning(Format("{0} file {1} is unreadable ({2}) and could not be moved aside ({3}); starting with defaults",
                        {std::string(what), path, reason, err}));
    return {};
}

std::string CopyAside(const std::string& path) {
    // Reads at most 64 MiB; a larger or unreadable original gives no copy.
    const ReadResult original = ReadSmall(path, size_t(64) << 20);
    if (original.status != Status::Ok) return {};
    const std::string aside = AsideName(path);
    if (aside.empty()) return {};
    // O_EXCL makes the open fail if the name was taken after AsideName looked, rather than
    // overwrite that file.
    Fd f(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (f.fd < 0) return {};
    // The steps stop at the first failure, and the partial copy is then removed. The sync comes
    // before the name is returned, so a caller is told of a copy whose contents have been flushed.
    if (!WriteAll(f.fd, original.text) || ::fsync(f.fd) != 0 || f.Close() != 0) {
        ::unlink(aside.c_str());
        return {};
    }
    return aside;
}

void ReportRepeats(const std::string& path, const std::vector<std::string>& repeats, std::string_view what) {
    // Each key is dumped as a JSON string, so quotes and line breaks in it are escaped and the
    // warning stays on one line; invalid UTF-8 is replaced instead of throwing.
    std::string list;
    for (const std::string& r : repeats)
        list += (list.empty() ? "" : ", ") + json(r).dump(-1, ' ', false, json::error_handler_t::replace);
    const std::string copy = CopyAside(path);
    Log::Warning(Format(
        "{0} file {1} repeats {2}; kept the first copy of each and {3}",
        {std::string(what), path, list,
         copy.empty() ? std::string("could not save a copy of the original") : "saved the original as " + copy}));
}

JsonFile LoadJson(const std::string& path, size_t maxBytes, int maxDepth, std::string_view what) {
    JsonFile out;
    const ReadResult file = ReadSmall(path, maxBytes);
    // Nothing there is the normal first start, so it is not logged. An empty file is different: it
    // reads as Ok, fails to parse and is set aside.
    if (file.status == Status::Missing) return out;
    // Holds for both failure paths below; it becomes Ok only once the document has parsed.
    out.status = Status::Bad;
    if (file.status == Status::Bad) {
        SetAside(path, file.reason, what);
        return out;
    }
    ParseResult parsed = ParseJson(file.text, maxDepth);
    if (!parsed.ok) {
        SetAside(path, parsed.reason, what);
        return out;
    }
    // Repeated keys do not make the file Bad: the document with the first copies is still
    // returned.
    if (!parsed.duplicates.empty()) ReportRepeats(path, parsed.duplicates, what);
    out.status = Status::Ok;
    out.doc = std::move(parsed.doc);
    return out;
}

std::string WriteResult::Describe() const {
    if (ok) return {};
    return std::string(step) + " failed (" + ErrnoText(error) + ")";
}

WriteResult WriteAtomically(const std::string& path, std::string_view text) {
    const fs::path p(path);
    // A bare file name has no parent, and the folder sync at the end needs something to open,
    // hence ".".
    const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    std::error_code ec;
    fs::create_directories(dir, ec);  // the folder may have been removed while we ran; a failure shows below
    // The name is the same on each run, so a leftover from an interrupted save is found and
    // replaced instead of piling up.
    const std::string tmp = path + ".tmp";
    auto fail = [](const char* step, int err) { return WriteResult{false, step, err}; };
    // A leftover from a crash (file or symlink) goes first, so the exclusive create never writes
    // through a link into some other file.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
        return fail("removing the old temporary file", errno);
    }
    // A folder in the temporary file's place is let through above (EISDIR) and makes this
    // exclusive create fail, so it is reported from here.
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (f.fd < 0) return fail("creating the temporary file", errno);
    // errno is saved first, because the close and the unlink may overwrite it before the result is
    // built.
    auto abandon = [&](const char* step) {
        const int err = errno;
        f.Close();
        ::unlink(tmp.c_str());
        return fail(step, err);
    };
    if (!WriteAll(f.fd, text)) return abandon("writing the temporary file");
    // Must come before the rename; otherwise a power cut could leave the new name on a file whose
    // contents never reached the disk.
    if (::fsync(f.fd) != 0) return abandon("syncing the temporary file");
    // A close can still report a write error, so it is checked before the old file is replaced.
    if (f.Close() != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail("closing the temporary file", err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail("replacing the file", err);
    }
    // Without this the rename itself may not survive a power cut.
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd < 0) return fail("opening the folder", errno);
    if (::fsync(d.fd) != 0) return fail("syncing the folder", errno);
    return {};
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

// Logs just the first failure of a run; later ones stay silent, even with another reason, until
// Succeeded clears the flag. Three failures and then two successes give one error and one info
// line.
void SaveReporter::Failed(const std::string& path, const std::string& why) {
    if (failing_) return;
    failing_ = true;
    Log::Error(Format("{0} could not be saved to {1}: {2}; the previous file is intact", {what_, path, why}));
}

// Meant to be called after each good save: it logs nothing unless a failure was reported before.
void SaveReporter::Succeeded(const std::string& path) {
    if (!failing_) return;
    failing_ = false;
    Log::Info(Format("{0} saving to {1} works again", {what_, path}));
}

}  // namespace zest::datafile
