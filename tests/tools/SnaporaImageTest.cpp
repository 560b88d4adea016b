/*
 * Tests the built snapora-image program from outside, as a child process, by its exit status, its
 * two output streams and the files it leaves. Each test gets a folder of its own from the fixture,
 * makes its inputs there (mostly from quadrants(), whose four colours show turns and shifts), and
 * calls run(), which waits for the tool and returns an Outcome. Results are then decoded again
 * with the platform's codecs and compared by size and pixel. Across the tests, status 0 means
 * done, 1 that some file failed, and 2 that the command line was wrong.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/FileSystem.h"
#include "platform/graphics/ImageCodecs.h"
#include "tests/support/InkJPEG.h"

namespace fs = std::filesystem;

namespace {

const std::string kBinary = SNAPORA_BINARY_DIR "/tools/snapora-image/snapora-image";

// How one run ended. The status is the tool's exit code, or 128 plus the signal's number when a
// signal ended it, so a tool stopped by SIGALRM (14) gives 142.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Binary, since pictures are compared byte for byte. A file that cannot be opened reads as an
// empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A newline at the end adds no empty line: "a\n" gives one line and "" none. The tests count on
// this when they ask for exactly one line of error.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// A picture whose four quadrants differ (blue, green / red, white), so turns show.
CGImageRef quadrants(int width, int height) {
    auto target = CGImage::allocate(width, height, CGPixelFormat::BGRX);
    EXPECT_TRUE(target.image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stepped by bytesPerRow(), which may be more than 4 * width.
            std::uint8_t* p = target.pixels + target.image->bytesPerRow() * y + 4 * x;
            const bool right = x >= width / 2, bottom = y >= height / 2;
            p[0] = (!right && !bottom) || (right && bottom) ? 255 : 0;
            // The right half has full green and the left half none. The grey tests rest on this,
            // as they expect the tool's grey to be the green channel: 0 for blue and red, 255 for
            // green and white.
            p[1] = right ? 255 : 0;
            p[2] = bottom ? 255 : 0;
            p[3] = 255;
        }
    return target.image;
}

class SnaporaImage : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test's body from running, so a binary that was not
        // built is reported once, by its path.
        ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders. A folder left by an earlier process with the same id is cleared first.
        m_dir = fs::temp_directory_path() /
                ("snapora-image-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path path(const std::string& name) const { return m_dir / name; }

    // Runs the tool without a shell; standard output and error are kept. Each of settings
    // ("NAME=VALUE") is added to the environment.
    Outcome run(const std::vector<std::string>& args,
                const std::vector<std::string>& settings = {}) const {
        // Each run truncates and rewrites these two files, so an Outcome holds the output of its
        // own run only.
        const fs::path out = m_dir / ".stdout", err = m_dir / ".stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            // The pointers lead into kBinary and `args`, which live until exec replaces the
            // process; the list has to end with a null pointer.
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(kBinary.c_str()));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // putenv() keeps the pointer instead of copying the string, which is fine here as
            // `settings` outlives the exec. It happens in the child, so the test's own environment
            // stays as it was.
            for (const auto& setting : settings) ::putenv(const_cast<char*>(setting.c_str()));
            ::alarm(120);  // kept across exec: a tool that blocks ends as killed by SIGALRM
            ::execv(kBinary.c_str(), argv.data());
            ::_exit(127);
        }
        Outcome result;
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Read only after waitpid(), when the tool has written all it will write.
        result.out = slurp(out);
        result.err = slurp(err);
        return result;
    }

    // `exif` sets only the orientation tag. The pixels are stored as width x height whatever it
    // says, so a 64 x 48 picture with tag 6 displays as 48 x 64.
    std::string writeJPEG(const std::string& name, int width, int height, int exif = 1) const {
        platform::JPEGOptions options;
        options.exifOrientation = exif;
        auto bytes = platform::encodeJPEG(quadrants(width, height), options);
        EXPECT_FALSE(bytes.isError());
        write(name, bytes.value());
        return path(name).string();
    }

    std::string writePNG(const std::string& name, int width, int height) const {
        auto bytes = platform::encodePNG(quadrants(width, height));
        EXPECT_FALSE(bytes.isError());
        write(name, bytes.value());
        return path(name).string();
    }

    // A failed ASSERT in here marks the test as failed but returns from write() alone, so the
    // calling test goes on.
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        ASSERT_FALSE(platform::writeFileAtomically(path(name).string(), bytes).isError());
    }

    // The size as stored: the decoder reports the orientation separately and it is not applied
    // here. ASSERT cannot be used in a function that returns a value, hence the recorded failure
    // and a size no case expects.
    static std::array<int, 2> sizeOf(const fs::path& file) {
        auto decoded = platform::decodeImageFile(file.string());
        if (decoded.isError()) {
            ADD_FAILURE() << file << ": " << decoded.error().message();
            return {0, 0};
        }
        return {decoded.value().image->width(), decoded.value().image->height()};
    }

    fs::path m_dir;
};

TEST_F(SnaporaImage, OperationsWriteTheirResultsAtTheExpectedSizes) {
    const std::string jpeg = writeJPEG("in.jpg", 64, 48);
    // A camera-sized picture held upright: EXIF 6, stored 1600 x 1200, displayed 1200 x 1600.
    const std::string portrait = writeJPEG("portrait.jpg", 1600, 1200, 6);
    struct Case {
        std::vector<std::string> command;
        std::string input;
        std::string output;
        std::array<int, 2> size;
    };
    // The sizes follow from the operations. supersize multiplies each side by the square root of 2
    // and unsupersize divides by it: 64 / 1.4142 = 45.25, so 45. A crop grows to whole pixels, so
    // 10.5 to 30.5 covers 10 to 31, which is 21, and is clipped to the picture, so rows 40 to 140
    // of 48 leave 8. Ratio 9 is 16:9, and 1600 * 9 / 16 = 900.
    const Case cases[] = {
        {{"supersize"}, jpeg, "super.jpg", {91, 68}},  // 90.51 x 67.88, rounded
        {{"unsupersize"}, jpeg, "unsuper.png", {45, 34}},
        {{"crop", "10.5", "10.5", "20", "20"}, jpeg, "crop.jpg", {21, 21}},
        {{"crop", "-4", "40", "100", "100"}, jpeg, "crop-edge.png", {64, 8}},
        {{"crop-ratio", "9"}, portrait, "ratio.jpg", {900, 1600}},
        {{"crop-ratio", "4"}, portrait, "whole.png", {1200, 1600}},
        {{"grey"}, jpeg, "grey.jpeg", {64, 48}},
        {{"supersize"}, portrait, "portrait-super.jpg", {1697, 2263}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command[0] + " -> " + c.output);
        auto args = c.command;
        args.insert(args.end(), {"-o", path(c.output).string(), c.input});
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Success has to be silent: a warning on standard error fails the case too.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(sizeOf(path(c.output)), c.size);
        // The format follows the output's name.
        const std::string bytes = slurp(path(c.output)).substr(0, 4);
        if (path(c.output).extension() == ".png")
            EXPECT_EQ(bytes, "\x89PNG");
        else
            EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    }
}

// Checks both where the cut lies and that its pixels are untouched. Each case gives the offset of
// the cut in the upright photo, and a negative offset means that only the size is checked.
TEST_F(SnaporaImage, CropRatioCutsTheLargestMiddlePartAlongThePhotosLongSide) {
    struct Case {
        const char* name;
        int width, height, exif;  // stored, with its EXIF orientation
        std::vector<std::string> command;
        std::array<int, 2> size;    // of the result
        std::array<int, 2> offset;  // of the cut in the upright photo
    };
    // Sizes round to the nearest pixel and offsets round down. For 3:2 on a photo displayed 480 x
    // 640, the short side is 640 / 1.5 = 426.67, so 427, and the offset is (480 - 427) / 2 = 26.5,
    // so 26. For 10:1 on 640 x 480, the strip is 64 high and starts at (480 - 64) / 2 = 208.
    const Case cases[] = {
        // Photos of other sizes are cut at their own resolution, not put on the camera's canvas.
        {"small landscape, 4:3", 640, 480, 1, {"crop-ratio", "4"}, {640, 480}, {0, 0}},
        {"small landscape, square", 640, 480, 1, {"crop-ratio", "1"}, {480, 480}, {80, 0}},
        {"small landscape, 16:9", 640, 480, 1, {"crop-ratio", "9"}, {640, 360}, {0, 60}},
        {"small landscape, 10:1", 640, 480, 1, {"crop-ratio", "20"}, {640, 64}, {0, 208}},
        // A portrait photo tagged up gives a portrait cut.
        {"portrait tagged up, 16:9", 1200, 1600, 1, {"crop-ratio", "9"}, {900, 1600}, {150, 0}},
        // Turned by its tag: displayed 480 x 640, so a portrait cut of the upright photo.
        {"sideways, 16:9", 640, 480, 6, {"crop-ratio", "9"}, {360, 640}, {60, 0}},
        {"turned left, 3:2", 640, 480, 8, {"crop-ratio", "6"}, {427, 640}, {26, 0}},
        {"wider than the ratio", 1000, 200, 3, {"crop-ratio", "4"}, {267, 200}, {366, 0}},
        // The app's cut, on the camera's canvas, when asked for.
        {"camera size", 1200, 1600, 1, {"crop-ratio", "--camera-size", "9"}, {1600, 900}, {-1, -1}},
        {"camera size, small",
         640,
         480,
         1,
         {"crop-ratio", "--camera-size", "4"},
         {2048, 1536},
         {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = writeJPEG("in.jpg", c.width, c.height, c.exif);
        auto args = c.command;
        args.insert(args.end(), {"-o", path("out.png").string(), input});
        const Outcome r = run(args);
        // ASSERT rather than EXPECT: out.png from the case before is still in the folder, and
        // going on after a failure would compare that one.
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(sizeOf(path("out.png")), c.size);
        if (c.offset[0] < 0) continue;
        // Exactly the upright photo's pixels at the offset (PNG: nothing lost).
        auto in = platform::decodeImageFile(input);
        auto out = platform::decodeImageFile(path("out.png").string());
        ASSERT_FALSE(in.isError());
        ASSERT_FALSE(out.isError());
        // The cut is stored upright and must not carry the photo's tag on, or a viewer would turn
        // it a second time.
        EXPECT_EQ(out.value().orientation, UIImageOrientationUp);
        // The input is decoded by the same decoder and turned by its tag, so the loss of its JPEG
        // coding is the same on both sides and the comparison can be exact.
        const CGImageRef upright = platform::uprightImage(in.value().image, in.value().orientation);
        const int w = c.size[0], h = c.size[1];
        // The four corners catch a cut that is off by one pixel; the two points inside catch a
        // picture that was scaled or mirrored.
        for (auto [u, v] : {std::pair{0, 0},
                            {w - 1, 0},
                            {0, h - 1},
                            {w - 1, h - 1},
                            {w / 2, h / 2},
                            {w / 3, h / 5}}) {
            const std::uint8_t* a = out.value().image->row(v) + 4 * u;
            const std::uint8_t* b = upright->row(v + c.offset[1]) + 4 * (u + c.offset[0]);
            // Three of the four bytes are compared; the fourth is the unused X of BGRX.
            EXPECT_EQ(std::vector<int>(a, a + 3), std::vector<int>(b, b + 3)) << u << ", " << v;
        }
    }
}

TEST_F(SnaporaImage, GreyUsesTheWatermarkFile) {
    const std::string input = writePNG("in.png", 400, 300);
    auto mark = CGImage::allocate(60, 20, CGPixelFormat::BGRX);
    ASSERT_TRUE(mark.image);
    // Fills whole rows, padding included, with a middle grey that occurs nowhere in the grey of
    // quadrants(), so 128 can only come from the mark.
    std::fill(mark.pixels, mark.pixels + mark.image->bytesPerRow() * 20, std::uint8_t(128));
    write("mark.png", platform::encodePNG(mark.image).value());

    const Outcome stamped = run({"grey", "--watermark", path("mark.png").string(), "-o",
                                 path("stamped.png").string(), input});
    EXPECT_EQ(stamped.status, 0) << stamped.err;

    auto a = platform::decodeImageFile(path("stamped.png").string());
    ASSERT_FALSE(a.isError());
    // Also checks that the three channels agree, so each use below tests that the pixel is truly
    // grey.
    auto greyAt = [](const CGImageRef& image, int x, int y) {
        const std::uint8_t* p = image->row(y) + 4 * x;
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
        return int(p[1]);
    };
    // 60 x 20 mark: columns 50..109, rows 300 - 90 = 210 .. 229 from the top.
    EXPECT_EQ(greyAt(a.value().image, 50, 210), 128);
    // The mark's last pixel: 50 + 59 = 109 and 210 + 19 = 229. Together with the first pixel it
    // pins both place and size.
    EXPECT_EQ(greyAt(a.value().image, 109, 229), 128);
    // One column past the mark the picture itself shows. Row 229 of 300 is in the lower half, so
    // this is the red quadrant, whose green is 0.
    EXPECT_EQ(greyAt(a.value().image, 110, 229), 0);   // top-left quadrant: blue, no green
    EXPECT_EQ(greyAt(a.value().image, 300, 10), 255);  // top-right quadrant: green
}

// The components a JPEG's frame header declares; 0 when it has none.
int jpegComponents(const std::string& jpeg) {
    // Skips the two bytes of the start-of-image marker, then walks from segment to segment.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        // The length is big-endian. The casts matter where char is signed: 0xFF would otherwise
        // become -1 and spoil both this sum and the comparison with 0xFF.
        const std::size_t length = std::size_t(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        // C0 to C2 are the baseline, extended and progressive frame headers. After marker (2),
        // length (2), precision (1), height (2) and width (2) comes the component count, at offset
        // 9.
        if (marker >= 0xC0 && marker <= 0xC2 && at + 9 < jpeg.size())
            return static_cast<unsigned char>(jpeg[at + 9]);
        // The length counts its own two bytes but not the marker's two.
        at += 2 + length;
    }
    return 0;
}

// A PNG's colour type, from its IHDR (the first chunk, right after the signature); -1 when short.
int pngColourType(const std::string& png) {
    // The sum is 25, so a file needs at least 26 bytes to have a colour type.
    constexpr std::size_t kColourTypeAt =
        8 + 4 + 4 + 4 + 4 + 1;  // signature, length, type, w, h, depth
    return png.size() > kColourTypeAt ? static_cast<unsigned char>(png[kColourTypeAt]) : -1;
}

// Streamed (an upright JPEG, inks too) or made whole (a turned JPEG, a PNG), grey is one
// component in a JPEG and one channel (colour type 0) in a PNG.
TEST_F(SnaporaImage, GreyWritesOneComponentOnEveryPath) {
    write("inks.jpg", test_support::inkJPEG(quadrants(64, 48), test_support::InkCoding::AdobeCMYK));
    const std::string inputs[] = {writeJPEG("upright.jpg", 64, 48),
                                  writeJPEG("turned.jpg", 64, 48, 6),
                                  writePNG("picture.png", 64, 48), path("inks.jpg").string()};
    constexpr int kPNGGrey = 0;
    for (const std::string& input : inputs) {
        for (const std::string output : {"grey.jpg", "grey.png"}) {
            SCOPED_TRACE(input + " -> " + output);
            const Outcome r = run({"grey", "-o", path(output).string(), input});
            ASSERT_EQ(r.status, 0) << r.err;
            if (output.ends_with(".png"))
                EXPECT_EQ(pngColourType(slurp(path(output))), kPNGGrey);
            else
                EXPECT_EQ(jpegComponents(slurp(path(output))), 1);
            auto decoded = platform::decodeImageFile(path(output).string());
            ASSERT_FALSE(decoded.isError());
            // Green where the quadrant has it (top right, bottom right), none elsewhere.
            const auto& image = decoded.value().image;
            const int w = image->width(), h = image->height();
            // Top left and bottom right are chosen because they hold for the turned input as well.
            // With tag 6 they come from the stored red and green quadrants, so they are still dark
            // and lit, whereas the displayed top right would turn from green to blue.
            const std::uint8_t* dark = image->row(h / 4) + 4 * (w / 4);
            const std::uint8_t* lit = image->row(3 * h / 4) + 4 * (3 * w / 4);
            // The limits leave 24 levels at either end for what JPEG coding and the ink conversion
            // lose.
            EXPECT_LT(dark[1], 24);
            EXPECT_GT(lit[1], 231);
            // A lossless grey of the lossless picture is exact.
            if (output.ends_with(".png") && input.ends_with(".png")) {
                EXPECT_EQ(dark[1], 0);
                EXPECT_EQ(lit[1], 255);
            }
        }
    }
}

// A CMYK or YCCK photo goes through every operation as its colours.
TEST_F(SnaporaImage, InkPhotosWorkInEveryOperation) {
    using test_support::InkCoding;
    for (const InkCoding coding :
         {InkCoding::AdobeCMYK, InkCoding::AdobeYCCK, InkCoding::PlainCMYK}) {
        SCOPED_TRACE(test_support::inkCodingName(coding));
        write("inks.jpg", test_support::inkJPEG(quadrants(64, 48), coding));
        struct Case {
            const char* command;
            const char* output;
        };
        for (const Case c : {Case{"supersize", "super.jpg"}, Case{"unsupersize", "unsuper.jpg"},
                             Case{"supersize", "super.png"}, Case{"crop-ratio", "cut.jpg"}}) {
            SCOPED_TRACE(c.output);
            std::vector<std::string> args = {c.command};
            // Ratio 4 is 4:3, which a 64 x 48 picture already has. The cut keeps all of it, so the
            // quadrants stay where the check below looks for them.
            if (std::string(c.command) == "crop-ratio") args.push_back("4");
            args.insert(args.end(), {"-o", path(c.output).string(), path("inks.jpg").string()});
            const Outcome r = run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            auto decoded = platform::decodeImageFile(path(c.output).string());
            ASSERT_FALSE(decoded.isError());
            const auto& image = decoded.value().image;
            const int w = image->width(), h = image->height();
            // Blue, green / red, white, as B, G, R at the middle of each quadrant.
            const std::array<std::array<int, 3>, 4> expected = {
                {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
            // Turns q into the odd quarters of the picture: q = 2 gives row 3 * h / 4 and column w
            // / 4, the middle of the red quadrant. Using w and h of the result makes it work at
            // each scale.
            for (int q = 0; q < 4; ++q) {
                const std::uint8_t* p =
                    image->row((q / 2 * 2 + 1) * h / 4) + 4 * ((q % 2 * 2 + 1) * w / 4);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(p[k], expected[std::size_t(q)][std::size_t(k)], 24)
                        << "quadrant " << q;
            }
        }
    }
}

TEST_F(SnaporaImage, GreyWithAWatermarkThatCannotBeReadFailsBeforeAnyOutput) {
    const std::string input = writePNG("in.png", 40, 30);
    fs::copy_file(SNAPORA_FIXTURES_DIR "/corrupt.png", path("corrupt.png"));
    fs::create_directory(path("folder.png"));
    write("locked.png", platform::encodePNG(quadrants(8, 8)).value());
    fs::permissions(path("locked.png"), fs::perms::none);
    // Root may read a file without any permissions, so for root the locked file is no error case
    // and is left out below.
    const bool canReadLocked = ::access(path("locked.png").c_str(), R_OK) == 0;  // root
    for (const std::string name : {"missing.png", "corrupt.png", "folder.png", "locked.png"}) {
        if (name == "locked.png" && canReadLocked) continue;
        SCOPED_TRACE(name);
        const Outcome r = run(
            {"grey", "--watermark", path(name).string(), "-o", path("out.png").string(), input});
        EXPECT_EQ(r.status, 1);
        // The word "watermark" before the path tells the user that the mark is at fault and not
        // the photo, which is good here.
        EXPECT_NE(r.err.find("watermark " + path(name).string() + ": "), std::string::npos)
            << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_FALSE(fs::exists(path("out.png")));
    }
}

TEST_F(SnaporaImage, SpecialFilesAreRefusedAtOnce) {
    // Opening a FIFO for reading blocks until someone writes to it. A tool that did so would be
    // ended by the alarm in run() with status 142, and fail the check for 1.
    ASSERT_EQ(::mkfifo(path("fifo.jpg").c_str(), 0600), 0);
    // Sparse: larger than any picture could need, yet no disk is used.
    { std::ofstream(path("huge.jpg")) << "\xFF\xD8\xFF"; }
    // 3 GiB. The cast comes first because 3 << 30 does not fit in an int. The file begins like a
    // JPEG, so it is not its first bytes that give it away.
    fs::resize_file(path("huge.jpg"), std::uintmax_t(3) << 30);
    for (const std::string& input :
         {std::string("/dev/zero"), path("fifo.jpg").string(), path("huge.jpg").string()}) {
        SCOPED_TRACE(input);
        const Outcome r = run({"grey", "-o", path("out.jpg").string(), input});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(input), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.jpg")));
    }
}

TEST_F(SnaporaImage, BadUsageExitsTwo) {
    const std::string input = writeJPEG("in.jpg", 16, 12);
    const std::string out = path("out.jpg").string();
    // Ratio numbers are whole and run from 1 to 20, hence 0, 21 and 4.5. The others lack a
    // command, an operand, an output or an input, or have an option or output name that the
    // command does not take.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"sharpen", "-o", out, input},
        {"crop", "1", "2", "3", "-o", out, input},
        {"crop", "1", "2", "three", "4", "-o", out, input},
        {"crop-ratio", "0", "-o", out, input},
        {"crop-ratio", "21", "-o", out, input},
        {"crop-ratio", "4.5", "-o", out, input},
        {"crop-ratio", "-o", out, input},
        {"supersize", input},
        {"supersize", "-o", out},
        {"supersize", "-o"},
        {"supersize", "-j", "0", "-o", out, input},
        {"supersize", "--frobnicate", "-o", out, input},
        {"supersize", "-o", path("out.gif").string(), input},
        {"ratios", input},
        {"grey", "--json", "-o", out, input},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        // rfind() with position 0 looks at the start only, so this asks whether the message begins
        // with the program's name.
        EXPECT_EQ(r.err.rfind("snapora-image: ", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(SnaporaImage, CorruptFileFailsWithOneLineAndTheOthersAreDone) {
    const std::string good = writeJPEG("good.jpg", 32, 24);
    const std::string other = writePNG("other.png", 20, 10);
    // The segment after the start marker claims 0x10 = 16 bytes, which would take the file to 20,
    // but it ends after 14.
    write("broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, 3});
    write("empty.png", {});
    const std::string broken = path("broken.jpg").string();
    const std::string empty = path("empty.png").string();

    const Outcome single = run({"supersize", "-o", path("single.jpg").string(), broken});
    EXPECT_EQ(single.status, 1);
    ASSERT_EQ(lines(single.err).size(), 1u) << single.err;
    EXPECT_EQ(single.err.rfind("snapora-image: " + broken + ": ", 0), 0u) << single.err;
    EXPECT_FALSE(fs::exists(path("single.jpg")));

    const Outcome several =
        run({"grey", "-j", "3", "-o", path("out").string(), good, broken, other, empty});
    EXPECT_EQ(several.status, 1);
    const auto errors = lines(several.err);
    ASSERT_EQ(errors.size(), 2u) << several.err;
    // With three jobs the two bad files may finish in either order, so each line may name either
    // of them.
    for (const auto& line : errors)
        EXPECT_TRUE(line.rfind("snapora-image: " + broken + ": ", 0) == 0 ||
                    line.rfind("snapora-image: " + empty + ": ", 0) == 0)
            << line;
    // Grey keeps the size. The good files stand before and between the bad ones, so a failure
    // neither undoes nor stops the rest.
    EXPECT_EQ(sizeOf(path("out/good.jpg")), (std::array<int, 2>{32, 24}));
    EXPECT_EQ(sizeOf(path("out/other.png")), (std::array<int, 2>{20, 10}));
    EXPECT_FALSE(fs::exists(path("out/broken.jpg")));
    EXPECT_FALSE(fs::exists(path("out/empty.png")));
}

// One line, naming the file at fault once, with the true reason.
TEST_F(SnaporaImage, ErrorsNameTheirFileOnceWithTheReason) {
    const std::string good = writeJPEG("good.jpg", 32, 24);
    write("stub.jpg", {0xFF, 0xD8, 0xFF});
    const std::string stub = path("stub.jpg").string();
    const std::string missingFolder = path("no/such").string();
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The second case blames the output's path and not the readable input. Whole lines are
    // compared, so a path or reason given twice fails.
    const Case cases[] = {
        {{"grey", "-o", path("a.jpg").string(), "/nonexistent/in.jpg"},
         "snapora-image: /nonexistent/in.jpg: No such file or directory"},
        {{"grey", "-o", missingFolder + "/out.jpg", good},
         "snapora-image: " + missingFolder + "/out.jpg: No such file or directory"},
        {{"grey", "-o", path("b.jpg").string(), stub},
         "snapora-image: " + stub + ": JPEG: file is truncated"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.err, c.line + "\n");
    }
}

TEST_F(SnaporaImage, SeveralInputsGoIntoAFolderUnderTheirOwnNames) {
    // Neither made nor made/here exists yet: the tool has to create the whole path.
    std::vector<std::string> args = {"supersize", "-j", "4", "-o", path("made/here").string()};
    for (int i = 0; i < 5; ++i)
        args.push_back(writeJPEG("p" + std::to_string(i) + ".jpg", 20 + i, 10));
    args.push_back(writePNG("q.png", 10, 10));
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar when standard error is not a terminal
    for (int i = 0; i < 5; ++i) {
        const auto size = sizeOf(path("made/here/p" + std::to_string(i) + ".jpg"));
        // The widths 20 to 24 become 28, 30, 31, 33 and 34, all different, so results that four
        // parallel jobs wrote under each other's names would show.
        EXPECT_EQ(size[0], int(std::lround((20 + i) * 1.4142135623730951)));
        EXPECT_EQ(size[1], 14);
    }
    EXPECT_EQ(sizeOf(path("made/here/q.png")), (std::array<int, 2>{14, 14}));
    // Nothing but the outputs: no temporary files left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(path("made/here")), fs::directory_iterator()),
              6);
}

TEST_F(SnaporaImage, NeverReplacesAnInput) {
    const std::string input = writeJPEG("in.jpg", 16, 12);
    const std::string before = slurp(input);
    // The link has another name but leads to the input, so comparing paths as text would not be
    // enough to protect it.
    fs::create_symlink(input, path("link.jpg"));

    const std::vector<std::vector<std::string>> cases = {
        {"supersize", "-o", input, input},
        {"grey", "-o", path("link.jpg").string(), input},
        {"supersize", "-o", m_dir.string(), input},  // a folder: the output would be in.jpg itself
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[2]);
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("replace"), std::string::npos) << r.err;
        EXPECT_EQ(slurp(input), before);
    }
    // Two inputs of one name would write one output twice: the second is refused.
    fs::create_directories(path("a"));
    fs::create_directories(path("b"));
    // The two sizes tell which input made the output: 8 becomes 11 and 10 becomes 14, so 11 x 11
    // below means the first was kept.
    const std::string first = writeJPEG("a/x.jpg", 8, 8);
    const std::string second = writeJPEG("b/x.jpg", 10, 10);
    const Outcome r = run({"supersize", "-o", path("out").string(), first, second});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(sizeOf(path("out/x.jpg")), (std::array<int, 2>{11, 11}));
}

// The EXIF orientation of a real file is read: the grey picture comes out as the photo displays.
// The fixtures store one 24 x 16 picture (red, green / blue, white quadrants) under tags 1..8.
TEST_F(SnaporaImage, GreyOfEachExifOrientationIsUpright) {
    std::vector<std::string> args = {"grey", "-o", path("grey").string()};
    for (int tag = 1; tag <= 8; ++tag)
        args.push_back(SNAPORA_FIXTURES_DIR "/orientation-" + std::to_string(tag) + ".jpg");
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Where the displayed pixel (u, v) is stored, per tag.
    auto stored = [](int tag, int u, int v) -> std::array<int, 2> {
        // The stored size. For tags 5 to 8 the axes are swapped, so u runs over the 16 stored rows
        // and v over the 24 columns.
        constexpr int w = 24, h = 16;
        switch (tag) {
            case 2:
                return {w - 1 - u, v};
            case 3:
                return {w - 1 - u, h - 1 - v};
            case 4:
                return {u, h - 1 - v};
            case 5:
                return {v, u};
            // Traced for the displayed point (4, 6): it is stored at (6, 16 - 1 - 4) = (6, 11), in
            // the lower left, which is blue and so dark.
            case 6:
                return {v, h - 1 - u};
            case 7:
                return {w - 1 - v, h - 1 - u};
            case 8:
                return {w - 1 - v, u};
            default:
                return {u, v};
        }
    };
    for (int tag = 1; tag <= 8; ++tag) {
        SCOPED_TRACE(testing::Message() << "tag " << tag);
        auto decoded = platform::decodeImageFile(
            path("grey/orientation-" + std::to_string(tag) + ".jpg").string());
        ASSERT_FALSE(decoded.isError());
        const auto& image = decoded.value().image;
        const bool sideways = tag >= 5;
        ASSERT_EQ(image->width(), sideways ? 16 : 24);
        ASSERT_EQ(image->height(), sideways ? 24 : 16);
        // The middle of each displayed quadrant: green where the stored pixel is green or white.
        for (int u : {image->width() / 4, image->width() * 3 / 4})
            for (int v : {image->height() / 4, image->height() * 3 / 4}) {
                auto [x, y] = stored(tag, u, v);
                // The points lie well inside their quadrants, so blurred edges from JPEG coding do
                // not reach them; the wide limits of 55 and 200 take up the remaining loss.
                const bool lit = x >= 12;  // the right-hand stored quadrants: green and white
                const int grey = image->row(v)[4 * u + 1];
                if (lit)
                    EXPECT_GT(grey, 200) << u << ", " << v;
                else
                    EXPECT_LT(grey, 55) << u << ", " << v;
            }
    }
}

TEST_F(SnaporaImage, RatiosAsJSONAndAsATable) {
    const Outcome json = run({"ratios", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, and
    // the check below can then print what the tool wrote.
    const auto list = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(list.is_discarded()) << json.out;
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 20u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Indexes count from 1 and are the numbers crop-ratio takes: list[3] is number 4, the 4:3
        // that the other tests ask for, and list[19] is number 20.
        EXPECT_EQ(list[i]["index"], i + 1);
        for (const char* key : {"thumbnail", "viewfinder", "fullsize2MP", "fullsize3MP"})
            EXPECT_EQ(list[i][key].size(), 2u) << key;
    }
    EXPECT_EQ(list[3]["name"], "4:3 Standard");
    EXPECT_EQ(list[3]["ratio"], 1.33);
    EXPECT_EQ(list[3]["viewfinder"], nlohmann::json::array({320, 426}));
    EXPECT_EQ(list[19]["name"], "10:1 Thin Strip*");
    EXPECT_EQ(list[19]["fullsize3MP"], nlohmann::json::array({205, 2048}));
    EXPECT_EQ(list[18]["viewfinder"], nlohmann::json::array({86, 426}));

    const Outcome table = run({"ratios"});
    ASSERT_EQ(table.status, 0) << table.err;
    const auto rows = lines(table.out);
    ASSERT_EQ(rows.size(), 21u);  // a heading and twenty records
    // Row 0 is the heading, so row 9 is record 9.
    EXPECT_NE(rows[9].find("16:9 Widescreen HD"), std::string::npos);
    EXPECT_NE(rows[9].find("900 x 1600"), std::string::npos);
}

// What a person reads follows their language; what a program reads does not. LANGUAGE picks
// the catalogue under any UTF-8 locale; the system's reasons come from libc's own catalogue.
TEST_F(SnaporaImage, SpeaksThePersonsLanguageButNotToPrograms) {
    const std::vector<std::string> german = {"LANGUAGE=de", "LC_ALL=C.UTF-8"};
    const std::string good = writeJPEG("good.jpg", 32, 24);
    write("stub.jpg", {0xFF, 0xD8, 0xFF});
    const std::string stub = path("stub.jpg").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"sharpen", "-o", path("a.jpg").string(), good},
         2,
         "snapora-image: unbekannter Befehl „sharpen“ (snapora-image --help nennt die Befehle)\n"},
        {{"supersize", "-o", path("a.gif").string(), good},
         2,
         "snapora-image: das Ausgabeformat ist aus „" + path("a.gif").string() +
             "“ nicht zu erkennen (.jpg, .jpeg oder .png verwenden) (snapora-image --help nennt "
             "die Befehle)\n"},
        {{"grey", "-o", path("b.jpg").string(), stub},
         1,
         "snapora-image: " + stub + ": JPEG: Datei ist abgeschnitten\n"},
        {{"grey", "-o", path("c.jpg").string(), "/nonexistent/in.jpg"},
         1,
         "snapora-image: /nonexistent/in.jpg: Datei oder Verzeichnis nicht gefunden\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args, german);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Compared whole: the program's name and the paths stay as they are while the text around
        // them is German.
        EXPECT_EQ(r.err, c.err);
    }

    const Outcome help = run({"--help"}, german);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Aufruf: snapora-image BEFEHL", 0), 0u) << help.out;
    // Command names are what a user types, so they stay untranslated in the German help.
    EXPECT_NE(help.out.find("\n  supersize "), std::string::npos) << help.out;

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ratios", "--json"}, std::vector<std::string>{"ratios"},
          std::vector<std::string>{"--version"}})
        EXPECT_EQ(run(args, german).out, run(args).out) << args[0];
}

}  // namespace
