#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace pevra {

/// Hands a URL to the user's default handler (a web page to the browser). Returns whether it was handed on.
bool openURL(const QUrl& url);

/// Opens a local file with the default application for its kind.
bool openFile(const QString& path);

/// Shows the file selected in the user's file manager (org.freedesktop.FileManager1), or, where no file
/// manager answers in time, opens the folder that holds it. Returns at once.
void revealInFileManager(const QString& path);

/// Shows all of `paths` selected in the file manager with one request, or, where no file manager answers in
/// time, opens the folder of the first. `onFailure` receives the reason when neither works.
void revealInFileManager(const QStringList& paths, const std::function<void(const QString&)>& onFailure);

/// The menu title of revealInFileManager, in the words of this desktop.
QString revealMenuTitle();

} // namespace pevra
