#pragma once

class QLocale;

namespace pevra {

/// Registers the bundled images; a static library's resources are not registered by themselves.
void ensureResources();

/// Installs the application's and Qt's own translations for `locale`; English needs none.
void installTranslations(const QLocale& locale);

} // namespace pevra
