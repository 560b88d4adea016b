/*
 * Wraps GStreamer's C calls so that references and errors are released on each path and failures
 * come back as Error. Building a pipeline or looking up an element starts the library first;
 * waitForEnd and childNamed work on elements that already exist.
 */
#include "platform/media/GStreamer.h"

#include <mutex>

#include "platform/core/Localization.h"

namespace platform {

void initGStreamer() {
    static std::once_flag once;
    // A thread arriving during the first call waits until gst_init is done.
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

std::string takeMessage(GError* error) {
    if (!error) return "unknown error";
    // Copied before the free, which takes the message with it; the caller must not use the error
    // afterwards.
    std::string text = error->message ? error->message : "unknown error";
    g_error_free(error);
    return text;
}

ErrorOr<GstRef<GstElement>> parsePipeline(const std::string& description) {
    initGStreamer();
    GError* error = nullptr;
    // Fatal errors only: a missing element or a link that cannot be made is an error, not a
    // half-made pipeline.
    GstElement* made =
        gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &error);
    if (error) {
        // An element can come back along with an error, and no handle owns it yet.
        if (made) gst_object_unref(made);
        return Error(ErrorCode::Unsupported, takeMessage(error), "GStreamer");
    }
    if (!made) return Error(ErrorCode::Failed, _("the pipeline could not be made"), "GStreamer");
    return GstRef<GstElement>(made);
}

GstRef<GstElement> childNamed(GstElement* bin, const char* name) {
    if (!bin || !GST_IS_BIN(bin)) return nullptr;
    // The search goes into nested bins too.
    return GstRef<GstElement>(gst_bin_get_by_name(GST_BIN(bin), name));
}

bool hasElement(const char* name) {
    initGStreamer();
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) return false;
    gst_object_unref(factory);
    return true;
}

ErrorOr<void> waitForEnd(GstElement* pipeline, double seconds) {
    GstRef<GstBus> bus(gst_element_get_bus(pipeline));
    // In nanoseconds: 2.5 seconds gives 2,500,000,000.
    const auto timeout = static_cast<GstClockTime>(seconds * GST_SECOND);
    // Messages of other types met while waiting are discarded, so nobody can read them from this
    // bus later.
    GstMiniRef<GstMessage> message(gst_bus_timed_pop_filtered(
        bus.get(), timeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (!message) return Error(ErrorCode::Failed, _("timed out"), "GStreamer");
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message.get(), &error, nullptr);
        return Error(ErrorCode::Failed, takeMessage(error), "GStreamer");
    }
    return {};
}

}  // namespace platform
