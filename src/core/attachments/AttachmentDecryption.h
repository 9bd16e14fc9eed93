#pragma once

#include "attachments/KeyEnvelope.h"
#include "platform/Error.h"

#include <QString>

#include <functional>

namespace pevra {

class WalletDataStore;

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

/// How a decryption ended: `alertMessage` is empty on success, else the text the row's alert shows.
struct DecryptFileResult
{
    QString alertMessage;
    QString writtenPath;  // the plain file, on success
    QString notifiedPath; // the "path" posted with FileMovedNotification, on success

    bool succeeded() const { return alertMessage.isEmpty(); }
};

/// The "Decrypt" action of an attachment row: writes the plain file beside the attachment under a free
/// name, never over an existing entry, readable by its owner only, and posts FileMovedNotification.
/// Runs on the main thread. `nonceHex` is the envelope nonce; the build's own unless told otherwise.
DecryptFileResult decryptFile(const QString& fileURL, const WalletDataStore& store,
                              const QString& nonceHex = envelopeNonce());

/// The text of the key file "." + fileId in the attachments folder, decoded strictly as UTF-8.
/// Throws FileRowError, or FileError when the folder cannot be resolved.
QString readKeyText(const QString& fileId);

/// Moves a finished scratch file to the first free name at or after `candidate` without ever replacing an
/// entry; a name taken between the choice and the move sends it on to the next number. `beforeMove` sees each
/// chosen name just before the move (where tests stand in for another process). Throws FileError.
QString moveToFreeName(const QString& scratchPath, const QString& candidate,
                       const std::function<void(const QString&)>& beforeMove = {});

/// `path` itself when nothing stands there, else the first free "base(n).ext" beside it.
QString uniqueFileURL(const QString& path);

} // namespace pevra
