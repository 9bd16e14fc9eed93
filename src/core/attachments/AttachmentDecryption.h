#pragma once

#include "attachments/KeyEnvelope.h"
#include "attachments/Secretbox.h"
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

/// Key files are a few hundred bytes; anything much larger is refused before it is read.
constexpr qint64 maxKeyFileSize = 64 * 1024;

/// The "Decrypt" action, whole and on the calling thread: writes the plain file beside the attachment under a
/// free name, never over an existing entry, readable by its owner only, and posts FileMovedNotification.
/// The application runs it as a DecryptionJob instead; `nonceHex` is the envelope nonce.
DecryptFileResult decryptFile(const QString& fileURL, const WalletDataStore& store,
                              const QString& nonceHex = envelopeNonce());

/// What the alert says before anything is read: "This is not a Pevra file" when the name holds no file id.
/// Sets `fileId` otherwise and returns an empty text.
QString checkAttachmentName(const QString& fileURL, QString* fileId);

/// Where the plain file of `fileURL` goes: its name without the "<id>_pevra" extension.
QString outputCandidate(const QString& fileURL);

/// The file work of a decryption, on whatever thread calls it: reads the key file, opens the envelope and
/// writes the plain file, which appears whole or not at all. Returns the written path. Throws Error
/// (StreamCancelled once `control.cancel` turns true, with nothing left behind).
QString decryptAttachment(const QString& fileURL, const QString& fileId, const SecretBytes& curvePriKey,
                          const QString& nonceHex, const StreamControl& control = {});

/// The alert text of a failed decryption of `fileURL`.
QString decryptErrorMessage(const QString& fileURL, const Error& error);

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
QString uniqueFileURL(const QString& path);

} // namespace pevra
