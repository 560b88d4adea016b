// The encoder probe passes over hardware encoders that are missing or fail, as on these
// machines without a GPU, and takes the software one behind them.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/media/EncoderProbe.h"
#include "platform/media/GStreamer.h"

using namespace platform;

namespace {

// An encoder whose plugin is installed but that has no device to encode on: it fails on its
// first frame, as a VA-API encoder without a GPU does.
struct FailingEncoder {
    // GObject casts between an instance and its parent type by address, so the parent structure
    // has to be the first member.
    GstElement element;
};
// The class structure follows the same rule as the instance: the parent's class comes first.
struct FailingEncoderClass {
    GstElementClass parentClass;
};

// Both templates take any caps, so negotiation can't turn the element down and the failure comes
// with the first frame. They are globals because class and instance setup both use them.
GstStaticPadTemplate gSinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate gSourceTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

// A chain function owns the buffer it is given, so it is released even though nothing is encoded.
GstFlowReturn failOnFrame(GstPad*, GstObject* parent, GstBuffer* buffer) {
    gst_buffer_unref(buffer);
    // Posts an error message on the bus. Its text is what the probe reports as the reason, and the
    // tests below look for it word for word.
    GST_ELEMENT_ERROR(parent, LIBRARY, INIT, ("no VA display"), (nullptr));
    return GST_FLOW_ERROR;
}

void initFailingEncoderClass(gpointer klass, gpointer) {
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    // GStreamer keeps these pointers without copying the text, so they must be string literals or
    // live as long.
    gst_element_class_set_static_metadata(elementClass, "Failing encoder",
                                          "Codec/Encoder/Video/Hardware", "Has no device", "tests");
    gst_element_class_add_static_pad_template(elementClass, &gSinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &gSourceTemplate);
}

// Runs for each new element. The pads are named after the templates, and the element takes
// ownership of them when they are added.
void initFailingEncoder(GTypeInstance* instance, gpointer) {
    auto* element = GST_ELEMENT(instance);
    GstPad* sink = gst_pad_new_from_static_template(&gSinkTemplate, "sink");
    gst_pad_set_chain_function(sink, failOnFrame);
    gst_element_add_pad(element, sink);
    gst_element_add_pad(element, gst_pad_new_from_static_template(&gSourceTemplate, "src"));
}

void registerFailingEncoder() {
    // More than one test calls this, but a GType name can be registered only once in a process.
    // The static runs the lambda on the first call and keeps its result for later ones.
    static const bool registered = [] {
        // The type system and the registry must be ready before a type or an element is
        // registered.
        initGStreamer();
        GTypeInfo info{};
        info.class_size = sizeof(FailingEncoderClass);
        info.class_init = initFailingEncoderClass;
        info.instance_size = sizeof(FailingEncoder);
        info.instance_init = initFailingEncoder;
        const GType type =
            g_type_register_static(GST_TYPE_ELEMENT, "SnaporaFailingEncoder", &info, GTypeFlags(0));
        // Registered without a plugin, for this process alone. The rank of none keeps automatic
        // element selection from picking it, so it is used only by name.
        return gst_element_register(nullptr, "snaporafailingenc", GST_RANK_NONE, type) == TRUE;
    }();
    ASSERT_TRUE(registered);
}

// These two stand in for the functions that describe an encoder for a target; they ignore the
// target and name the element alone.
std::string failing(const EncodeTarget&) { return "snaporafailingenc"; }
std::string missing(const EncodeTarget&) { return "snaporamissingenc"; }

const VideoEncoderEntry& entryNamed(const char* element) {
    for (const auto& entry : videoEncoders())
        if (std::strcmp(entry.element, element) == 0) return entry;
    // A reference has to be returned even when nothing matches, so the failure is recorded and the
    // first entry is given back.
    ADD_FAILURE() << element << " is not in the table";
    return videoEncoders().front();
}

}  // namespace

TEST(EncoderProbe, PassesOverMissingAndFailingHardwareForTheSoftwareEncoder) {
    registerFailingEncoder();
    const VideoEncoderEntry& vp8 = entryNamed("vp8enc");
    // The order is the preference: the software encoder comes last, so both hardware entries have
    // to be refused before it is reached.
    const VideoEncoderEntry table[] = {
        {"snaporamissingenc", VideoContainer::WebM, EncoderKind::Hardware, missing, ""},
        {"snaporafailingenc", VideoContainer::WebM, EncoderKind::Hardware, failing, ""},
        vp8,
    };
    auto choice = probeEncoders(VideoContainer::WebM, table);
    ASSERT_FALSE(choice.isError()) << choice.error().message();
    ASSERT_TRUE(choice.value().video);
    EXPECT_STREQ(choice.value().video->element, "vp8enc");
    EXPECT_EQ(choice.value().video->kind, EncoderKind::Software);
    // At least two, as later refusals may be added behind these. The first two must stand in table
    // order.
    ASSERT_GE(choice.value().refused.size(), 2u);
    EXPECT_EQ(choice.value().refused[0], "snaporamissingenc: not installed");
    EXPECT_EQ(choice.value().refused[1], "snaporafailingenc: no VA display");
    ASSERT_TRUE(choice.value().audio);
    EXPECT_STREQ(choice.value().audio->element, "opusenc");
}

TEST(EncoderProbe, NoWorkingEncoderIsAnErrorThatSaysWhy) {
    registerFailingEncoder();
    // The single entry for this container fails, so nothing is left to fall back on and the reason
    // has to reach the error message.
    const VideoEncoderEntry table[] = {
        {"snaporafailingenc", VideoContainer::MP4, EncoderKind::Hardware, failing, "h264parse"},
    };
    auto choice = probeEncoders(VideoContainer::MP4, table);
    ASSERT_TRUE(choice.isError());
    EXPECT_EQ(choice.error().code(), ErrorCode::Unsupported);
    EXPECT_NE(choice.error().message().find("snaporafailingenc: no VA display"), std::string::npos)
        << choice.error().message();
}

TEST(EncoderProbe, WithoutAGpuTheMachinesOwnProbeFallsBackToSoftware) {
    const auto& webm = encodersFor(VideoContainer::WebM);
    ASSERT_FALSE(webm.isError()) << webm.error().message();
    if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "this machine has a GPU";
    EXPECT_EQ(webm.value().video->kind, EncoderKind::Software);
    EXPECT_STREQ(webm.value().video->element, "vp8enc");
    // Every hardware candidate was tried or looked for, and said why not.
    for (const auto& entry : videoEncoders())
        if (entry.container == VideoContainer::WebM && entry.kind == EncoderKind::Hardware) {
            bool said = false;
            for (const auto& why : webm.value().refused)
                said = said || why.starts_with(std::string(entry.element) + ": ");
            EXPECT_TRUE(said) << entry.element;
        }
}

TEST(EncoderProbe, BitRatesFollowTheQualityAndThePicture) {
    const EncodeTarget hd{1920, 1080, 30, VideoQuality::Standard};
    EXPECT_EQ(videoBitRate(hd), 4976640);  // 0.08 bits a pixel of 62.2 million a second
    // Copies of the same target, each changed in one respect, so a difference in rate has a single
    // cause.
    EncodeTarget low = hd, high = hd, small = hd;
    low.quality = VideoQuality::Low;
    high.quality = VideoQuality::High;
    small.width = 320;
    small.height = 240;
    EXPECT_EQ(videoBitRate(low) * 2, videoBitRate(hd));
    EXPECT_EQ(videoBitRate(high), videoBitRate(hd) * 2);
    // The small picture has 1/27 of the pixels: 2,073,600 against 76,800. A rate in strict
    // proportion would be 184,320, and the limit of 248,832 leaves some room above it.
    EXPECT_LT(videoBitRate(small), videoBitRate(hd) / 20);
}
