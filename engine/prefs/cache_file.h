#pragma once
// Files that keep something the game can always make again (sounds synthesized, pictures
// rasterized), so that a later launch reads it back instead. Each is tagged with a key naming
// everything its contents depend on; a file that is missing, torn, of another layout or key, or
// otherwise wrong in any way is simply not used. Something that is not a regular file at all (a
// folder, a pipe) or is far too large is set aside with one warning first, when asked.
//
// Layout: an 8-byte magic (read in native order, so a file of the other byte order fails it;
// its last character counts the layouts of that kind of file), the key's length and the key,
// the caller's fields (32-bit each), zero bytes up to the next multiple of 64, the payload, and
// a hash of every byte before the hash. The payload starts 64-byte aligned in the file, so it can
// be read in place from a mapping (which starts on a page).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prefs/mapped_file.h"

namespace zest::cache_file {

// What a read does with something that is no file at all in the file's place: the data folder's
// own cache moves it out of the way; files shipped with the game are not ours to move.
enum class OnBadFile { SetAside, Leave };

struct Found {
    datafile::MappedFile file;  // the whole file, mapped read-only
    size_t offset = 0;          // where the payload starts
    size_t size = 0;            // the payload's bytes
    std::vector<uint32_t> fields;
    const unsigned char* payload() const { return file.data() + offset; }
};

// The file at `path` when it is whole and holds `key` with `fieldCount` fields and at most
// `maxPayload` payload bytes; the caller checks the fields. Any thread; it logs only when it sets
// a bad file aside (`what` names it in the warning).
std::optional<Found> Map(const std::string& path, std::string_view magic, const std::string& key, size_t fieldCount,
                         size_t maxPayload, OnBadFile onBad, std::string_view what);

// Writes a temporary file beside `path` and renames it over, so a reader sees the old file or the
// whole new one. Creates the folders. No sync: a file torn by a crash fails its hash and is made
// again. False (nothing left behind) on any failure.
bool Write(const std::string& path, std::string_view magic, const std::string& key, std::span<const uint32_t> fields,
           std::span<const unsigned char> payload);

// The longest key Map and Write take.
constexpr size_t kMaxKey = 1024;

// FNV-1a over 8-byte words, then the bytes left: a few megabytes are checked in well under a
// millisecond. Each step is a bijection of the running value, so any one word changed anywhere
// changes the result.
uint64_t Hash(const unsigned char* p, size_t n);

}  // namespace zest::cache_file
