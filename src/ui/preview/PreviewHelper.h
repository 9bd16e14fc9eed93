#pragma once

#include "platform/FileSystem.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <memory>

class QProcess;
class QTimer;

namespace pevra {

class MappedMemory;

/// One pevra-preview process: the sandboxed decoder of one file. It gets the plain bytes through an inherited
/// descriptor and answers with pixels in shared memory. Everything it says arrives as signals on the GUI
/// thread; nothing here waits for it. A helper that dies, or says nothing for `answerTimeoutMs` when an answer
/// is due, is killed and reported as failed. Destroying this object kills the process.
class PreviewHelper final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewHelper)

public:
    enum class DocumentKind { pdf, text };
    struct Frame
    {
        QImage image; // shares the helper's memory, which stays mapped while any frame is alive
        int delayMs = 0;
    };

    static constexpr int answerTimeoutMs = 5000;
    /// An animation shows its first frames up to this many.
    static constexpr int maxFrames = 1000;

    explicit PreviewHelper(QObject* parent = nullptr);
    ~PreviewHelper() override;

    /// Where the helper program is: beside the application unless set (tests set it).
    static QString programPath();
    static void setProgramPath(const QString& path);

    /// Starts the helper on `content` (read-only plain bytes); `plainName` only hints at the kind.
    void start(FileHandle content, const QString& plainName);
    /// Asks for page `index` of a document rendered `widthPx` pixels wide; answered by pageReady or failed.
    /// A newer request replaces one not yet sent.
    void requestPage(int index, int widthPx);
    /// Ends the helper now; nothing more is reported.
    void stop();

    /// Starts a helper ahead of need, locked in and warmed up but with no content, which the next start()
    /// takes over: a preview then pays neither the process's start nor the decoders' first use. One at most;
    /// each start() prepares the next.
    static void prepareSpare();
    /// Ends the spare (sign-out, the session's lock, quitting).
    static void dropSpare();

    bool isRunning() const;
    qint64 processId() const;

signals:
    void imageReady(const QList<pevra::PreviewHelper::Frame>& frames);
    void documentReady(pevra::PreviewHelper::DocumentKind kind, const QList<QSizeF>& pageSizes, bool truncated,
                       const QString& encoding);
    void pageReady(int index, const QImage& image);
    void emptyContent();
    void unsupported(const QString& mimeType);
    /// The helper could not decode the file, died or stopped answering; `reason` is for the log.
    void failed(const QString& reason);

private:
    struct Launch
    {
        QProcess* process = nullptr;
        FileHandle pixels;
        std::shared_ptr<MappedMemory> map;
        FileHandle handover; // our end of a waiting helper's socket
    };
    /// Starts a helper on `contentFd`, or, with none (-1), one that waits for its content.
    static Launch launch(int contentFd, const QStringList& arguments, QString* error);
    static bool sendDescriptor(int socket, int fd, QString* error);
    static void killProcess(QProcess* process);
    static Launch& spareHelper();
    void readAnswers();
    void handle(const QList<QByteArray>& words);
    void fail(const QString& reason);
    void sendNextRequest();
    QImage imageAt(const QList<QByteArray>& words, int first, bool share) const;

    QProcess* m_process = nullptr;
    QTimer* m_watchdog = nullptr;
    FileHandle m_pixels;
    std::shared_ptr<MappedMemory> m_pixelMap;
    QByteArray m_pending;
    QList<Frame> m_frames;
    QList<QSizeF> m_pageSizes;
    int m_pageCount = 0;
    DocumentKind m_documentKind = DocumentKind::text;
    bool m_truncated = false;
    QString m_encoding;
    bool m_active = false; // between start and stop: what it says still counts
    bool m_collectingPages = false;
    bool m_ended = false;
    bool m_awaitingPage = false;
    int m_nextIndex = -1;
    int m_nextWidth = 0;
};

} // namespace pevra
