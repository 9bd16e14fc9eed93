#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace pevra {

/// How a hand-over to the desktop went. Converts to true when it went through; otherwise `reason` says why in
/// plain words, naming the file, ready to show in an alert.
struct DesktopResult
{
    bool ok = true;
    QString reason;

    explicit operator bool() const { return ok; }
    static DesktopResult success() { return {}; }
    static DesktopResult failure(QString why) { return {false, std::move(why)}; }
};

/// Hands a URL to the user's default handler (a web page to the browser).
DesktopResult openURL(const QUrl& url);

/// Opens a local file with the default application for its kind; fails when the desktop has no handler.
DesktopResult openFile(const QString& path);

/// Shows the file selected in the user's file manager (org.freedesktop.FileManager1), or, where no file
/// manager answers in time, opens the folder that holds it. Returns at once; `done`, if given, is called
/// later on the calling thread with the outcome: a failure only when neither way worked.
void revealInFileManager(const QString& path, std::function<void(const DesktopResult&)> done = {});

/// The same for several files of one folder, shown selected together with one request.
void revealInFileManager(const QStringList& paths, std::function<void(const DesktopResult&)> done = {});

/// The label of the menu item that shows a file in the file manager, in English; the localizable key is
/// this text ("Show in Folder" on Linux, "Show In Finder" on macOS).
const char* revealInFileManagerLabel();

/// That label in the user's language (translation context "DesktopServices").
QString revealInFileManagerText();

} // namespace pevra
