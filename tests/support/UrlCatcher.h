#pragma once

#include <QObject>
#include <QUrl>

namespace pevra::test {

/// Takes the place of the desktop's handlers for file and web URLs while it lives, and records them.
class UrlCatcher final : public QObject
{
    Q_OBJECT

public:
    UrlCatcher();
    ~UrlCatcher() override;

    QList<QUrl> urls;

public slots:
    void handle(const QUrl& url) { urls << url; }
};

} // namespace pevra::test
