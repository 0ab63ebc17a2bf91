// JPEG pictures: the header read before decoding, the decode of downloads, the encode of uploads.
#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <fstream>

#include "engine/core/log.h"
#include "tests/render/pixels.h"
#include "tests/support/harness.h"
#include "tests/web/web_fixture.h"

namespace zest::test {
namespace {

// Lets unique_ptr own SDL surfaces, so a failed assertion that leaves a test early still frees
// them.
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Left half red, right half blue.
Surface TwoTone(int w, int h) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    // The right half takes w - w / 2, so an odd width leaves no unpainted column: 7 splits into 3
    // and 4.
    SDL_Rect left{0, 0, w / 2, h}, right{w / 2, 0, w - w / 2, h};
    SDL_FillRect(s.get(), &left, SDL_MapRGBA(s->format, 230, 20, 20, 255));
    SDL_FillRect(s.get(), &right, SDL_MapRGBA(s->format, 20, 20, 230, 255));
    return s;
}

// The temporary surface lives until the end of the full expression, so it is still there while
// EncodeJpeg reads it.
std::vector<unsigned char> Jpeg(int w, int h, int quality = 75) { return EncodeJpeg(TwoTone(w, h).get(), quality); }

// The offset of the first start-of-frame segment's height field.
size_t SofSizeOffset(const std::vector<unsigned char>& j) {
    // Starts after the two-byte start marker. From 0xFF, the height is 5 bytes on: marker 2,
    // segment length 2, sample precision 1.
    for (size_t i = 2; i + 1 < j.size(); ++i)
        if (j[i] == 0xFF && j[i + 1] == 0xC0) return i + 5;
    // Zero stands for "not found"; a real result is at least 7.
    return 0;
}

class Pictures : public WebFixture {};

TEST_F(Pictures, EncodeThenDecodeKeepsSizeAndColours) {
    std::vector<unsigned char> bytes = Jpeg(64, 32);
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    SpriteRef s = DecodeJpegPicture(bytes, "avatar");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixelWidth(), 64);
    EXPECT_EQ(s->pixelHeight(), 32);
    EXPECT_FALSE(s->isPlaceholder());
    // JPEG is lossy, so colours are compared with a tolerance of 24, at points well away from the
    // edge at x 32 where the halves bleed into each other.
    EXPECT_TRUE(Near(PixelAt(s->surface(), 8, 16), {230, 20, 20, 255}, 24));
    EXPECT_TRUE(Near(PixelAt(s->surface(), 56, 16), {20, 20, 230, 255}, 24));
}

TEST_F(Pictures, QualityDecidesTheSize) {
    // A busy picture, so the quality shows in the bytes.
    Surface noise(SDL_CreateRGBSurfaceWithFormat(0, 96, 96, 32, SDL_PIXELFORMAT_RGBA32));
    auto* p = static_cast<uint8_t*>(noise->pixels);
    // A fixed start value gives the same noise on every run, so the sizes compared below do not
    // vary. The unsigned arithmetic wraps around by definition.
    uint32_t x = 12345;
    for (int i = 0; i < noise->pitch * noise->h; ++i) p[i] = uint8_t((x = x * 1103515245 + 12345) >> 16);
    size_t low = EncodeJpeg(noise.get(), 20).size(), mid = EncodeJpeg(noise.get(), 75).size(),
           high = EncodeJpeg(noise.get(), 100).size();
    EXPECT_LT(low, mid);
    EXPECT_LT(mid, high);
    // No surface gives no bytes instead of a crash.
    EXPECT_TRUE(EncodeJpeg(nullptr, 75).empty());
}

TEST_F(Pictures, OnlyJpegsDecode) {
    TempDir dir;
    Surface png = TwoTone(16, 16);
    ASSERT_EQ(IMG_SavePNG(png.get(), dir.File("two.png").c_str()), 0);
    std::vector<unsigned char> pngBytes;
    {
        // The block closes the stream before the test goes on.
        std::ifstream in(dir.File("two.png"), std::ios::binary);
        pngBytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(pngBytes.size(), 8u);

    std::vector<unsigned char> jpeg = Jpeg(32, 32);
    // The first third of a real JPEG: it begins correctly but its data stops early.
    std::vector<unsigned char> cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 3));
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> cases = {
        {"a PNG", pngBytes},
        {"text", {'n', 'u', 'l', 'l'}},
        {"nothing", {}},
        {"a cut-off JPEG", cut},
        {"only the start marker", {0xFF, 0xD8, 0xFF}},
    };
    for (auto& [what, bytes] : cases) EXPECT_EQ(DecodeJpegPicture(bytes, "x"), nullptr) << what;
}

TEST_F(Pictures, TheHeaderSizeIsCheckedBeforeDecoding) {
    // A real 300 × 300 picture is over the default cap of 256 × 256 pixels...
    std::vector<unsigned char> big = Jpeg(300, 300);
    // The refusal has to leave exactly one log line, and that line has to name the size.
    Log::StartCapture();
    EXPECT_EQ(DecodeJpegPicture(big, "big"), nullptr);
    auto lines = Log::StopCapture();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("300 x 300"), std::string::npos) << lines[0].text;
    // ...and decodes once the cap allows it.
    Web::settings().maxPicturePixels = 300 * 300;
    // The cap equals the picture's pixel count, 90000, so this also shows that the limit itself is
    // allowed.
    EXPECT_NE(DecodeJpegPicture(big, "big"), nullptr);

    // A small picture whose header claims 30000 × 30000 is refused on the header's word.
    std::vector<unsigned char> liar = Jpeg(16, 16);
    size_t at = SofSizeOffset(liar);
    // Without this check a missing frame header would make the lines below overwrite the start
    // marker.
    ASSERT_NE(at, 0u);
    // Height comes first, then width, each two bytes with the high one first, so at and at + 2 are
    // the high bytes: 0x75 × 256 + 0x30 = 30000.
    liar[at] = liar[at + 2] = 0x75;  // 0x7530 = 30000
    liar[at + 1] = liar[at + 3] = 0x30;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadJpegSize(liar, w, h));
    EXPECT_EQ(w, 30000);
    EXPECT_EQ(h, 30000);
    // Back to the lower cap. The 16 × 16 pixels really encoded would fit easily, so a refusal can
    // only come from the size in the header.
    Web::settings().maxPicturePixels = 256 * 256;
    Log::StartCapture();
    EXPECT_EQ(DecodeJpegPicture(liar, "liar"), nullptr);
    lines = Log::StopCapture();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("30000 x 30000"), std::string::npos) << lines[0].text;
}

TEST_F(Pictures, TheHeaderIsReadPastOtherSegments) {
    using B = std::vector<unsigned char>;
    struct Case {
        const char* what;
        B bytes;
        bool ok;
        int w, h;
    };
    const B soi{0xFF, 0xD8};
    // A segment's length counts its own two bytes: 4 means two bytes of payload follow.
    const B app0{0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46};
    // 0xC4 lies among the frame markers' numbers but introduces Huffman tables, so a reader that
    // accepts the whole range would take a size from the wrong bytes.
    const B dht{0xFF, 0xC4, 0x00, 0x05, 0x00, 0x01, 0x02};  // looks like a frame marker, is not
    // Builds a one-component frame header. Its length 0x0B is 11: the two length bytes and nine
    // more. Height is written before width, the reverse of the parameters; 640 × 480 becomes 01 E0
    // 02 80.
    auto sof = [](unsigned char marker, int w, int h) {
        return B{0xFF,
                 marker,
                 0x00,
                 0x0B,
                 0x08,
                 (unsigned char)(h >> 8),
                 (unsigned char)h,
                 (unsigned char)(w >> 8),
                 (unsigned char)w,
                 0x01,
                 0x01,
                 0x11,
                 0x00};
    };
    auto cat = [](std::initializer_list<B> parts) {
        B out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The accepted cases cover three frame markers and what may stand before them. The overrunning
    // segment claims 0x4000 = 16384 bytes with one present, so the reader must check the length
    // against the end before skipping.
    const Case cases[] = {
        {"baseline", cat({soi, sof(0xC0, 640, 480)}), true, 640, 480},
        {"progressive after an app segment", cat({soi, app0, sof(0xC2, 128, 96)}), true, 128, 96},
        {"a table before the frame", cat({soi, dht, sof(0xC1, 7, 9)}), true, 7, 9},
        {"fill bytes before a marker", cat({soi, B{0xFF, 0xFF}, sof(0xC0, 5, 6)}), true, 5, 6},
        {"a zero height", cat({soi, sof(0xC0, 100, 0)}), false, 0, 0},
        {"scan data before any frame", cat({soi, B{0xFF, 0xDA, 0x00, 0x02}}), false, 0, 0},
        {"a segment running past the end", cat({soi, B{0xFF, 0xE1, 0x40, 0x00, 0x01}}), false, 0, 0},
        {"garbage after the start", cat({soi, B{0x12, 0x34}}), false, 0, 0},
        {"no start marker", sof(0xC0, 10, 10), false, 0, 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(ReadJpegSize(c.bytes, w, h), c.ok) << c.what;
        // The size is compared only after success; the test sets no rule for what a failed read
        // leaves in w and h.
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.what;
            EXPECT_EQ(h, c.h) << c.what;
        }
    }
}

TEST_F(Pictures, ADownloadedPictureArrivesDecoded) {
    LocalServer local;
    std::vector<unsigned char> jpeg = Jpeg(40, 40);
    local.server().Get("/avatars/good.jpg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
    });
    local.server().Get("/avatars/png.jpg", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("\x89PNG\r\n\x1a\n-not-really", "image/png");
    });
    auto good = Web::Get(local.Url("/avatars/good.jpg"), WebKind::Picture);
    auto bad = Web::Get(local.Url("/avatars/png.jpg"), WebKind::Picture);
    auto missing = Web::Get(local.Url("/avatars/none.jpg"), WebKind::Picture);  // a 404 page
    // The requests finish through pumping, so the textures are looked at only after all three are
    // done.
    ASSERT_TRUE(PumpUntilAllDone({good, bad, missing}));
    ASSERT_NE(good->texture(), nullptr);
    EXPECT_EQ(good->texture()->pixelWidth(), 40);
    EXPECT_EQ(bad->texture(), nullptr);
    // The transfer itself went well, so a body that is no JPEG shows up as a missing texture and
    // not as a request error. Callers have to check texture() as well.
    EXPECT_FALSE(bad->isError());
    EXPECT_EQ(missing->texture(), nullptr);
}

TEST_F(Pictures, ALocalFileIsReadOnlyAsAPicture) {
    TempDir dir;
    std::vector<unsigned char> jpeg = Jpeg(24, 24);
    // A folder name with characters that mean something in a URL.
    std::filesystem::create_directories(dir.File("my pics #2 100%20"));
    // The path goes into the URL unescaped below, so '#', '?' and "%20" must be taken as plain
    // characters of the file name.
    const std::string path = dir.File("my pics #2 100%20/local?.jpg");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    auto picture = Web::Get("file://" + path, WebKind::Picture);
    // The same file that loads as a picture is an error when asked for as text, and none of its
    // bytes come back.
    auto text = Web::Get("file://" + path, WebKind::Text);
    ASSERT_TRUE(PumpUntilAllDone({picture, text}));
    ASSERT_NE(picture->texture(), nullptr);
    EXPECT_EQ(picture->texture()->pixelHeight(), 24);
    EXPECT_TRUE(text->isError());
    EXPECT_EQ(text->text(), "");
}

TEST_F(Pictures, PicturesArrivingTogetherAreDecodedAFewPerFrame) {
    TempDir dir;
    std::vector<unsigned char> jpeg = Jpeg(32, 32);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any request reads it.
    std::ofstream(dir.File("p.jpg"), std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    // Seven pictures at two per pump need at least four pumps.
    Web::settings().pictureDecodesPerFrame = 2;
    std::vector<WebRequestRef> rs;
    for (int i = 0; i < 7; ++i) rs.push_back(Web::Get("file://" + dir.File("p.jpg"), WebKind::Picture));
    auto text = Web::Get("file://" + dir.File("p.jpg"));  // refused: costs no decode, waits for none
    size_t before = 0;
    int pumps = 0;
    // The pump limit turns a request that never finishes into a failed assertion instead of a
    // hang.
    while (before < rs.size() && pumps < 2000) {
        Web::Pump();
        ++pumps;
        size_t now = 0;
        for (auto& r : rs) now += r->isDone();
        // Compares with the count after the previous pump, so the limit is checked for each pump
        // and not just on average.
        EXPECT_LE(now - before, 2u) << "pump " << pumps;
        before = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(before, rs.size());
    for (auto& r : rs) EXPECT_NE(r->texture(), nullptr);
    EXPECT_TRUE(text->isDone());
    // The refused text request must have left the in-flight count too, not only the pictures.
    EXPECT_EQ(Web::inFlight(), 0u);
}

}  // namespace
}  // namespace zest::test
