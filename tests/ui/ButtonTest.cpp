/*
 * Checks that a button's image view is one lasting subview: a state change swaps its image and
 * refits its bounds about the button's center, while the content mode and transform set by the
 * caller stay.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "UITestSupport.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"

namespace {

class ButtonTest : public UITest {};

std::shared_ptr<UIImage> image(int w, int h) {
    auto picture = CGImage::allocate(w, h, CGPixelFormat::BGRX);
    std::fill(picture.pixels, picture.pixels + static_cast<std::size_t>(w) * h * 4, 0);
    return UIImage::imageWithCGImage(picture.image);
}

TEST_F(ButtonTest, TheImageViewIsARealSubviewThatKeepsItsTurnAcrossStateChanges) {
    auto button = UIButton::create(CGRectMake(0, 0, 64, 48));
    auto normal = image(30, 20);
    auto disabled = image(10, 10);
    button->setImage(normal);
    button->setImage(disabled, UIControlStateDisabled);
    auto icon = button->imageView();
    ASSERT_EQ(icon->superview(), button);
    EXPECT_EQ(icon->image(), normal);
    // A 30 by 20 image centred in 64 by 48 starts at ((64 - 30) / 2, (48 - 20) / 2) = (17, 14).
    EXPECT_EQ(icon->frame(), CGRectMake(17, 14, 30, 20));

    icon->setContentMode(UIViewContentModeCenter);
    icon->setTransform(CGAffineTransformMakeRotation(3.14159265f / 2));
    button->setEnabled(false);
    EXPECT_EQ(icon->image(), disabled);
    // Bounds and center are compared because the frame of a turned view is the box around it, so
    // 30 by 20 would read as 20 by 30.
    EXPECT_EQ(icon->bounds(), CGRectMake(0, 0, 10, 10));
    EXPECT_EQ(icon->center(), CGPointMake(32, 24));
    EXPECT_EQ(icon->contentMode(), UIViewContentModeCenter);
    button->setEnabled(true);
    EXPECT_EQ(icon->image(), normal);
    EXPECT_EQ(icon->bounds(), CGRectMake(0, 0, 30, 20));
    EXPECT_NEAR(icon->transform().b, 1.0f, 1e-6);  // still turned

    // A state without a title of its own shows the normal one.
    button->setTitle("Go");
    button->setHighlighted(true);
    EXPECT_EQ(button->currentTitle(), "Go");
}

}  // namespace
