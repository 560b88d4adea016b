// A PipeWire node's params read into offers and controls, built here as a node would send
// them, malformed ones among them: what is well formed is read, the rest passed over.

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdint>
#include <vector>

#include "MediaTestSupport.h"
#include "platform/media/PipeWireParams.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <spa/param/props.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop

using namespace platform;

namespace {

// A builder with room of its own.
struct Pods {
    // The buffer is declared before the builder because members are initialised in order and the
    // builder takes its address. Pods built here point into these bytes, so they last as long as
    // this object, and a copy's builder would still write into the first one's buffer.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(8192);
    spa_pod_builder b =
        SPA_POD_BUILDER_INIT(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
};

// Builds an EnumFormat object of one pixel format, a choice of sizes and a range of rates. At
// least one size is needed, as the first is read without a check. The pod returned lies in the
// builder's memory.
const spa_pod* rawFormat(spa_pod_builder& b, std::uint32_t format,
                         std::vector<spa_rectangle> sizes) {
    // Each frame remembers where its container began, so that the pop can write the final size
    // there. They close in reverse order: the choice, then the object around it.
    spa_pod_frame object, choice;
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                        SPA_FORMAT_VIDEO_format, SPA_POD_Id(format), 0);
    // This writes just the key; the next pod pushed, here the whole choice, becomes its value.
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Enum, 0);
    // The first value of an enum choice is its default and the alternatives follow, so the first
    // size goes in twice: 1280x720 and 640x480 are stored as 1280x720, 1280x720, 640x480.
    spa_pod_builder_rectangle(&b, sizes[0].width, sizes[0].height);
    for (const auto& s : sizes) spa_pod_builder_rectangle(&b, s.width, s.height);
    spa_pod_builder_pop(&b, &choice);
    // Any rate from 5 to 30, as a converter offers.
    const spa_fraction fastest{30, 1}, slowest{5, 1};
    // The macro takes the default, then the lowest, then the highest: 30 by default, from 5 to 30.
    // The closing 0 ends the list of keys.
    spa_pod_builder_add(&b, SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&fastest, &slowest, &fastest), 0);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

}  // namespace

TEST(PipeWireParams, AFormatOffersEachOfItsSizesAtEachRateWithinItsRange) {
    Pods pods;
    const spa_pod* yuy2 = rawFormat(pods.b, SPA_VIDEO_FORMAT_YUY2, {{1280, 720}, {640, 480}});
    const auto offers = offersOfPipeWireFormat(yuy2);
    std::vector<CameraOffer> expected;
    // The order is part of what is expected: sizes as the node listed them, and under each the
    // rates from fast to slow. Two sizes at seven rates make 14 offers; the default size, twice in
    // the pod, must not be offered twice.
    for (PixelSize size : {PixelSize{1280, 720}, PixelSize{640, 480}})
        for (double fps : {30.0, 25.0, 24.0, 20.0, 15.0, 10.0, 5.0})
            expected.push_back({CameraPixelFormat::YUY2, size, fps});
    EXPECT_EQ(offers, expected);

    // A format nothing converts offers nothing, and is named for the reason why.
    std::vector<std::string> unreadable;
    // This pod is written after the first in the same buffer, which does not move, so the earlier
    // one stays readable.
    const spa_pod* grey = rawFormat(pods.b, SPA_VIDEO_FORMAT_GRAY8, {{640, 480}});
    EXPECT_TRUE(offersOfPipeWireFormat(grey, &unreadable).empty());
    EXPECT_EQ(unreadable, std::vector<std::string>{"GRAY8"});
    // Not a format at all.
    const spa_pod* notAFormat = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &pods.b, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, SPA_PROP_brightness, SPA_POD_Int(3)));
    // An object of another type and a null pod both give an empty list, so a caller need not check
    // a param before passing it on.
    EXPECT_TRUE(offersOfPipeWireFormat(notAFormat).empty());
    EXPECT_TRUE(offersOfPipeWireFormat(nullptr).empty());
}

// Each row is one PropInfo and the control it must become. A row without a kind must give no
// control at all, and its remaining fields are fillers that are not compared.
TEST(PipeWireParams, PropInfoIsAControlOfItsKindWithItsRangeDefaultAndMenu) {
    Pods pods;
    auto& b = pods.b;
// A PropInfo object; the type is one of the SPA_POD_ macros, which are several arguments each.
#define info(id, name, ...)                                                    \
    static_cast<const spa_pod*>(spa_pod_builder_add_object(                    \
        &b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_id,    \
        SPA_POD_Id(static_cast<std::uint32_t>(id)), SPA_PROP_INFO_description, \
        SPA_POD_String(name), SPA_PROP_INFO_type, __VA_ARGS__))
    struct Case {
        const char* what;
        // Points into the memory of the one builder that all rows share, so that builder has to
        // outlive the table.
        const spa_pod* param;
        std::optional<PictureControlKind> kind;
        PictureControlType type;
        std::int64_t minimum, maximum, step, defaultValue;
    };
    using K = PictureControlKind;
    using T = PictureControlType;
    // A range lists default, minimum, maximum, so (128, 0, 255) reads as 0 to 255 with default
    // 128, and step 1 since it names none. A step choice adds its step last: (4600, 2800, 6500,
    // 10) gives step 10. A boolean becomes 0 to 1. V4L2 controls are found by their id above
    // SPA_PROP_START_CUSTOM.
    const Case cases[] = {
        {"a range", info(SPA_PROP_brightness, "Brightness", SPA_POD_CHOICE_RANGE_Int(128, 0, 255)),
         K::Brightness, T::Integer, 0, 255, 1, 128},
        {"steps",
         info(SPA_PROP_START_CUSTOM + V4L2_CID_WHITE_BALANCE_TEMPERATURE, "WB",
              SPA_POD_CHOICE_STEP_Int(4600, 2800, 6500, 10)),
         K::WhiteBalanceTemperature, T::Integer, 2800, 6500, 10, 4600},
        {"a boolean",
         info(SPA_PROP_START_CUSTOM + V4L2_CID_FOCUS_AUTO, "Focus, Auto",
              SPA_POD_CHOICE_Bool(false)),
         K::FocusAuto, T::Boolean, 0, 1, 1, 0},
        {"known by its name",
         info(0x4000, "ColourTemperature", SPA_POD_CHOICE_RANGE_Int(5000, 2000, 9000)),
         K::WhiteBalanceTemperature, T::Integer, 2000, 9000, 1, 5000},
        {"an older exposure",
         info(SPA_PROP_exposure, "Exposure", SPA_POD_CHOICE_RANGE_Int(10, 1, 100)), K::ExposureTime,
         T::Integer, 1, 100, 1, 10},
        {"no picture control",
         info(SPA_PROP_device, "The V4L2 device", SPA_POD_String("/dev/video0")), std::nullopt,
         T::Integer, 0, 0, 0, 0},
        {"a kind Snapora does not show",
         info(SPA_PROP_START_CUSTOM + V4L2_CID_PAN_ABSOLUTE, "Pan",
              SPA_POD_CHOICE_RANGE_Int(0, -10, 10)),
         std::nullopt, T::Integer, 0, 0, 0, 0},
        {"a range upside down",
         info(SPA_PROP_contrast, "Contrast", SPA_POD_CHOICE_RANGE_Int(5, 10, 0)), std::nullopt,
         T::Integer, 0, 0, 0, 0},
        {"a fixed value", info(SPA_PROP_contrast, "Contrast", SPA_POD_Int(5)), std::nullopt,
         T::Integer, 0, 0, 0, 0},
        {"floats", info(SPA_PROP_gain, "Gain", SPA_POD_CHOICE_RANGE_Float(1.0f, 0.0f, 8.0f)),
         std::nullopt, T::Integer, 0, 0, 0, 0},
    };
#undef info
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto control = pictureControlOfPropInfo(c.param);
        // Compared first and with an assert, as both optionals are dereferenced below; a mismatch
        // ends the test here.
        ASSERT_EQ(control.has_value(), c.kind.has_value());
        if (!control) continue;
        EXPECT_EQ(control->kind, *c.kind);
        EXPECT_EQ(control->type, c.type);
        EXPECT_EQ(control->minimum, c.minimum);
        EXPECT_EQ(control->maximum, c.maximum);
        EXPECT_EQ(control->step, c.step);
        EXPECT_EQ(control->defaultValue, c.defaultValue);
        // A PropInfo describes a control without its present setting, so the value starts out as
        // the default until Props are read.
        EXPECT_EQ(control->value, c.defaultValue);
    }
    // No id, or no type: nothing.
    EXPECT_FALSE(pictureControlOfPropInfo(static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo, SPA_PROP_INFO_description,
        SPA_POD_String("Brightness"), SPA_PROP_INFO_type, SPA_POD_CHOICE_RANGE_Int(1, 0, 2)))));
    // The pod above had a good name and range but no id. This one has an id known from the first
    // row, so the lack of a type is what must rule it out.
    EXPECT_FALSE(pictureControlOfPropInfo(static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo,
                                   SPA_PROP_INFO_id, SPA_POD_Id(SPA_PROP_brightness)))));
}

TEST(PipeWireParams, AMenusLabelsAreItsEntriesAndHalfAPairIsLeftOut) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, const char*>> labels;
        // Adds one more integer with no string after it, which makes the list end in half a pair.
        bool trailingValue;
        std::vector<PictureControlMenuEntry> menu;
    };
    const Case cases[] = {
        {"whole",
         {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}},
         false,
         {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}},
        {"a value without its label",
         {{0, "Disabled"}, {1, "50 Hz"}},
         true,
         {{0, "Disabled"}, {1, "50 Hz"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pods pods;
        auto& b = pods.b;
        spa_pod_frame object, labels;
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_PropInfo, SPA_PARAM_PropInfo);
        // The first argument of the enum macro is the number of values, the second the value
        // itself, so the choice holds just the default, 1. The other entries can be learned from
        // the labels alone.
        spa_pod_builder_add(&b, SPA_PROP_INFO_id,
                            SPA_POD_Id(SPA_PROP_START_CUSTOM + V4L2_CID_POWER_LINE_FREQUENCY),
                            SPA_PROP_INFO_type, SPA_POD_CHOICE_ENUM_Int(1, 1),
                            SPA_PROP_INFO_description, SPA_POD_String("Power Line Frequency"), 0);
        spa_pod_builder_prop(&b, SPA_PROP_INFO_labels, 0);
        spa_pod_builder_push_struct(&b, &labels);
        // The labels are one flat struct in which values and strings alternate: 0, "Disabled", 1,
        // "50 Hz" and so on. The reader has to pair them up itself.
        for (const auto& [v, label] : c.labels) {
            spa_pod_builder_int(&b, v);
            spa_pod_builder_string(&b, label);
        }
        // The struct then reads 0, "Disabled", 1, "50 Hz", 9. The 9 must be dropped without
        // costing the two whole entries before it.
        if (c.trailingValue) spa_pod_builder_int(&b, 9);
        // The inner struct closes before its object, and the param may be read once both are
        // closed, as their sizes are final then.
        spa_pod_builder_pop(&b, &labels);
        const auto* param = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
        const auto control = pictureControlOfPropInfo(param);
        ASSERT_TRUE(control);
        // Int pods made Integer controls in the test above; an enum choice with labels must make a
        // Menu of the same pod type.
        EXPECT_EQ(control->type, PictureControlType::Menu);
        EXPECT_EQ(control->menu, c.menu);
        EXPECT_EQ(control->defaultValue, 1);
    }
}

// A round trip: a value is written as Props for a control, then read back into a list of controls.
// What lies outside the range is expected at its nearest end.
TEST(PipeWireParams, AControlSetIsPropsThatReadBackAsTheValueInItsRange) {
    // Filled by position, so the order must follow the struct's members. The present value, 128,
    // is what the end of the test expects to find untouched.
    PictureControl brightness{PictureControlKind::Brightness,
                              SPA_PROP_brightness,
                              "Brightness",
                              PictureControlType::Integer,
                              0,
                              255,
                              1,
                              128,
                              128,
                              {},
                              false,
                              false};
    PictureControl automatic{PictureControlKind::WhiteBalanceAuto,
                             SPA_PROP_START_CUSTOM + V4L2_CID_AUTO_WHITE_BALANCE,
                             "White Balance, Automatic",
                             PictureControlType::Boolean,
                             0,
                             1,
                             1,
                             1,
                             1,
                             {},
                             false,
                             false};
    struct Case {
        // Has to point at one of the two controls above, because the loop compares addresses to
        // know which one to look at.
        const PictureControl* control;
        std::int64_t set, reads;
        std::uint32_t podType;
    };
    // For brightness, 0 to 255, 999 reads back as 255 and -5 as 0. For the boolean, 0 to 1, a 7
    // reads back as 1.
    const Case cases[] = {
        {&brightness, 200, 200, SPA_TYPE_Int}, {&brightness, 999, 255, SPA_TYPE_Int},
        {&brightness, -5, 0, SPA_TYPE_Int},    {&automatic, 0, 0, SPA_TYPE_Bool},
        {&automatic, 7, 1, SPA_TYPE_Bool},
    };
    for (const Case& c : cases) {
        Pods pods;
        const spa_pod* props = pipeWirePropsSetting(pods.b, *c.control, c.set);
        ASSERT_TRUE(props);
        const spa_pod_prop* prop = spa_pod_find_prop(props, nullptr, c.control->id);
        ASSERT_TRUE(prop);
        // The pod's type matters as well as its number: a boolean control has to be sent as Bool,
        // not as an Int of 0 or 1.
        EXPECT_EQ(prop->value.type, c.podType);
        std::vector<PictureControl> controls = {brightness, automatic};
        // -1 lies outside both ranges, so the value expected below can have come from nowhere but
        // the props.
        controls[0].value = controls[1].value = -1;
        EXPECT_TRUE(readPipeWireProps(props, controls));
        const auto& read = c.control == &brightness ? controls[0] : controls[1];
        EXPECT_EQ(read.value, c.reads) << c.set;
    }
    // Values of another type, and props of no control, change nothing.
    Pods pods;
    // Brightness is in the list but comes as a string; contrast comes as a proper integer but is
    // not in the list. Neither may count as a change.
    const spa_pod* odd = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &pods.b, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props, SPA_PROP_brightness, SPA_POD_String("up"),
        SPA_PROP_contrast, SPA_POD_Int(3)));
    std::vector<PictureControl> controls = {brightness};
    EXPECT_FALSE(readPipeWireProps(odd, controls));
    // Still the value it was declared with: a pod that cannot be read must not reset the control
    // either.
    EXPECT_EQ(controls[0].value, 128);
    EXPECT_FALSE(readPipeWireProps(nullptr, controls));
}
