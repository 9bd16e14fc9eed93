/*
 * Writes diagnostic lines as info messages of the "pevra" logging category.
 */
#include "platform/SystemLog.h"

namespace pevra {

Q_LOGGING_CATEGORY(lcSystemLog, "pevra")

void systemLog(const QString& line)
{
    qCInfo(lcSystemLog).noquote() << line;
}

} // namespace pevra
