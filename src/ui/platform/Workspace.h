#pragma once

#include <QString>
#include <QUrl>

namespace pevra {

/// Hands a URL to the user's default handler (a web page to the browser). Returns whether it was handed on.
bool openURL(const QUrl& url);

/// Opens a local file with the default application for its kind.
bool openFile(const QString& path);

/// Shows the file selected in the user's file manager (org.freedesktop.FileManager1), or, where no file
/// manager answers in time, opens the folder that holds it. Returns at once.
void revealInFileManager(const QString& path);

} // namespace pevra
