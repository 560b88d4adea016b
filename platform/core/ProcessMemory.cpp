#include "platform/core/ProcessMemory.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/core/RunLoop.h"

namespace platform {

namespace {

// Big pictures are few and their allocations short, so workers rarely wait on a shared heap;
// each more heap would keep a photo's worth of freed memory of its own.
constexpr int kHeaps = 2;
constexpr double kDelay = 1.0;

struct Trimmer {
    std::mutex mutex;
    std::condition_variable wake;
    bool wanted = false;
    std::thread thread;

    void run() {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return wanted; });
                wanted = false;
            }
            // Frees what lies unused in every heap (the pages go, the addresses stay).
            ::malloc_trim(0);
        }
    }
};

Trimmer& trimmer() {
    // Never destroyed: its thread sleeps until the process ends.
    static Trimmer* t = [] {
        auto* made = new Trimmer;
        made->thread = std::thread([made] { made->run(); });
        made->thread.detach();
        return made;
    }();
    return *t;
}

}  // namespace

void configureProcessMemory() { ::mallopt(M_ARENA_MAX, kHeaps); }

void releaseFreeMemorySoon() {
    // A second after the last call: by then the saving screen has gone and the photo's last
    // holders with it, and a burst of photos is not slowed by giving back memory it reuses.
    static RunLoop::TimerId pending = 0;
    static bool scheduled = false;
    if (scheduled) RunLoop::main().cancel(pending);
    scheduled = true;
    pending = RunLoop::main().schedule(kDelay, [] {
        scheduled = false;
        auto& t = trimmer();
        {
            std::lock_guard lock(t.mutex);
            t.wanted = true;
        }
        t.wake.notify_one();
    });
}

}  // namespace platform
