/*
 * Produces a read-only descriptor of a file's plain bytes for a preview. A plain file is opened as
 * it is. An attachment first has its name checked to get its file id; its key is opened with the
 * wallet key, then the whole sealed file is read into memory, opened and copied into sealed
 * memory. The size limit is checked before any read, the cancel flag after parsing the key and
 * again after reading, and every Error or allocation failure becomes a failed result with a
 * message.
 */
#include "attachments/PreviewContent.h"

#include "attachments/AttachmentDecryption.h"
#include "attachments/AttachmentName.h"
#include "attachments/KeyEnvelope.h"
#include "attachments/Secretbox.h"
#include "platform/SharedMemory.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace pevra {

namespace {

// The secretbox authenticator at the head of the sealed file; the plain size is the file size
// minus this.
constexpr qint64 tagSize = 16;

PreviewContent failure(QString message)
{
    PreviewContent result;
    result.message = std::move(message);
    return result;
}

// Short reads are continued, and EINTR retries. A read of zero bytes before `size` is reached
// means the file is shorter than its stat size.
bool readAll(int fd, char* data, qint64 size, QString* error)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::read(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? systemErrorText(errno) : QStringLiteral("the file ended early");
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

PreviewContent loadPreviewContent(const QString& filePath, const SecretBytes* curvePriKey, const QString& nonceHex,
                                  qint64 maxSize, const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    QString error;
    qint64 size = 0;
    if (!isAttachmentName(filePath)) {
        PreviewContent plain;
        plain.content = openRegularFile(filePath, &size, &error);
        if (!plain.content.isOpen())
            return failure(error);
        plain.size = size;
        plain.status = size > maxSize ? PreviewContent::Status::tooLarge : PreviewContent::Status::ready;
        // The handle is dropped, so a tooLarge result never carries an open descriptor.
        if (plain.status == PreviewContent::Status::tooLarge)
            plain.content = {};
        return plain;
    }
    if (!curvePriKey)
        return failure(QStringLiteral("Decrypt wallet please"));
    try {
        QString fileId;
        if (QString message = checkAttachmentName(filePath, &fileId); !message.isEmpty())
            return failure(message);
        const FileHandle sealedFile = openRegularFile(filePath, &size, &error);
        if (!sealedFile.isOpen())
            return failure(error);
        // For example, with maxSize at 1000 a 1016-byte sealed file gives 1000 plain bytes and is
        // read. A file under 16 bytes gives a negative size here, passes, and is rejected later by
        // openSecretbox as too short.
        if (size - tagSize > maxSize) {
            PreviewContent large;
            large.status = PreviewContent::Status::tooLarge;
            large.size = size - tagSize;
            return large;
        }
        // The key is parsed before the sealed bytes are read, so a wrong wallet or key file fails
        // without allocating `size` bytes.
        const AttachmentKey key = parseKey(readKeyText(fileId), *curvePriKey, nonceHex);
        if (cancelled())
            return {PreviewContent::Status::cancelled, {}, 0, {}};
        // The whole sealed file is held at once; a failed allocation is turned into "not enough
        // memory" below.
        QByteArray sealed(qsizetype(size), Qt::Uninitialized);
        if (!readAll(sealedFile.fd(), sealed.data(), size, &error))
            return failure(error);
        if (cancelled())
            return {PreviewContent::Status::cancelled, {}, 0, {}};
        PreviewContent result;
        {
            // The plain bytes live in wiping memory only until they are in the sealed copy.
            const SecretBytes plain = openSecretbox(sealed, key.contentKey, key.contentNonce.view());
            result.content = sealedMemoryCopy(plain.view(), &error);
            result.size = plain.size();
        }
        if (!result.content.isOpen())
            return failure(error);
        result.status = PreviewContent::Status::ready;
        return result;
    } catch (const Error& failed) {
        return failure(failed.description());
    } catch (const std::bad_alloc&) {
        return failure(QStringLiteral("not enough memory"));
    }
}

} // namespace pevra
