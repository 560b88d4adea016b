/*
 * Turns a camera's raw offers into a short list to choose from, by filtering, sorting and then
 * dropping duplicates.
 */
#include "platform/media/CameraOffer.h"

#include <algorithm>
#include <cstdint>

#include "platform/media/FrameConverter.h"

namespace platform {

std::vector<CameraOffer> cameraOfferList(std::vector<CameraOffer> offers) {
    auto area = [](const CameraOffer& o) {
        // Widened before multiplying, as 65536 x 65536 would overflow an int.
        return static_cast<std::int64_t>(o.size.width) * o.size.height;
    };
    std::erase_if(offers, [&](const CameraOffer& o) {
        return o.size.width <= 0 || o.size.height <= 0 || area(o) > kMaxCameraPixels;
    });
    std::ranges::stable_sort(offers, [&](const CameraOffer& a, const CameraOffer& b) {
        if (area(a) != area(b)) return area(a) > area(b);
        // Sizes of equal area, such as 1600 x 1200 and 1200 x 1600, must not interleave: unique
        // below only compares neighbours.
        if (a.size.width != b.size.width) return a.size.width > b.size.width;
        if (a.framesPerSecond != b.framesPerSecond) return a.framesPerSecond > b.framesPerSecond;
        return cameraPixelFormatRank(a.format) > cameraPixelFormatRank(b.format);
    });
    // Alike in size and rate: the first, the cheapest, stays.
    offers.erase(std::unique(offers.begin(), offers.end(),
                             [](const CameraOffer& a, const CameraOffer& b) {
                                 return a.size == b.size && a.framesPerSecond == b.framesPerSecond;
                             }),
                 offers.end());
    return offers;
}

}  // namespace platform
