#pragma once

#include <QString>

namespace pevra {

/// Shows a passing notice on the desktop (org.freedesktop.Notifications on the session bus). Without a bus
/// or a notification service nothing happens, and nothing is said about it.
void notifyDesktop(const QString& summary, const QString& body);

} // namespace pevra
