#include "resources/Resources.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <mutex>

static void registerResources()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(translations);
}

namespace pevra {

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, registerResources);
}

void installTranslations(const QLocale& locale)
{
    ensureResources();
    static QTranslator* ours = nullptr;
    static QTranslator* qt = nullptr;
    for (QTranslator** translator : {&ours, &qt}) {
        if (*translator) {
            QCoreApplication::removeTranslator(*translator);
            delete *translator;
            *translator = nullptr;
        }
    }
    auto app = std::make_unique<QTranslator>();
    if (!app->load(locale, QStringLiteral("pevra"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        return; // a language we do not speak: all English, not English with Qt's buttons in another tongue
    ours = app.release();
    QCoreApplication::installTranslator(ours);
    // Qt's own words, such as the label of the standard Cancel button, where the system has them.
    auto base = std::make_unique<QTranslator>();
    if (base->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qt = base.release();
        QCoreApplication::installTranslator(qt);
    }
}

} // namespace pevra
