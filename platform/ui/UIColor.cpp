/*
 * Makes colours of four components, each held between 0 and 1. The factories, the hex parser and
 * the named colours all end in create(), whose constructor does the clamping, so callers need not
 * check ranges. Each call makes a new object, so two colours are compared with isEqual() and not
 * by pointer.
 */
#include "platform/ui/UIColor.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/ClassRegistration.h"

namespace {
CGFloat clamp01(CGFloat v) { return std::clamp<CGFloat>(v, 0, 1); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

const ClassInfo& UIColor::classInfo() {
    static const ClassInfo info = ClassBuilder<UIColor, Object>("UIColor").build();
    return info;
}

template <>
const platform::ClassRegistration<UIColor> platform::ClassRegistration<UIColor>::entry =
    platform::ClassRegistration<UIColor>();

// Values out of range are clamped, not rejected: a red of 1.5 becomes 1 and one of -0.2 becomes 0.
UIColor::UIColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
    : m_red(clamp01(red)),
      m_green(clamp01(green)),
      m_blue(clamp01(blue)),
      m_alpha(clamp01(alpha)) {}

std::shared_ptr<UIColor> UIColor::create(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    return std::shared_ptr<UIColor>(new UIColor(red, green, blue, alpha));
}

std::shared_ptr<UIColor> UIColor::colorWithRed(CGFloat red, CGFloat green, CGFloat blue,
                                               CGFloat alpha) {
    return create(red, green, blue, alpha);
}

std::shared_ptr<UIColor> UIColor::colorWithWhite(CGFloat white, CGFloat alpha) {
    return create(white, white, white, alpha);
}

// Reads "#RRGGBB" or "#RRGGBBAA" in either letter case and returns null for anything else.
// "#FF8000" gives red 1, green 128 / 255 (about 0.502), blue 0 and alpha 1.
std::shared_ptr<UIColor> UIColor::fromHexString(std::string_view text) {
    if (text.empty() || text[0] != '#') return nullptr;
    text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return nullptr;
    // The last entry is the alpha that stays in place when only six digits are given.
    CGFloat parts[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return nullptr;
        parts[i] = static_cast<CGFloat>(hi * 16 + lo) / 255.0f;
    }
    return create(parts[0], parts[1], parts[2], parts[3]);
}

std::shared_ptr<UIColor> UIColor::blackColor() { return create(0, 0, 0, 1); }
std::shared_ptr<UIColor> UIColor::whiteColor() { return create(1, 1, 1, 1); }
std::shared_ptr<UIColor> UIColor::clearColor() { return create(0, 0, 0, 0); }
std::shared_ptr<UIColor> UIColor::grayColor() { return create(0.5f, 0.5f, 0.5f, 1); }
std::shared_ptr<UIColor> UIColor::darkGrayColor() {
    return create(1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1);
}
std::shared_ptr<UIColor> UIColor::lightGrayColor() {
    return create(2 / 3.0f, 2 / 3.0f, 2 / 3.0f, 1);
}
std::shared_ptr<UIColor> UIColor::redColor() { return create(1, 0, 0, 1); }
std::shared_ptr<UIColor> UIColor::greenColor() { return create(0, 1, 0, 1); }
std::shared_ptr<UIColor> UIColor::blueColor() { return create(0, 0, 1, 1); }
std::shared_ptr<UIColor> UIColor::yellowColor() { return create(1, 1, 0, 1); }

std::shared_ptr<UIColor> UIColor::colorWithAlphaComponent(CGFloat alpha) const {
    return create(m_red, m_green, m_blue, alpha);
}

// Compares exactly, without tolerance: "#808080" has components of 128 / 255 and so differs from
// grayColor() with its 0.5.
bool UIColor::isEqual(const UIColor& other) const {
    return m_red == other.m_red && m_green == other.m_green && m_blue == other.m_blue &&
           m_alpha == other.m_alpha;
}
