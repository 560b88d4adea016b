#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/AspectRatioFactory.h"
#include "app/Preferences.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Localization.h"
#include "platform/graphics/ImageCodecs.h"

namespace {

const std::string kImages = SNAPORA_RESOURCES_DIR "/images";

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    auto bytes = platform::readFile(path, std::size_t(16) << 20);
    EXPECT_FALSE(bytes.isError()) << path;
    return bytes.isError() ? std::vector<std::uint8_t>{} : bytes.releaseValue();
}

// The build draws the masks and thumbnails again for German, from the names the catalogue
// gives: an image whose name German writes the same is the English image byte for byte, and
// every other one differs, at the English image's size.
TEST(TranslatedImages, GermanMasksAndThumbnailsDifferExactlyWhereTheirNamesDo) {
    ::setenv("LANGUAGE", "de", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    platform::setUpLocalization(SNAPORA_BINARY_DIR "/locale");
    std::vector<std::string> germanNames;
    for (const auto& ratio : AspectRatioFactory::sharedInstance()->aspectRatios())
        germanNames.push_back(platform::translate(ratio->name()));
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");

    const auto& ratios = AspectRatioFactory::sharedInstance()->aspectRatios();
    int translated = 0;
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        const long index = static_cast<long>(i) + 1;
        const bool same = germanNames[i] == ratios[i]->name();
        translated += same ? 0 : 1;
        for (const std::string& name : {maskImageName(index), thumbImageName(index)}) {
            SCOPED_TRACE(name + " " + germanNames[i]);
            const auto english = bytesOf(kImages + "/" + name);
            const auto german = bytesOf(kImages + "/de/" + name);
            EXPECT_EQ(english == german, same);
            auto a = platform::decodeImageFile(kImages + "/" + name);
            auto b = platform::decodeImageFile(kImages + "/de/" + name);
            ASSERT_FALSE(a.isError() || b.isError());
            EXPECT_EQ(a.value().image->width(), b.value().image->width());
            EXPECT_EQ(a.value().image->height(), b.value().image->height());
        }
    }
    // The catalogue does translate them: a German drawing that fell back to English fails here.
    EXPECT_GT(translated, 0);
}

}  // namespace
