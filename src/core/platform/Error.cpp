/*
 * Error keeps a UTF-8 copy of its description, so what() returns memory that the error owns.
 */
#include "platform/Error.h"

namespace pevra {

Error::Error(QString description)
    : m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{}

Error::~Error() = default;

// An empty reason leaves the description as the bare path.
FileError::FileError(QString path, QString reason)
    : Error(reason.isEmpty() ? path : path + QStringLiteral(": ") + reason)
    , m_path(std::move(path))
{}

} // namespace pevra
