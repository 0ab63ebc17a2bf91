#pragma once
// A file read in place: see MappedFile. Made by datafile::MapSmall (data_file.h).
#include <cstddef>
#include <string>

namespace zest::datafile {

struct MapResult;

// A regular file mapped read-only and private, for files read in place rather than copied (the
// sound clips): the pages are the kernel's page cache, shared with every other reader of the file,
// and only those touched count against this process. Any thread.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return static_cast<const unsigned char*>(base_); }
    size_t size() const { return size_; }
    // Takes the pages out of this process's resident set; the page cache keeps them, and the next
    // read maps them back in. The bytes read stay the same as long as the file is replaced only by
    // renaming a new one over it (a file renamed over lives on, unchanged, for as long as it is
    // mapped). One written in place would show through, and one cut short in place would fault
    // (SIGBUS) on a read past its new end: every writer of such files writes a temporary file and
    // renames it.
    void DropResident() const;

private:
    friend MapResult MapSmall(const std::string& path, size_t maxBytes);
    void* base_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zest::datafile
