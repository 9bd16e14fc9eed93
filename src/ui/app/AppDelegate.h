#pragma once

namespace pevra {

/// The application's answers to the platform's questions about its life cycle.
class AppDelegate final
{
public:
    /// Closing the last window quits the application.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
};

} // namespace pevra
