#pragma once

#include "attachments/AttachmentName.h"
#include "attachments/KeyEnvelope.h"
#include "attachments/Secretbox.h"
#include "platform/Error.h"
#include "platform/RuntimeCopies.h"

#include <QString>

#include <functional>

namespace pevra {

/// Errors of the file steps of decrypting an attachment.
class FileRowError final : public Error
{
public:
    enum class Case { invalidFileName, fileNotFound, readingFileFailed };

    static FileRowError invalidFileName(const QString& text);
    static FileRowError fileNotFound(const QString& path);
    static FileRowError readingFileFailed(const QString& text);

    Case kind() const noexcept { return m_case; }
    std::shared_ptr<const Error> clone() const override { return std::make_shared<FileRowError>(*this); }

private:
    FileRowError(Case kind, QString description);
    Case m_case;
};

/// Key files are a few hundred bytes; anything much larger is refused before it is read.
constexpr qint64 maxKeyFileSize = 64 * 1024;

/// The file work of a decryption, on whatever thread calls it: reads the key file, opens the envelope and
/// writes the plain file, which appears whole or not at all. Returns the written path. Throws Error
/// (StreamCancelled once `control.cancel` turns true, with nothing left behind).
QString decryptAttachment(const QString& filePath, const QString& fileId, const SecretBytes& curvePriKey,
                          const QString& nonceHex, const StreamControl& control = {});

/// The same for opening without keeping: the plain file goes to a fresh copy under runtimeCopiesFolder(),
/// named as the plain file beside the attachment would be, and its path is returned. The caller removes it with
/// removeRuntimeCopy() or removeRuntimeCopies(). Throws as decryptAttachment does, with nothing left behind;
/// RuntimeCopyError, in the user's words, when the session has no private folder in memory.
QString decryptAttachmentCopy(const QString& filePath, const QString& fileId, const SecretBytes& curvePriKey,
                              const QString& nonceHex, const StreamControl& control = {});

/// The alert text of a failed decryption of `filePath`.
QString decryptErrorMessage(const QString& filePath, const Error& error);

/// The text of the key file "." + fileId in the attachments folder, decoded strictly as UTF-8. Only a regular
/// file of at most maxKeyFileSize bytes is read. Throws FileRowError, or FileError when the folder cannot be
/// resolved.
QString readKeyText(const QString& fileId);

/// Moves a finished scratch file to the first free name at or after `candidate` without ever replacing an
/// entry; a name taken between the choice and the move sends it on to the next number. `beforeMove` sees each
/// chosen name just before the move (where tests stand in for another process). Throws FileError.
QString moveToFreeName(const QString& scratchPath, const QString& candidate,
                       const std::function<void(const QString&)>& beforeMove = {});

/// `path` itself when nothing stands there, else the first free "base(n).ext" beside it.
QString uniqueFilePath(const QString& path);

} // namespace pevra
