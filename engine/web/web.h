#pragma once
// Web requests as the game makes them: form posts (urlencoded, or multipart when a file part is
// added), GET downloads of text or pictures, and file:// reads of a picked picture. A request
// starts at once and is moved along by Web::Pump, which the frame loop calls once per frame and
// which never waits (curl's multi interface; names resolve on curl's own thread).
//
// A request that fails (refused, timed out, stalled, too large, bad URL) ends with isDone() and
// isError() true and an empty text(): the game reads it as an empty reply. No HTTP status is
// examined: the body of a 404 or a 500 is the reply like any other.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/sprite.h"

struct SDL_Surface;

namespace zest {

// Named fields and file parts, in the order they were added.
class WebForm {
public:
    struct Part {
        std::string name;
        std::string value;  // text fields: UTF-8; integers as their decimal text
        bool isFile = false;
        std::vector<unsigned char> bytes;  // file parts
        std::string fileName;
        std::string mimeType;
    };
    void AddField(const std::string& name, std::string value);
    void AddField(const std::string& name, int value);
    void AddBinaryData(const std::string& fieldName, std::vector<unsigned char> bytes,
                       const std::string& fileName = "file.dat",
                       const std::string& mimeType = "application/octet-stream");

    const std::vector<Part>& parts() const { return parts_; }
    bool multipart() const;
    // The text fields as an application/x-www-form-urlencoded body, in order.
    std::string UrlEncoded() const;

private:
    std::vector<Part> parts_;
};

enum class WebKind {
    Text,     // the body is kept as text, up to the text cap
    Picture,  // the body is a JPEG picture, up to the picture cap; decoded when it completes
};

class WebRequest {
public:
    bool isDone() const { return done_; }
    bool isError() const { return error_.size() > 0; }
    // The body as text (empty on failure).
    const std::string& text() const { return text_; }
    // The body's bytes (empty on failure).
    const std::vector<unsigned char>& data() const { return data_; }
    // Why the request failed ("" while it has not, or when it succeeded).
    const std::string& error() const { return error_; }
    const std::string& url() const { return url_; }
    WebKind kind() const { return kind_; }
    // A picture request's decoded picture once done: nullptr when it failed or the body was not
    // an acceptable JPEG (DecodeJpegPicture).
    SpriteRef texture() const { return texture_; }

    // Engine side (Web fills requests in; game code only reads them).
    struct Access;

private:
    friend struct Access;
    std::string url_;
    WebKind kind_ = WebKind::Text;
    bool done_ = false;
    std::string text_;
    std::vector<unsigned char> data_;
    std::string error_;
    SpriteRef texture_;
};
using WebRequestRef = std::shared_ptr<WebRequest>;

struct Web {
    // Limits, read when a request starts. The time-outs are longer than the game's own 10 s of
    // polling, so the game's "poll, then keep waiting" sees the engine end the request itself.
    struct Settings {
        long connectTimeoutSeconds = 20;  // no connection by then: failed
        long stallSeconds = 20;           // slower than stallBytesPerSecond for this long: failed
        long stallBytesPerSecond = 1;
        // A page of 100 lines is about 10 KiB; anything far beyond that is not a reply of ours.
        size_t textCapBytes = 256 * 1024;
        // A full leaderboard refresh holds up to 121 pictures: 121 × 128 KiB compressed (about
        // 15.5 MiB) plus 121 × 256 × 256 RGBA decoded (about 31 MiB) stays under 48 MiB.
        size_t pictureCapBytes = 128 * 1024;
        long maxPicturePixels = 256 * 256;  // width × height read from the JPEG header
        int pictureDecodesPerFrame = 8;     // more pictures that arrive together wait a frame
        long maxConnectionsPerHost = 6;
        long maxConnections = 24;
    };
    static Settings& settings();

    // POST of a form: urlencoded, or multipart/form-data with a boundary when it has a file part.
    static WebRequestRef Post(const std::string& url, const WebForm& form);
    // GET over http(s). A picture may also be read from "file://" followed by a plain absolute
    // path (the picker's crop; the path is escaped here). Nothing else is spoken.
    static WebRequestRef Get(const std::string& url, WebKind kind = WebKind::Text);

    // Moves every request along without waiting and completes those that ended. Call once per
    // frame (WebDispatch does it for a scene).
    static void Pump();
    // Requests started and not yet completed.
    static size_t inFlight();
    // Fails every request in flight ("cancelled") and drops the transfers (tests, shutdown).
    static void CancelAll();
    // Whether the HTTP client (libcurl) has been set up: by the first request that goes out over
    // the network, never before (one refused at once, for its address, needs none).
    static bool clientStarted();
};

// Decodes a JPEG into a sprite named `name`. nullptr when the bytes are not a JPEG, the header
// declares more than Web::settings().maxPicturePixels (refused before any pixel is decoded), or
// the decoder fails.
SpriteRef DecodeJpegPicture(const std::vector<unsigned char>& bytes, const std::string& name);
// The JPEG header's picture size (from the first start-of-frame marker); false when the bytes
// hold no readable header.
bool ReadJpegSize(const std::vector<unsigned char>& bytes, int& width, int& height);
// Encodes a surface as JPEG at the given quality (1–100); empty on failure.
std::vector<unsigned char> EncodeJpeg(SDL_Surface* surface, int quality);

}  // namespace zest
