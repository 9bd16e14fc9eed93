#pragma once

namespace pevra {

/// Lets the calling thread (and the threads it starts afterwards) give way to the user interface's thread, so
/// that long background work never makes the window stutter on a busy machine. Best effort; a thread gives way
/// once, however often a pool runs work on it.
void yieldToInterface();

} // namespace pevra
