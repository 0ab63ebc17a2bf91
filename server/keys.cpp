/*
 * Draws random bytes from the kernel and writes bytes as lowercase hex, for random identifiers and
 * keyed picture names. Both go through one helper that puts the high four bits first, so the byte
 * 0x3f becomes "3f".
 */
#include "server/keys.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace zest::scores {

namespace {
std::string Hex(const unsigned char* p, std::size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}
}  // namespace

std::string RandomBytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // from what it already has.
    while (got < count) {
        ssize_t n = getrandom(out.data() + got, count - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random source");
        }
        got += static_cast<std::size_t>(n);
    }
    return out;
}

std::string RandomHex(std::size_t count) {
    std::string bytes = RandomBytes(count);
    return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string PublicPictureName(std::string_view key, std::string_view id) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(id.data()),
              id.size(), mac, &len)) {
        throw std::runtime_error("HMAC failed");
    }
    // SHA-256 gives 32 bytes; the first 16 make the 32 digits.
    return Hex(mac, 16);
}

}  // namespace zest::scores
