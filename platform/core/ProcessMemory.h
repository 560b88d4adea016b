#pragma once

// The process's use of memory between photos. Each photo passes through pictures of tens of
// megabytes (the camera's frame, its enlargement, the resampler's bands on every core); once a
// save is done they are free, but the C library keeps freed memory for reuse, in one heap per
// thread that allocated, so an app that took a few photos stays as large as at its busiest.

namespace platform {

// At start, before other threads: fewer heaps, so memory freed by one worker serves the next.
void configureProcessMemory();

// Hands the memory the heaps hold free back to the system a second after the last call, on a
// thread of its own. Main thread; cheap to call after each save.
void releaseFreeMemorySoon();

}  // namespace platform
