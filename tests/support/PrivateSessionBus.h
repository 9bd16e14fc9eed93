#pragma once

#include <QByteArray>

namespace pevra::test {

/// Gives this test process a D-Bus session bus of its own: starts `dbus-daemon --session` and points
/// DBUS_SESSION_BUS_ADDRESS at it, so tests that post on the bus no longer hear each other. Must run before
/// anything connects to the session bus (before the application object exists); calling it again does nothing.
/// Child processes inherit the address and do not start another bus, whatever their own code asks for, so
/// cross-process delivery can still be tested, and a child started with an address of its parent's choosing
/// (none at all, for instance) keeps it. The daemon is stopped when the process exits, and dies with it if it
/// is killed. Exits the process with a message when no bus can be started. Returns the bus's address.
QByteArray usePrivateSessionBus();

} // namespace pevra::test

/// At file scope in a test's main source file: the test gets its own session bus before main() runs.
#define PEVRA_TEST_PRIVATE_SESSION_BUS                                                                                 \
    namespace {                                                                                                        \
    [[maybe_unused]] const bool pevraPrivateSessionBus = (::pevra::test::usePrivateSessionBus(), true);                \
    }
