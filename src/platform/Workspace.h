#pragma once

#include <QUrl>

namespace pevra {

/// Hands a URL to the user's default handler (a web page to the browser). Returns whether it was handed on.
bool openURL(const QUrl& url);

} // namespace pevra
