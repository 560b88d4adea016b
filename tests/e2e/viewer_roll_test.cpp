// The photo viewer end to end: the real snapora binary, headless, driven by a script the way a
// person would use it. Two photos are taken, the roll is opened, the second photo is picked,
// zoomed, turned, e-mailed to the outbox and copied, and the camera comes back. The outbox
// message is parsed and its attachment decoded.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/CGImage.h"
#include "platform/graphics/ImageCodecs.h"
#include "tests/support/TextFile.h"
#include "tests/support/RunIn.h"
#include "tests/support/TemporaryFolder.h"

namespace {

using test_support::readText;

namespace fs = std::filesystem;

constexpr const char* kScript = R"(# two photos, the roll, the second photo in the viewer
wait 0.5
tap @exposeButton
wait 2
tap @exposeButton
wait 2
tap @rollButton
wait 1
tap @photo:2
wait 1
screenshot viewer.png
dump shown.json
pinch 160 240 2
wait 0.5
rotate 3
wait 0.5
dump turned.json
tap @action
wait 0.5
tap @"Email Photo"
wait 1
tap @to
type someone@example.com
tap @Send
wait 2
tap @action
wait 0.5
tap @"Copy to Clipboard"
wait 0.5
dump copied.json
tap @camera
wait 1
dump camera.json
quit
)";

struct TempDir : test_support::TemporaryFolder {
    TempDir() : TemporaryFolder("snapora-viewer-e2e") {}
};

using test_support::runIn;

// A MIME entity: headers (names lower-cased, folded lines joined) and its body.
struct Entity {
    std::map<std::string, std::string> headers;
    std::string body;
};

Entity parseEntity(const std::string& text) {
    Entity e;
    std::size_t end = text.find("\r\n\r\n");
    const std::string head = text.substr(0, end);
    e.body = end == std::string::npos ? "" : text.substr(end + 4);
    std::string name;
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t eol = head.find("\r\n", pos);
        if (eol == std::string::npos) eol = head.size();
        const std::string line = head.substr(pos, eol - pos);
        pos = eol + 2;
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (!name.empty()) e.headers[name] += line;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        e.headers[name] = value;
    }
    return e;
}

std::optional<std::string> parameter(const std::string& header, const std::string& key) {
    const auto at = header.find(key + "=");
    if (at == std::string::npos) return std::nullopt;
    std::size_t start = at + key.size() + 1;
    if (start < header.size() && header[start] == '"') {
        const auto close = header.find('"', start + 1);
        return header.substr(start + 1, close - start - 1);
    }
    const auto stop = header.find_first_of("; \r\n", start);
    return header.substr(start, stop - start);
}

std::vector<Entity> parts(const Entity& multipart) {
    std::vector<Entity> out;
    const auto boundary = parameter(multipart.headers.at("content-type"), "boundary");
    if (!boundary) return out;
    const std::string marker = "--" + *boundary;
    std::size_t pos = multipart.body.find(marker);
    while (pos != std::string::npos) {
        std::size_t start = pos + marker.size();
        if (multipart.body.compare(start, 2, "--") == 0) break;
        start += 2;  // CRLF after the marker
        const std::size_t next = multipart.body.find("\r\n" + marker, start);
        if (next == std::string::npos) break;
        out.push_back(parseEntity(multipart.body.substr(start, next - start)));
        pos = next + 2;
    }
    return out;
}

std::vector<std::uint8_t> decodeBase64(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            continue;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

std::string decodeQuotedPrintable(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
            continue;
        }
        if (text.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;  // soft line break
            continue;
        }
        if (i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

std::string withoutCR(std::string text) {
    std::erase(text, '\r');
    return text;
}

// A view of that name anywhere in a dump's view tree.
const nlohmann::json* findView(const nlohmann::json& views, const std::string& name) {
    for (const auto& v : views) {
        if (v.value("name", "") == name) return &v;
        if (v.contains("subviews"))
            if (auto found = findView(v["subviews"], name)) return found;
    }
    return nullptr;
}

// A pixel's blue, green and red, whatever the picture's layout (screenshots and decoded photos
// are opaque, so premultiplied colour is the colour).
std::array<int, 3> bgrAt(const CGImage& image, int x, int y) {
    x = std::clamp(x, 0, image.width() - 1);
    y = std::clamp(y, 0, image.height() - 1);
    const std::uint8_t* p = image.row(y) + 4 * x;
    return {p[0], p[1], p[2]};
}

// A point of a region, at (u, v) of its width and height.
std::array<int, 3> bgrAtPlace(const CGImage& image, CGRect region, double u, double v) {
    return bgrAt(image, int(region.origin.x + u * region.size.width),
                 int(region.origin.y + v * region.size.height));
}

int distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// How far apart two pictures of one scene are: the mean absolute difference of the colour
// components over a grid of points of a region of the first, each compared with the point at
// the same relative place in a region of the second.
double meanDifference(const CGImage& a, CGRect inA, const CGImage& b, CGRect inB) {
    constexpr int kSteps = 48;
    double total = 0;
    for (int j = 0; j < kSteps; ++j)
        for (int i = 0; i < kSteps; ++i) {
            const double u = (i + 0.5) / kSteps, v = (j + 0.5) / kSteps;
            total += distance(bgrAtPlace(a, inA, u, v), bgrAtPlace(b, inB, u, v));
        }
    return total / (3.0 * kSteps * kSteps);
}

// Which of two photos a picture shows: over the points where the two plainly differ, how many
// there are and at how many the picture is nearer the second.
struct Likeness {
    int differing = 0;
    int nearerSecond = 0;
};

Likeness likeness(const CGImage& picture, CGRect region, const CGImage& first, CGRect inFirst,
                  const CGImage& second, CGRect inSecond) {
    constexpr int kSteps = 96;
    Likeness result;
    for (int j = 0; j < kSteps; ++j)
        for (int i = 0; i < kSteps; ++i) {
            const double u = (i + 0.5) / kSteps, v = (j + 0.5) / kSteps;
            const auto f = bgrAtPlace(first, inFirst, u, v);
            const auto s = bgrAtPlace(second, inSecond, u, v);
            if (distance(f, s) < 90) continue;
            const auto p = bgrAtPlace(picture, region, u, v);
            ++result.differing;
            if (distance(p, s) < distance(p, f)) ++result.nearerSecond;
        }
    return result;
}

CGRect wholeOf(const CGImage& image) {
    return CGRectMake(0, 0, float(image.width()), float(image.height()));
}

}  // namespace

TEST(ViewerEndToEnd, MailsAndCopiesThePickedPhotoReducedThenReturnsToTheCamera) {
    const std::string binary = SNAPORA_BINARY_DIR "/snapora";
    ASSERT_TRUE(fs::exists(binary)) << binary;
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path root = dir.path();
    std::ofstream(root / "viewer.txt") << kScript;

    const int status = runIn(dir.path(), {binary, "--headless", "--script", "viewer.txt", "--album",
                                          "album", "--preferences", "preferences.json", "--outbox",
                                          "outbox", "--camera", "synthetic:3mp"});
    ASSERT_EQ(status, 0) << readText(root / "stderr.txt");

    // Two photos in the album, each the camera's 2048 x 1536 enlarged by √2 per side.
    std::vector<fs::path> photos;
    for (auto& entry : fs::directory_iterator(root / "album"))
        if (entry.path().extension() == ".JPG" || entry.path().extension() == ".jpg")
            photos.push_back(entry.path());
    std::sort(photos.begin(), photos.end());
    ASSERT_EQ(photos.size(), 2u);
    auto second = platform::decodeImageFile(photos[1].string());
    ASSERT_FALSE(second.isError()) << second.error().message();
    const int albumW = second.value().image->width();
    const int albumH = second.value().image->height();
    EXPECT_EQ(std::max(albumW, albumH), 2896);
    EXPECT_EQ(std::min(albumW, albumH), 2172);

    // One message in the outbox: no subject, the recipient typed, the signature, photo.jpg.
    std::vector<fs::path> messages;
    for (auto& entry : fs::directory_iterator(root / "outbox"))
        if (entry.path().extension() == ".eml") messages.push_back(entry.path());
    ASSERT_EQ(messages.size(), 1u);
    const Entity message = parseEntity(readText(messages[0]));
    EXPECT_EQ(message.headers.count("subject") ? message.headers.at("subject") : "", "");
    ASSERT_TRUE(message.headers.count("to"));
    EXPECT_EQ(message.headers.at("to"), "someone@example.com");
    ASSERT_TRUE(message.headers.count("content-type"));
    const auto entities = parts(message);
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(withoutCR(decodeQuotedPrintable(entities[0].body)),
              "\n\nSent from my iPhone using Snapora");
    const Entity& attachment = entities[1];
    EXPECT_EQ(attachment.headers.at("content-type").substr(0, 10), "image/jpeg");
    EXPECT_EQ(parameter(attachment.headers.at("content-disposition"), "filename"), "photo.jpg");
    const auto jpeg = decodeBase64(attachment.body);
    auto decoded = platform::decodeImage(jpeg);
    ASSERT_FALSE(decoded.isError()) << decoded.error().message();

    // The attachment is the photo as shown: the album's picture reduced by √2 per side, which
    // gives back the camera's own 2048 x 1536, turned as the photo was taken.
    const int w = decoded.value().image->width();
    const int h = decoded.value().image->height();
    EXPECT_EQ(w, static_cast<int>(std::lround(albumW / std::sqrt(2.0))));
    EXPECT_EQ(h, static_cast<int>(std::lround(albumH / std::sqrt(2.0))));
    EXPECT_EQ(std::max(w, h), 2048);
    EXPECT_EQ(std::min(w, h), 1536);

    // It is the second photo, the one picked, not the first: the two differ (the scene moves
    // between shots), and wherever they differ plainly the attachment is the second one.
    auto first = platform::decodeImageFile(photos[0].string());
    ASSERT_FALSE(first.isError()) << first.error().message();
    const CGImage& firstPhoto = *first.value().image;
    const CGImage& secondPhoto = *second.value().image;
    const CGImage& mailed = *decoded.value().image;
    ASSERT_EQ(first.value().orientation, UIImageOrientationUp);
    ASSERT_EQ(second.value().orientation, UIImageOrientationUp);
    const double mailedToSecond =
        meanDifference(mailed, wholeOf(mailed), secondPhoto, wholeOf(secondPhoto));
    EXPECT_LT(mailedToSecond, 3.0);
    const Likeness mailedLikeness =
        likeness(mailed, wholeOf(mailed), firstPhoto, wholeOf(firstPhoto), secondPhoto,
                 wholeOf(secondPhoto));
    ASSERT_GE(mailedLikeness.differing, 20) << "two shots should not be alike";
    EXPECT_GE(mailedLikeness.nearerSecond, mailedLikeness.differing * 95 / 100);

    // What the person saw: the screenshot shows that photo, fitted whole into the image view,
    // wherever the bars leave it uncovered.
    auto screenshot = platform::decodeImageFile((root / "viewer.png").string());
    ASSERT_FALSE(screenshot.isError()) << screenshot.error().message();
    const CGImage& screen = *screenshot.value().image;
    const float scale = float(screen.width()) / 320.0f;
    ASSERT_GT(scale, 0.0f);
    EXPECT_EQ(screen.height(), int(480 * scale));
    const auto shown = nlohmann::json::parse(readText(root / "shown.json"));
    const auto* shownView = findView(shown["views"], "imageView");
    ASSERT_TRUE(shownView);
    const float fx = (*shownView)["frame"][0], fy = (*shownView)["frame"][1];
    const float fw = (*shownView)["frame"][2], fh = (*shownView)["frame"][3];
    const float fit = std::min(fw / float(w), fh / float(h));
    const CGRect fitted =
        CGRectMake(fx + (fw - w * fit) / 2, fy + (fh - h * fit) / 2, w * fit, h * fit);
    // Rows clear of a 44-point bar at the top and at the bottom of the screen.
    const float top = std::max(CGRectGetMinY(fitted), 50.0f);
    const float bottom = std::min(CGRectGetMaxY(fitted), 430.0f);
    ASSERT_GT(bottom - top, 100.0f);
    const CGRect onScreen = CGRectMake(fitted.origin.x * scale, top * scale,
                                       fitted.size.width * scale, (bottom - top) * scale);
    auto inPhoto = [&](const CGImage& photo) {
        const float sx = float(photo.width()) / fitted.size.width;
        const float sy = float(photo.height()) / fitted.size.height;
        return CGRectMake(0, (top - CGRectGetMinY(fitted)) * sy, fitted.size.width * sx,
                          (bottom - top) * sy);
    };
    const double screenToShown = meanDifference(screen, onScreen, mailed, inPhoto(mailed));
    EXPECT_LT(screenToShown, 6.0);
    const Likeness seen = likeness(screen, onScreen, firstPhoto, inPhoto(firstPhoto), secondPhoto,
                                   inPhoto(secondPhoto));
    ASSERT_GE(seen.differing, 10);
    EXPECT_GE(seen.nearerSecond, seen.differing * 85 / 100);

    // Turned to landscape left at zoom 2, the photo's view is 480 x 320 scaled twice and
    // standing on its side: 640 wide and 960 high on screen.
    const auto turned = nlohmann::json::parse(readText(root / "turned.json"));
    EXPECT_EQ(turned["orientation"], 3);
    const auto* image = findView(turned["views"], "imageView");
    ASSERT_TRUE(image);
    EXPECT_EQ((*image)["frame"][2], 640);
    EXPECT_EQ((*image)["frame"][3], 960);

    // The copy is the same picture.
    const auto copied = nlohmann::json::parse(readText(root / "copied.json"));
    ASSERT_TRUE(copied["pasteboard"].is_object());
    EXPECT_EQ(copied["pasteboard"]["image"], nlohmann::json::array({w, h}));
    EXPECT_EQ(copied["controllers"].back(), "VXSlideshowViewController");

    // Back at the camera: the browser and the viewer are gone.
    const auto camera = nlohmann::json::parse(readText(root / "camera.json"));
    for (const auto& name : camera["controllers"]) {
        EXPECT_NE(name, "VXSlideshowViewController");
        EXPECT_NE(name, "UIImagePickerController");
    }
    EXPECT_EQ(camera["controllers"].front(), "VXImagePickerController");
    const auto* shutter = findView(camera["views"], "exposeButton");
    ASSERT_TRUE(shutter);
    EXPECT_EQ((*shutter)["hidden"], false);
}
