#pragma once
// A clip's 16-bit mono samples, which never change once made: either a vector of our own (clips
// made in code or synthesized) or the samples of a clip file, read in place from a read-only
// mapping of it. Shared (std::shared_ptr<const SampleBlock>) by the clip and by every mixer
// channel playing it, so the samples outlive whichever lets go last.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/prefs/mapped_file.h"

namespace zest {

class SampleBlock {
public:
    SampleBlock() = default;
    explicit SampleBlock(std::vector<int16_t> samples) : own_(std::move(samples)), view_(own_) {}
    // `count` samples starting `offset` bytes into the mapped file (an even offset, inside it).
    SampleBlock(datafile::MappedFile file, size_t offset, size_t count)
        : file_(std::move(file)), view_(reinterpret_cast<const int16_t*>(file_.data() + offset), count) {}
    SampleBlock(const SampleBlock&) = delete;
    SampleBlock& operator=(const SampleBlock&) = delete;

    const int16_t* data() const { return view_.data(); }
    size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }
    std::span<const int16_t> view() const { return view_; }
    // Read in place from a file (not held on the heap).
    bool mapped() const { return file_.size() > 0; }
    // Mapped samples leave this process's resident memory until they are next read (from the
    // page cache, the same samples). Nothing happens to samples of our own.
    void DropResident() const { file_.DropResident(); }

private:
    std::vector<int16_t> own_;
    datafile::MappedFile file_;
    std::span<const int16_t> view_;
};

}  // namespace zest
