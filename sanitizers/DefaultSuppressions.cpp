// Built into every executable of a sanitizer build (see SNAPORA_SANITIZE in the root
// CMakeLists), so the tests, the tools the build runs and the binaries the end-to-end tests
// start all know them without any environment. Only system libraries belong here, each with
// its reason; a report from our own code is a bug to fix, not to suppress.

extern "C" const char* __lsan_default_suppressions() {
    return
        // fontconfig keeps its configuration, font sets and pattern caches for the life of the
        // process (FcInit without FcFini); pango makes them on first use, through cairo.
        "leak:libfontconfig.so\n"
        // SDL2's video start-up reaches the session bus through libdbus, whose shared
        // connection and its buffers live until the process ends.
        "leak:libdbus-1.so\n"
        // GLib's quark table starts as a block its constructor allocates; once GStreamer's
        // quarks outgrow it, GLib moves to a larger one and leaves the first to readers that
        // may still hold it, lock-free. The stack ends in g_malloc (GLib keeps no frame
        // pointers), so only the library can be named.
        "leak:libglib-2.0.so\n"
        // glibc's setlocale builds its search path from LOCPATH (a German locale made for the
        // tests lives there) with argz and does not free the one before when it is called
        // again.
        "leak:__argz_add_sep\n";
}

// The table of suppressions used would otherwise end every program's standard error, which
// the end-to-end tests read line by line.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
