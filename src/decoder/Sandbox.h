#pragma once

namespace pevra::preview {

/// What lockIn managed; Landlock is left out on kernels that lack it.
struct LockInResult
{
    bool ok = false;
    int landlockAbi = 0;
};

/// Sets the environment the helper runs in (offscreen, no session bus, no platform theme). Call before any
/// Qt object exists.
void prepareEnvironment();

/// Locks the process in for good: no new privileges, not dumpable, resource limits, Landlock read-only to the
/// system's library, font and plug-in folders, and a seccomp filter refusing file writes, file creation,
/// sockets, new processes, exec and tracing. Call from the main thread while it is the only thread: the
/// filter and the Landlock domain bind the calling thread and the threads it starts afterwards.
LockInResult lockIn();

} // namespace pevra::preview
