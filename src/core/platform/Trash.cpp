/*
 * Builds the translated messages shown when trashing or deleting fails. They name only the entry's
 * file name, then the system's reason.
 */
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace pevra {

QString trashFailedMessage(const QString& path, const QString& reason)
{
    // For "/home/a/b.txt" the message names only “b.txt”.
    return QCoreApplication::translate("pevra::Trash", "“%1” could not be moved to the Trash: %2")
        .arg(QFileInfo(path).fileName(), reason);
}

QString deleteFailedMessage(const QString& path, const QString& reason)
{
    return QCoreApplication::translate("pevra::Trash", "“%1” could not be deleted: %2")
        .arg(QFileInfo(path).fileName(), reason);
}

} // namespace pevra
