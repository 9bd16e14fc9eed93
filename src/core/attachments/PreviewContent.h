#pragma once

#include "platform/FileSystem.h"
#include "wallet/SecretBytes.h"

#include <QString>

#include <atomic>

namespace pevra {

/// The plain bytes of a file to look at, behind a read-only descriptor that a decoder process can inherit.
struct PreviewContent
{
    enum class Status { ready, tooLarge, failed, cancelled };

    Status status = Status::failed;
    FileHandle content; // ready: a plain file as it is, or an attachment's bytes in sealed memory
    qint64 size = 0;    // the plain size (what it would be, for tooLarge)
    QString message;    // failed: what went wrong, in words
};

/// Reads `filePath` for a preview, on whatever thread calls it. A plain file is opened as it is. An attachment
/// is decrypted in memory only: its plain bytes go from wiping memory into sealed anonymous memory and never
/// to a file. Nothing larger than `maxSize` plain bytes is read. `curvePriKey` may be null for plain files.
PreviewContent loadPreviewContent(const QString& filePath, const SecretBytes* curvePriKey, const QString& nonceHex,
                                  qint64 maxSize, const std::atomic<bool>* cancel = nullptr);

} // namespace pevra
