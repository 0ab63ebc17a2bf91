#pragma once
// Synthesized samples kept in files: made at build time and shipped beside the game's art, and
// kept in the data folder, so a launch reads the music back in a millisecond instead of making
// it again. One file per clip, tagged with a key that names
// everything the samples depend on (the clip, its recipe revision, the game version, the rate);
// a file that is missing, torn, from another key or otherwise wrong in any way is simply not
// used, and the clip is synthesized and written again. Something that is not a regular file at
// all (a folder, a pipe) or is far too large is set aside with one warning first.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/sample_block.h"
#include "engine/prefs/cache_file.h"

namespace zest::clip_cache {

// dataDir/cache/audio/<name>.clip ("" when there is no data folder).
std::string PathFor(const std::string& dataDir, const std::string& name);
// dir/<name>.clip ("" when there is no folder): the shipped clips sit in one folder.
std::string FileIn(const std::string& dir, const std::string& name);

// What a read does with something that is no file at all in a clip's place: the data folder's
// own cache moves it out of the way; the shipped clips are not ours to move.
using OnBadFile = cache_file::OnBadFile;

// The samples stored under `key` at `sampleRate`, read in place from the file mapped read-only,
// or nullptr when the file is not a good copy of exactly that. Once checked, the file's pages are
// let go of (SampleBlock::DropResident) until the samples are read again. Any thread; it logs only
// when it sets a bad file aside.
std::shared_ptr<const SampleBlock> Map(const std::string& path, const std::string& key, int sampleRate,
                                       OnBadFile onBad = OnBadFile::SetAside);

// The same samples copied out, or false (out untouched).
bool Read(const std::string& path, const std::string& key, int sampleRate, std::vector<int16_t>& out,
          OnBadFile onBad = OnBadFile::SetAside);

// Writes a temporary file beside `path` and renames it over, so a reader sees the old file or
// the whole new one. Creates the folders. False (nothing left behind) on any failure.
bool Write(const std::string& path, const std::string& key, int sampleRate, std::span<const int16_t> samples);

}  // namespace zest::clip_cache
