// What marks a window for drawing again. Every property a control draws marks it, and each
// case here also shows that the property is drawn (the pixels change); changes that do not
// alter the screen mark nothing, so an idle window costs no drawing.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "UITestSupport.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/render/Renderer.h"
#include "tests/support/SolidImage.h"

namespace {

using test_support::solidImage;

// One of each control in a window, all visible.
struct Scene {
    std::shared_ptr<UIWindow> window = UIWindow::create();
    std::shared_ptr<UIView> box = UIView::create(CGRectMake(250, 10, 50, 50));
    // The frame is in the box's coordinates and reaches to 70 while the box ends at 50, so turning
    // clipping on cuts a visible part away.
    std::shared_ptr<UIView> overhang = UIView::create(CGRectMake(40, 40, 30, 30));
    // Overlaps the overhang in the square from 40 to 50. Without that overlap, changing the order
    // of the two would alter no pixel and the front and back cases would fail.
    std::shared_ptr<UIView> cover = UIView::create(CGRectMake(30, 30, 20, 20));
    // Too narrow for its long text on one line, which gives the case that lifts the line limit
    // something to show.
    std::shared_ptr<UILabel> label = UILabel::create(CGRectMake(10, 10, 120, 60));
    // Far wider than its two letters, so moving the text to the right edge is plain to see.
    std::shared_ptr<UILabel> caption = UILabel::create(CGRectMake(10, 205, 300, 20));
    std::shared_ptr<UIButton> button = UIButton::create(CGRectMake(140, 10, 100, 40));
    // A square frame for an image of 20 by 10, so fitting it with its proportions kept looks
    // different from filling the frame.
    std::shared_ptr<UIImageView> image = UIImageView::create(CGRectMake(10, 230, 60, 60));
    std::shared_ptr<UISlider> slider = UISlider::create(CGRectMake(80, 60, 200, 23));
    // Only the origin is given. The case that turns the switch on needs visible pixels, so it
    // counts on the control having a size of its own.
    std::shared_ptr<UISwitch> toggle = UISwitch::create(CGRectMake(10, 100, 0, 0));
    std::shared_ptr<UITextField> field = UITextField::create(CGRectMake(110, 100, 200, 30));
    std::shared_ptr<UITextView> text = UITextView::create(CGRectMake(10, 140, 300, 60));
    std::shared_ptr<UINavigationBar> navigationBar =
        UINavigationBar::create(CGRectMake(0, 300, 320, 44));
    std::shared_ptr<UIToolbar> toolbar = UIToolbar::create(CGRectMake(0, 400, 320, 44));

    // The values set here are the starting point of both tables below. The first table must move
    // away from them and the second repeats several of them, so a change here has to be carried
    // over there.
    Scene() {
        window->setBackgroundColor(UIColor::whiteColor());
        box->setBackgroundColor(UIColor::blueColor());
        overhang->setBackgroundColor(UIColor::redColor());
        box->addSubview(overhang);
        cover->setBackgroundColor(UIColor::greenColor());
        box->addSubview(cover);
        caption->setText("Hi");
        // With limits of 0 and 1 the thumb stands half way. A minimum of -1 moves it to 1.5 / 2 =
        // 0.75 of the track and a maximum of 4 to 0.5 / 4 = 0.125, so both limit cases change the
        // picture.
        slider->setValue(0.5f);
        label->setText("Hello there, this wraps");
        button->setTitle("Tap");
        button->setBackgroundColor(UIColor::darkGrayColor());
        image->setImage(solidImage(20, 10, 0, 200, 0));
        field->setBorderStyle(UITextBorderStyleRoundedRect);
        // Text and placeholder are both set, but the placeholder is not seen as long as there is
        // text.
        field->setText("abc");
        field->setPlaceholder("name");
        text->setText("Some text");
        navigationBar->pushNavigationItem(UINavigationItem::create("Title"), false);
        toolbar->setItems(
            {UIBarButtonItem::create("Done", UIBarButtonItemStyleBordered, nullptr, "")});
        // The element type is spelled out because the pointers have different types and a bare
        // braced list could not settle on one. The toolbar comes last and so lies in front, which
        // the case "front-most to front" depends on.
        for (const std::shared_ptr<UIView>& v : std::initializer_list<std::shared_ptr<UIView>>{
                 box, label, caption, button, image, slider, toggle, field, text, navigationBar,
                 toolbar})
            window->addSubview(v);
        window->makeKeyAndVisible();
    }
};

// One row of a table: a label for the failure trace and a single change, applied to whatever scene
// it is given, so rows share no state.
struct Case {
    const char* name;
    std::function<void(Scene&)> change;
};

class NeedsDisplay : public UITest {
protected:
    // Draws the scene and returns a copy of the pixels, so an earlier picture stays valid whatever
    // the next drawing does to the surface. Drawing also clears the marks, so needsDisplay() has
    // to be read before calling this.
    std::vector<std::uint8_t> draw(Scene& scene) {
        // Nothing here moves the run loop, so the two pictures of a case are drawn for the same
        // moment and differ only through the change.
        cairo_surface_t* s = renderer.renderScreen(scene.window, RunLoop::main().now(), 1);
        const auto* data = cairo_image_surface_get_data(s);
        // The size is stride times height, which takes in any padding at the end of the rows.
        return {data, data + std::size_t(cairo_image_surface_get_stride(s)) *
                                 std::size_t(cairo_image_surface_get_height(s))};
    }

    // Shared by all the scenes of one test, so anything it keeps from one scene must not show in
    // the next.
    platform::Renderer renderer;
};

TEST_F(NeedsDisplay, EachDrawnPropertyOfEachControlMarksTheWindow) {
    // Each change has to be visible in this particular scene, or the pixel check fails even though
    // the mark was set. A new drawn property needs a row here, and perhaps something in Scene that
    // brings it out.
    const Case cases[] = {
        {"view frame", [](Scene& s) { s.box->setFrame(CGRectMake(240, 20, 60, 40)); }},
        {"view center", [](Scene& s) { s.box->setCenter(CGPointMake(200, 250)); }},
        {"view bounds", [](Scene& s) { s.box->setBounds(CGRectMake(0, 0, 20, 20)); }},
        {"view transform",
         [](Scene& s) { s.box->setTransform(CGAffineTransformMakeRotation(0.7f)); }},
        {"view alpha", [](Scene& s) { s.box->setAlpha(0.5f); }},
        {"view hidden", [](Scene& s) { s.box->setHidden(true); }},
        {"view background", [](Scene& s) { s.box->setBackgroundColor(UIColor::greenColor()); }},
        {"view clips", [](Scene& s) { s.box->setClipsToBounds(true); }},
        {"subview added",
         [](Scene& s) {
             auto v = UIView::create(CGRectMake(0, 0, 9, 9));
             // A view without a background would add nothing to the picture, so the new one gets a
             // colour unlike the box's blue.
             v->setBackgroundColor(UIColor::blackColor());
             s.box->addSubview(v);
         }},
        {"subview removed", [](Scene& s) { s.overhang->removeFromSuperview(); }},
        {"subview to front", [](Scene& s) { s.box->bringSubviewToFront(s.overhang); }},
        {"subview to back", [](Scene& s) { s.box->sendSubviewToBack(s.cover); }},
        {"label text", [](Scene& s) { s.label->setText("Bye"); }},
        {"label colour", [](Scene& s) { s.label->setTextColor(UIColor::redColor()); }},
        {"label font size", [](Scene& s) { s.label->setFontSize(9); }},
        {"label bold", [](Scene& s) { s.label->setBold(true); }},
        {"label alignment", [](Scene& s) { s.caption->setTextAlignment(UITextAlignmentRight); }},
        {"label lines", [](Scene& s) { s.label->setNumberOfLines(0); }},
        {"button title", [](Scene& s) { s.button->setTitle("Press"); }},
        {"button title colour", [](Scene& s) { s.button->setTitleColor(UIColor::yellowColor()); }},
        {"button image", [](Scene& s) { s.button->setImage(solidImage(8, 8, 0, 0, 255)); }},
        {"button background image",
         [](Scene& s) { s.button->setBackgroundImage(solidImage(8, 8, 255, 0, 0)); }},
        {"button type", [](Scene& s) { s.button->setButtonType(UIButtonTypeRoundedRect); }},
        {"button enabled", [](Scene& s) { s.button->setEnabled(false); }},
        {"button highlighted", [](Scene& s) { s.button->setHighlighted(true); }},
        {"image", [](Scene& s) { s.image->setImage(solidImage(20, 10, 0, 0, 200)); }},
        {"image content mode",
         [](Scene& s) { s.image->setContentMode(UIViewContentModeScaleAspectFit); }},
        {"slider value", [](Scene& s) { s.slider->setValue(0.8f); }},
        {"slider minimum", [](Scene& s) { s.slider->setMinimumValue(-1); }},
        {"slider maximum", [](Scene& s) { s.slider->setMaximumValue(4); }},
        {"slider enabled", [](Scene& s) { s.slider->setEnabled(false); }},
        {"switch on", [](Scene& s) { s.toggle->setOn(true); }},
        {"field text", [](Scene& s) { s.field->setText("abcdef"); }},
        {"field placeholder",
         [](Scene& s) {
             // The text goes first, since the placeholder shows only in an empty field.
             s.field->setText("");
             s.field->setPlaceholder("other");
         }},
        {"field editing", [](Scene& s) { s.field->becomeFirstResponder(); }},
        {"field secure", [](Scene& s) { s.field->setSecureTextEntry(true); }},
        {"field border", [](Scene& s) { s.field->setBorderStyle(UITextBorderStyleLine); }},
        {"field font size", [](Scene& s) { s.field->setFontSize(30); }},
        {"field colour", [](Scene& s) { s.field->setTextColor(UIColor::redColor()); }},
        {"text view text", [](Scene& s) { s.text->setText("Other words"); }},
        {"text view font size", [](Scene& s) { s.text->setFontSize(30); }},
        {"text view colour", [](Scene& s) { s.text->setTextColor(UIColor::redColor()); }},
        {"text view editing", [](Scene& s) { s.text->becomeFirstResponder(); }},
        {"bar style", [](Scene& s) { s.navigationBar->setBarStyle(UIBarStyleBlack); }},
        {"bar tint", [](Scene& s) { s.navigationBar->setTintColor(UIColor::redColor()); }},
        {"bar translucent", [](Scene& s) { s.navigationBar->setTranslucent(true); }},
        {"bar items",
         [](Scene& s) {
             // Pushed without animation, so the new title is there in the next drawing and not
             // somewhere along a slide.
             s.navigationBar->pushNavigationItem(UINavigationItem::create("Next"), false);
         }},
        {"toolbar style", [](Scene& s) { s.toolbar->setBarStyle(UIBarStyleBlack); }},
        {"toolbar items", [](Scene& s) { s.toolbar->setItems({}); }},
        {"toolbar item style",
         [](Scene& s) { s.toolbar->items()[0]->setStyle(UIBarButtonItemStyleDone); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for every row keeps the changes from adding up.
        Scene scene;
        // Gives the picture to compare with and, just as needed, clears the marks that building
        // the scene has left. Without it the check after the change would pass for any row.
        const auto before = draw(scene);
        ASSERT_FALSE(scene.window->needsDisplay()) << "drawing clears the marks";
        c.change(scene);
        // Has to come before the second drawing, which would clear the mark.
        EXPECT_TRUE(scene.window->needsDisplay());
        // The result goes into a bool so that a failure prints one word and not the bytes of two
        // whole pictures.
        const bool shows = draw(scene) != before;
        EXPECT_TRUE(shows) << "the change shows";
    }
}

TEST_F(NeedsDisplay, ChangesThatShowNothingMarkNothing) {
    // Most rows set a value the scene already has, such as "abc" in the field, blue for the box or
    // the toolbar in front. The others change something that is not drawn, like a tag, an action
    // or whether touches are taken. The last one changes a label with no superview, so there is no
    // window for its mark to reach.
    const Case cases[] = {
        {"tag", [](Scene& s) { s.box->setTag(7); }},
        {"name", [](Scene& s) { s.box->setName("box"); }},
        {"touches", [](Scene& s) { s.box->setUserInteractionEnabled(false); }},
        {"same frame", [](Scene& s) { s.box->setFrame(s.box->frame()); }},
        {"same alpha", [](Scene& s) { s.box->setAlpha(1); }},
        {"same hidden", [](Scene& s) { s.box->setHidden(false); }},
        {"an equal colour", [](Scene& s) { s.box->setBackgroundColor(UIColor::blueColor()); }},
        {"front-most to front", [](Scene& s) { s.window->bringSubviewToFront(s.toolbar); }},
        {"same text", [](Scene& s) { s.label->setText(s.label->text()); }},
        {"same image", [](Scene& s) { s.image->setImage(s.image->image()); }},
        {"same value", [](Scene& s) { s.slider->setValue(s.slider->value()); }},
        {"slider held", [](Scene& s) { s.slider->setHighlighted(true); }},
        {"continuous", [](Scene& s) { s.slider->setContinuous(false); }},
        {"same switch", [](Scene& s) { s.toggle->setOn(false); }},
        {"same field text", [](Scene& s) { s.field->setText("abc"); }},
        {"field disabled", [](Scene& s) { s.field->setEnabled(false); }},
        {"an action",
         [](Scene& s) { s.button->addTarget(nullptr, "tap", UIControlEventTouchUpInside); }},
        {"hit-testing", [](Scene& s) { s.window->hitTest(CGPointMake(20, 20)); }},
        {"layout with nothing to do", [](Scene& s) { s.window->layoutIfNeeded(); }},
        {"a view outside the window", [](Scene&) { UILabel::create()->setText("elsewhere"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const auto before = draw(scene);
        c.change(scene);
        // Read before the next drawing, since that would hide a mark set by mistake.
        EXPECT_FALSE(scene.window->needsDisplay());
        // The other half of the promise: if a change altered the picture without marking the
        // window, the screen would stay out of date, and this comparison would catch it.
        const bool same = draw(scene) == before;
        EXPECT_TRUE(same);
    }
}

// A mark deep in the tree reaches the window however many marked views lie between.
TEST_F(NeedsDisplay, AMarkReachesTheWindowThroughMarkedAncestors) {
    Scene scene;
    // Clears the marks left from building the scene.
    draw(scene);
    auto inner = UIView::create(CGRectMake(0, 0, 5, 5));
    scene.overhang->addSubview(inner);
    // Adding the view has marked the path above it, so a second drawing is needed to start the
    // real check with nothing marked.
    draw(scene);
    EXPECT_FALSE(scene.window->needsDisplay());
    // The mark has to climb from here through the overhang and the box before it gets to the
    // window.
    inner->setBackgroundColor(UIColor::greenColor());
    EXPECT_TRUE(inner->needsDisplay());
    EXPECT_TRUE(scene.overhang->needsDisplay());
    EXPECT_TRUE(scene.window->needsDisplay());
    EXPECT_FALSE(scene.label->needsDisplay()) << "only the path up is marked";
}

}  // namespace
