#include "platform/NotificationCenter.h"

#include <QCoreApplication>

namespace pevra {

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may disconnect from it during shut-down.
    static NotificationCenter* const center = new NotificationCenter;
    return *center;
}

void NotificationCenter::post(const QString& name, const UserInfo& userInfo)
{
    emit posted(name, userInfo);
}

} // namespace pevra
