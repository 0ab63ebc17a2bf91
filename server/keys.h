#pragma once
// The service's secret for public picture names, and the names made with it.
#include <string>
#include <string_view>

namespace zest::scores {

// `count` bytes from the operating system's random source; throws when it fails.
std::string RandomBytes(std::size_t count);

// `count` random bytes as lowercase hex (for demo identifiers).
std::string RandomHex(std::size_t count);

// The name a reader sees for the picture of `id`: HMAC-SHA256 under `key`, first 32 hex digits.
// Without the key it tells nothing about the identifier, so reading a page hands out no way to
// write someone else's entry.
std::string PublicPictureName(std::string_view key, std::string_view id);

}  // namespace zest::scores
