#include "platform/Threads.h"

#include <sys/resource.h>
#include <unistd.h>

namespace pevra {

void yieldToInterface()
{
    // On Linux a thread's nice value is its own, and threads it creates inherit it. A few steps are enough for
    // the scheduler to favour the window's thread without starving the work when the machine is idle.
    const int tid = int(::gettid());
    const int current = ::getpriority(PRIO_PROCESS, id_t(tid));
    ::setpriority(PRIO_PROCESS, id_t(tid), current + 5);
}

} // namespace pevra
