#pragma once

// GStreamer, which records and plays videos: started once per process on first use, owning
// handles for its reference-counted objects, and a pipeline made from a description.

#include <gst/gst.h>

#include <memory>
#include <string>

#include "platform/core/Error.h"

namespace platform {

// gst_init without command-line options; any thread, any number of times.
void initGStreamer();

struct GstObjectUnref {
    void operator()(gpointer object) const {
        if (object) gst_object_unref(object);
    }
};
struct GstMiniObjectUnref {
    void operator()(gpointer object) const {
        if (object) gst_mini_object_unref(GST_MINI_OBJECT_CAST(object));
    }
};
template <typename T>
using GstRef = std::unique_ptr<T, GstObjectUnref>;
template <typename T>
using GstMiniRef = std::unique_ptr<T, GstMiniObjectUnref>;

// A pipeline from a gst-launch description ("videotestsrc ! fakesink"); the error names the
// element that is missing or the link that failed.
ErrorOr<GstRef<GstElement>> parsePipeline(const std::string& description);

// The element of that name inside a bin (a new reference), or null.
GstRef<GstElement> childNamed(GstElement* bin, const char* name);

// Whether an element factory of that name is installed.
bool hasElement(const char* name);

// Waits up to `seconds` for the end of the stream or an error on the pipeline's bus; the
// error's text when one came, "timed out" when neither did.
ErrorOr<void> waitForEnd(GstElement* pipeline, double seconds);

// A GError's message, freed.
std::string takeMessage(GError* error);

}  // namespace platform
