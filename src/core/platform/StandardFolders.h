#pragma once

#include <QString>

namespace pevra {

/// The per-user application-support folder (may not exist). Throws FileError when the platform names none.
QString applicationSupportFolder();

/// The user's Documents folder (may not exist). Throws FileError when the platform names none.
QString documentsFolder();

} // namespace pevra
