#include "platform/Threads.h"

#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace pevra {

void yieldToInterface()
{
    // On Linux a thread's nice value is its own, and threads it creates inherit it. A few steps are enough for
    // the scheduler to favour the window's thread without starving the work when the machine is idle.
    // Once per thread: a pool's thread runs one task after another and would sink a little further each time.
    static thread_local bool yielded = false;
    if (std::exchange(yielded, true))
        return;
    const int tid = int(::gettid());
    const int current = ::getpriority(PRIO_PROCESS, id_t(tid));
    ::setpriority(PRIO_PROCESS, id_t(tid), current + 5);
}

} // namespace pevra
