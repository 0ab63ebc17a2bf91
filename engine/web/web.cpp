#include "engine/web/web.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "engine/core/application.h"
#include "engine/core/log.h"

namespace zest {

// ------------------------------------------------------------------ forms

void WebForm::AddField(const std::string& name, std::string value) {
    Part p;
    p.name = name;
    p.value = std::move(value);
    parts_.push_back(std::move(p));
}

void WebForm::AddField(const std::string& name, int value) { AddField(name, std::to_string(value)); }

void WebForm::AddBinaryData(const std::string& fieldName, std::vector<unsigned char> bytes, const std::string& fileName,
                            const std::string& mimeType) {
    Part p;
    p.name = fieldName;
    p.isFile = true;
    p.bytes = std::move(bytes);
    p.fileName = fileName;
    p.mimeType = mimeType;
    parts_.push_back(std::move(p));
}

bool WebForm::multipart() const {
    return std::any_of(parts_.begin(), parts_.end(), [](const Part& p) { return p.isFile; });
}

namespace {
// RFC 3986 unreserved characters stay (and '/' in a path); everything else is %XX (a space
// too, which browsers send as '+' in forms: both decode to a space, and %20 every server reads
// the same way).
void Escape(std::string& out, std::string_view s, bool keepSlash = false) {
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : s) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}
}  // namespace

std::string WebForm::UrlEncoded() const {
    std::string out;
    for (const Part& p : parts_) {
        if (p.isFile) continue;
        if (!out.empty()) out += '&';
        Escape(out, p.name);
        out += '=';
        Escape(out, p.value);
    }
    return out;
}

// ------------------------------------------------------------------ requests

struct WebRequest::Access {
    static WebRequestRef Make(const std::string& url, WebKind kind) {
        auto r = std::make_shared<WebRequest>();
        r->url_ = url;
        r->kind_ = kind;
        return r;
    }
    static void Succeed(WebRequest& r, std::vector<unsigned char> body) {
        if (r.kind_ == WebKind::Text) r.text_.assign(body.begin(), body.end());
        r.data_ = std::move(body);
        if (r.kind_ == WebKind::Picture) r.texture_ = DecodeJpegPicture(r.data_, r.url_);
        r.done_ = true;
    }
    static void KeepUrl(WebRequest& r, const std::string& url) { r.url_ = url; }
    static void Fail(WebRequest& r, std::string why) {
        r.text_.clear();
        r.data_.clear();
        r.texture_.reset();
        r.error_ = why.empty() ? "failed" : std::move(why);
        r.done_ = true;
    }
};

namespace {

struct Transfer {
    WebRequestRef request;
    CURL* easy = nullptr;
    curl_mime* mime = nullptr;
    curl_slist* headers = nullptr;
    std::string postBody;
    std::vector<unsigned char> body;
    size_t cap = 0;
    bool overCap = false;
    char errorText[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (mime) curl_mime_free(mime);
        if (headers) curl_slist_free_all(headers);
    }
};

// The byte count is checked here as well as by CURLOPT_MAXFILESIZE: a chunked reply declares no
// size, and older libcurl lets it run past the limit.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->body.size() + n > t->cap) {
        t->overCap = true;
        return 0;  // curl stops the transfer with a write error
    }
    t->body.insert(t->body.end(), reinterpret_cast<unsigned char*>(data), reinterpret_cast<unsigned char*>(data) + n);
    return n;
}

// Local files are read only as pictures named by a file:// URL (the picker's crop); every other
// request speaks http(s) alone, so no URL built from a reply can reach a file.
bool LocalPicture(const std::string& url, WebKind kind, const WebForm* form) {
    return kind == WebKind::Picture && !form && url.rfind("file://", 0) == 0;
}

class Engine {
public:
    Engine() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (!info || !(info->features & CURL_VERSION_ASYNCHDNS))
            Log::Warning("libcurl resolves names on the calling thread: a slow name lookup will hold up a frame");
    }
    ~Engine() {
        for (auto& [t, transfer] : transfers_) curl_multi_remove_handle(multi_, transfer->easy);
        transfers_.clear();
        finished_.clear();
        if (multi_) curl_multi_cleanup(multi_);
        curl_global_cleanup();
    }

    WebRequestRef Start(const std::string& url, WebKind kind, const WebForm* form) {
        WebRequestRef request = WebRequest::Access::Make(url, kind);
        const Web::Settings& s = Web::settings();
        auto t = std::make_unique<Transfer>();
        t->request = request;
        t->cap = kind == WebKind::Picture ? s.pictureCapBytes : s.textCapBytes;
        const bool localPicture = LocalPicture(url, kind, form);
        t->easy = curl_easy_init();
        if (!multi_ || !t->easy) {
            WebRequest::Access::Fail(*request, "the web client could not start");
            return request;
        }
        CURL* e = t->easy;
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, localPicture ? "file" : "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, s.connectTimeoutSeconds);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, s.stallBytesPerSecond);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, s.stallSeconds);
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t->cap));
        std::string agent = "Zestorama/" + Application::version();
        curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
        if (form) {
            // No "Expect: 100-continue" pause before an upload's body.
            t->headers = curl_slist_append(nullptr, "Expect:");
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
            if (form->multipart()) {
                t->mime = curl_mime_init(e);
                for (const WebForm::Part& p : form->parts()) {
                    curl_mimepart* part = curl_mime_addpart(t->mime);
                    curl_mime_name(part, p.name.c_str());
                    if (p.isFile) {
                        curl_mime_data(part, reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
                        curl_mime_filename(part, p.fileName.c_str());
                        curl_mime_type(part, p.mimeType.c_str());
                    } else {
                        curl_mime_data(part, p.value.data(), p.value.size());
                    }
                }
                curl_easy_setopt(e, CURLOPT_MIMEPOST, t->mime);
            } else {
                t->postBody = form->UrlEncoded();
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->postBody.size()));
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->postBody.c_str());
            }
        }
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, s.maxConnectionsPerHost);
        curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, s.maxConnections);
        if (CURLMcode mc = curl_multi_add_handle(multi_, e); mc != CURLM_OK) {
            WebRequest::Access::Fail(*request, curl_multi_strerror(mc));
            return request;
        }
        Transfer* key = t.get();
        transfers_.emplace(key, std::move(t));
        return request;
    }

    void Pump() {
        if (!multi_) return;
        if (!transfers_.empty()) {
            int running = 0;
            curl_multi_perform(multi_, &running);  // does what it can now; never waits
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
                auto it = transfers_.find(t);
                if (it == transfers_.end()) continue;
                std::unique_ptr<Transfer> done = std::move(it->second);
                transfers_.erase(it);
                curl_multi_remove_handle(multi_, done->easy);
                finished_.push_back({std::move(done), msg->data.result});
            }
        }
        // Replies complete in arrival order; a picture costs a decode, so a refresh whose 121
        // pictures land together spreads them over a few frames.
        int decodes = Web::settings().pictureDecodesPerFrame;
        while (!finished_.empty()) {
            Finished& f = finished_.front();
            bool decode = f.result == CURLE_OK && f.transfer->request->kind() == WebKind::Picture;
            if (decode && decodes <= 0) break;
            decodes -= decode;
            Finished next = std::move(f);
            finished_.pop_front();
            Complete(*next.transfer, next.result);
        }
    }

    void CancelAll() {
        auto all = std::move(transfers_);
        transfers_.clear();
        for (auto& [t, transfer] : all) {
            curl_multi_remove_handle(multi_, transfer->easy);
            WebRequest::Access::Fail(*transfer->request, "cancelled");
        }
        auto finished = std::move(finished_);
        finished_.clear();
        for (auto& f : finished) WebRequest::Access::Fail(*f.transfer->request, "cancelled");
    }

    size_t inFlight() const { return transfers_.size() + finished_.size(); }

private:
    void Complete(Transfer& t, CURLcode result) {
        if (result == CURLE_OK) {
            WebRequest::Access::Succeed(*t.request, std::move(t.body));
            return;
        }
        std::string why;
        if (t.overCap || result == CURLE_FILESIZE_EXCEEDED)
            why = "reply larger than " + std::to_string(t.cap) + " bytes";
        else if (t.errorText[0])
            why = t.errorText;
        else
            why = curl_easy_strerror(result);
        WebRequest::Access::Fail(*t.request, why);
    }

    struct Finished {
        std::unique_ptr<Transfer> transfer;
        CURLcode result;
    };
    CURLM* multi_ = nullptr;
    std::unordered_map<Transfer*, std::unique_ptr<Transfer>> transfers_;  // found again through CURLOPT_PRIVATE
    std::deque<Finished> finished_;  // off the wire, waiting for their turn to complete
};

// Made by the first request that needs the network, not at start: a run that never talks to a
// server (an offline score address, the tests) never sets up libcurl and the TLS library behind
// it, which would cost it a few megabytes of their pages. Setting up is well under a millisecond.
std::unique_ptr<Engine>& EngineSlot() {
    static std::unique_ptr<Engine> engine;
    return engine;
}

Engine& TheEngine() {
    std::unique_ptr<Engine>& e = EngineSlot();
    if (!e) e = std::make_unique<Engine>();
    return *e;
}

WebRequestRef StartRequest(const std::string& url, WebKind kind, const WebForm* form) {
    if (!LocalPicture(url, kind, form) && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        // Refused before anything starts, the client included: such a request is over the moment
        // it is made.
        WebRequestRef request = WebRequest::Access::Make(url, kind);
        WebRequest::Access::Fail(*request, "not an http or https address");
        return request;
    }
    return TheEngine().Start(url, kind, form);
}

}  // namespace

Web::Settings& Web::settings() {
    static Settings s;
    return s;
}

WebRequestRef Web::Post(const std::string& url, const WebForm& form) { return StartRequest(url, WebKind::Text, &form); }

WebRequestRef Web::Get(const std::string& url, WebKind kind) {
    // A file URL carries a plain path (the game appends the picker's path as it is): escaped
    // here, so a folder named "my pics #2" or "100%" reads as itself.
    constexpr std::string_view kFile = "file://";
    if (kind == WebKind::Picture && url.rfind(kFile, 0) == 0) {
        std::string escaped(kFile);
        Escape(escaped, std::string_view(url).substr(kFile.size()), true);
        WebRequestRef r = StartRequest(escaped, kind, nullptr);
        WebRequest::Access::KeepUrl(*r, url);
        return r;
    }
    return StartRequest(url, kind, nullptr);
}

void Web::Pump() {
    if (EngineSlot()) EngineSlot()->Pump();
}

size_t Web::inFlight() { return EngineSlot() ? EngineSlot()->inFlight() : 0; }

void Web::CancelAll() {
    if (EngineSlot()) EngineSlot()->CancelAll();
}

bool Web::clientStarted() { return EngineSlot() != nullptr; }

}  // namespace zest
