/*
 * Declares a shared colour value with no setters: the components are fixed at construction and
 * read through the accessors. Callers get instances from the static factories, since the
 * constructor is protected.
 */
#pragma once

// A colour as red, green, blue and alpha, each 0..1 (values outside are clamped).

#include <memory>
#include <optional>
#include <string_view>

#include "platform/core/Object.h"
#include "platform/graphics/CGGeometry.h"

class UIColor : public Object {
public:
    static const ClassInfo& classInfo();
    const ClassInfo& objectClass() const override { return classInfo(); }

    // Alpha may be left out here and is then opaque; colorWithRed and colorWithWhite need it
    // spelled out.
    static std::shared_ptr<UIColor> create(CGFloat red, CGFloat green, CGFloat blue,
                                           CGFloat alpha = 1);
    // colorWithRed:green:blue:alpha:
    static std::shared_ptr<UIColor> colorWithRed(CGFloat red, CGFloat green, CGFloat blue,
                                                 CGFloat alpha);
    static std::shared_ptr<UIColor> colorWithWhite(CGFloat white, CGFloat alpha);
    // "#rrggbb" or "#rrggbbaa"; nil for anything else.
    static std::shared_ptr<UIColor> fromHexString(std::string_view text);

    // The named colours make a new object on each call, so two blacks have different pointers.
    // Compare them with same or isEqual.
    static std::shared_ptr<UIColor> blackColor();
    static std::shared_ptr<UIColor> whiteColor();
    static std::shared_ptr<UIColor> clearColor();
    static std::shared_ptr<UIColor> grayColor();
    static std::shared_ptr<UIColor> darkGrayColor();
    static std::shared_ptr<UIColor> lightGrayColor();
    static std::shared_ptr<UIColor> redColor();
    static std::shared_ptr<UIColor> greenColor();
    static std::shared_ptr<UIColor> blueColor();
    static std::shared_ptr<UIColor> yellowColor();

    // Whether two colours (either may be nil) are the same colour.
    static bool same(const std::shared_ptr<UIColor>& a, const std::shared_ptr<UIColor>& b) {
        // With a nil on either side the pointers are compared, which is true only when both are
        // nil. This also keeps the component reads below from dereferencing nil.
        if (!a || !b) return a == b;
        return a->m_red == b->m_red && a->m_green == b->m_green && a->m_blue == b->m_blue &&
               a->m_alpha == b->m_alpha;
    }

    CGFloat red() const { return m_red; }
    CGFloat green() const { return m_green; }
    CGFloat blue() const { return m_blue; }
    CGFloat alpha() const { return m_alpha; }
    // Keeps red, green and blue and leaves this object as it was.
    std::shared_ptr<UIColor> colorWithAlphaComponent(CGFloat alpha) const;
    bool isEqual(const UIColor& other) const;

protected:
    UIColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);

private:
    CGFloat m_red, m_green, m_blue, m_alpha;
};
