#pragma once

#include <QLoggingCategory>
#include <QString>

namespace pevra {

Q_DECLARE_LOGGING_CATEGORY(lcSystemLog)

/// Writes one diagnostic line to the system log. The line is data, never a format.
void systemLog(const QString& line);

} // namespace pevra
