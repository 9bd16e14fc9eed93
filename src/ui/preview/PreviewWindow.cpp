/*
 * Shows one file in a window of its own. showFile first calls release, then derives a display name
 * and runs the read and decrypt on a small thread pool. The result comes back through the
 * QFutureWatcher to contentLoaded, which either shows the card with a reason or hands the plain
 * bytes to the helper. The helper's signals then pick the image view, the page view or the card
 * through setState, the only place m_state is assigned. release raises the cancel flag, ends the
 * helper and clears both views; it runs before each new file, on close and in the destructor.
 */
#include "preview/PreviewWindow.h"

#include "attachments/AttachmentName.h"
#include "attachments/KeyEnvelope.h"
#include "attachments/PreviewContent.h"
#include "decoder/PreviewProtocol.h"
#include "platform/SystemLog.h"
#include "preview/PreviewHelper.h"
#include "preview/PreviewViews.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace pevra {

namespace {

// Reading and decrypting for a preview waits on the disk; it gets threads of its own, apart from the list's
// and the decryptions'.
QThreadPool* previewPool()
{
    // The QPointer turns null if the application object deletes the pool, so a later call builds a
    // fresh pool instead of using a dangling pointer.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        // At most two loads run at once; any further ones wait in the pool's queue.
        pool->setMaxThreadCount(2);
    }
    return pool;
}

// Both the helper's failure and a failed load use this wording, so the card gives the same reason
// either way.
QString couldNotShow()
{
    return PreviewWindow::tr("This file could not be shown");
}

} // namespace

// The worker's result travels as a shared_ptr to this struct, so the watcher hands over a pointer
// and contentLoaded can move the bytes out of it.
struct PreviewWindow::Loaded
{
    PreviewContent content;
};

qint64 PreviewWindow::maxContentSize()
{
    return preview::maxContentSize;
}

PreviewWindow::PreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_helper(new PreviewHelper(this))
    , m_pages(new QStackedLayout)
    , m_loading(new QLabel(tr("Loading…"), this))
    , m_image(new PreviewImageView(this))
    , m_document(new PreviewPageView(this))
    , m_card(new PreviewCard(this))
    , m_notice(new QLabel(this))
    , m_pageLine(new QLabel(this))
    , m_loader(new QFutureWatcher<std::shared_ptr<Loaded>>(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("preview"));
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setAccessibleName(tr("Loading the preview"));
    m_image->setObjectName(QStringLiteral("previewImage"));
    m_document->setObjectName(QStringLiteral("previewDocument"));
    m_card->setObjectName(QStringLiteral("previewCard"));
    m_notice->setObjectName(QStringLiteral("previewNotice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 6, 12, 6);
    m_notice->hide();
    m_pageLine->setObjectName(QStringLiteral("previewPageLine"));
    m_pageLine->setTextFormat(Qt::PlainText);
    m_pageLine->setAlignment(Qt::AlignCenter);
    m_pageLine->setContentsMargins(12, 4, 12, 6);
    m_pageLine->hide();

    // The first widget added becomes the current one, so the loading label shows until setState
    // picks another page; setState picks by widget, not by index.
    m_pages->addWidget(m_loading);
    m_pages->addWidget(m_image);
    m_pages->addWidget(m_document);
    m_pages->addWidget(m_card);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_notice);
    // The stretch of 1 gives the stacked pages all the spare height, while the notice above and
    // the page line below keep their natural height.
    layout->addLayout(m_pages, 1);
    layout->addWidget(m_pageLine);

    const auto shortcut = [this](const QKeySequence& keys, auto slot) {
        auto* action = new QShortcut(keys, this);
        // With WindowShortcut the keys work whichever child has the focus, as long as this window
        // is active.
        action->setContext(Qt::WindowShortcut);
        connect(action, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::Key_Space), [this] { close(); });
    shortcut(QKeySequence(Qt::Key_Escape), [this] { close(); });
    shortcut(QKeySequence(Qt::Key_Left), [this] { emit stepRequested(-1); });
    shortcut(QKeySequence(Qt::Key_Right), [this] { emit stepRequested(1); });
    // Enter opens, unless a button of the card has the focus: then it is that button's.
    const auto enter = [this] {
        // The isVisible check stops a focused button that is not on screen from taking Enter.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isVisible())
            button->click();
        else
            emit openRequested(m_filePath);
    };
    shortcut(QKeySequence(Qt::Key_Return), enter);
    shortcut(QKeySequence(Qt::Key_Enter), enter);
    shortcut(QKeySequence::ZoomIn, [this] { zoom(1); });
    // Ctrl+= zooms in as well, so the unshifted key beside minus works.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { zoom(1); });
    shortcut(QKeySequence::ZoomOut, [this] { zoom(-1); });
    // zoom(0) returns the current view to fit.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { zoom(0); });

    // result() is read only after the future has finished; contentLoaded drops it unless the
    // window is still loading.
    connect(m_loader, &QFutureWatcherBase::finished, this, [this] { contentLoaded(m_loader->result()); });
    connect(m_helper, &PreviewHelper::imageReady, this, [this](const QList<PreviewHelper::Frame>& frames) {
        m_image->setFrames(frames, m_plainName);
        setState(State::image);
    });
    connect(
        m_helper, &PreviewHelper::documentReady, this,
        [this](PreviewHelper::DocumentKind, const QList<QSizeF>& pageSizes, bool truncated, const QString&) {
            // The text is always set, but it is shown only when truncated is true; setState hides
            // it again for any state other than document.
            m_notice->setText(
                tr("Only the first %1 of this file is shown.").arg(QLocale().formattedDataSize(preview::textLimit)));
            m_notice->setVisible(truncated);
            // Shown and laid out before its pages are asked for, so that the first is rendered at its real width.
            m_pages->setCurrentWidget(m_document);
            this->layout()->activate();
            m_document->setDocument(m_helper, pageSizes);
            setState(State::document);
            updatePageLine();
        });
    connect(m_helper, &PreviewHelper::emptyContent, this, [this] { showCard(tr("This file is empty.")); });
    connect(m_helper, &PreviewHelper::unsupported, this, [this](const QString& mimeType) {
        // The card gets the type the helper reported and an empty reason.
        m_card->describe(m_filePath, m_plainName, mimeType, QString());
        setState(State::card);
    });
    connect(m_helper, &PreviewHelper::failed, this, [this] { showCard(couldNotShow()); });
    connect(m_document, &PreviewPageView::currentPageChanged, this, &PreviewWindow::updatePageLine);
    connect(m_card, &PreviewCard::openClicked, this, [this] { emit openRequested(m_filePath); });
    connect(m_card, &PreviewCard::decryptClicked, this, [this] { emit decryptRequested(m_filePath); });
}

PreviewWindow::~PreviewWindow()
{
    // The load is told to stop and the helper ends even when the window is destroyed without being
    // closed.
    release();
}

void PreviewWindow::showFile(const QString& filePath, std::shared_ptr<const SecretBytes> curvePriKey)
{
    // The earlier load's flag is set and the views are cleared before m_filePath changes;
    // setFuture below makes the watcher stop watching the old task.
    release();
    m_filePath = filePath;
    const QString fileName = QFileInfo(filePath).fileName();
    m_plainName = isAttachmentName(fileName) ? plainNameOf(fileName) : fileName;
    // If an attachment name yields an empty plain name, the stored file name is used for the title
    // instead.
    if (m_plainName.isEmpty())
        m_plainName = fileName;
    setWindowTitle(m_plainName);
    setAccessibleName(tr("Preview of %1").arg(m_plainName));
    setState(State::loading);
    // Each load gets a fresh flag, and the old task keeps its own, already set, so creating this
    // one cannot revive it.
    m_cancelLoad = std::make_shared<std::atomic<bool>>(false);
    // The task owns what it uses: the path, the key and its own cancel flag.
    m_loader->setFuture(
        QtConcurrent::run(previewPool(), [filePath, key = std::move(curvePriKey), cancel = m_cancelLoad] {
            auto loaded = std::make_shared<Loaded>();
            loaded->content =
                loadPreviewContent(filePath, key.get(), envelopeNonce(), preview::maxContentSize, cancel.get());
            return loaded;
        }));
}

void PreviewWindow::contentLoaded(const std::shared_ptr<Loaded>& loaded)
{
    // A null result is dropped, and so is a late one that arrives after a card or the helper has
    // moved the window out of loading.
    if (!loaded || m_state != State::loading)
        return;
    PreviewContent& content = loaded->content;
    switch (content.status) {
    // A cancelled load leaves the window as it is.
    case PreviewContent::Status::cancelled:
        return;
    case PreviewContent::Status::tooLarge:
        showCard(tr("This file is too large to preview (over %1).")
                     .arg(QLocale().formattedDataSize(preview::maxContentSize)));
        return;
    case PreviewContent::Status::failed:
        // Only the log gets the failure's message; the card shows the generic wording.
        systemLog(QStringLiteral("preview: ") + content.message);
        showCard(couldNotShow());
        return;
    case PreviewContent::Status::ready:
        // The content is moved out of the result, and the state stays loading until one of the
        // helper's signals calls setState.
        m_helper->start(std::move(content.content), m_plainName);
        return;
    }
}

void PreviewWindow::showCard(const QString& reason)
{
    m_card->describe(m_filePath, m_plainName, QString(), reason);
    setState(State::card);
}

void PreviewWindow::setState(State state)
{
    m_state = state;
    switch (state) {
    case State::loading:
        m_pages->setCurrentWidget(m_loading);
        break;
    case State::image:
        m_pages->setCurrentWidget(m_image);
        // The view gets the focus so that wheel and key events reach it; the card is given none
        // here.
        m_image->setFocus();
        break;
    case State::document:
        m_pages->setCurrentWidget(m_document);
        m_document->setFocus();
        break;
    case State::card:
        m_pages->setCurrentWidget(m_card);
        break;
    }
    // In document state the notice keeps whatever visibility documentReady set; in every other
    // state it is hidden.
    m_pageLine->setVisible(state == State::document);
    if (state != State::document)
        m_notice->hide();
    emit stateChanged();
}

QString PreviewWindow::cardReason() const
{
    // Outside the card state this is an empty string, even if the card still holds an older
    // reason.
    return m_state == State::card ? m_card->reason() : QString();
}

int PreviewWindow::pageCount() const
{
    return m_state == State::document ? m_document->pageCount() : 0;
}

int PreviewWindow::currentPage() const
{
    return m_state == State::document ? m_document->currentPage() : 0;
}

void PreviewWindow::zoom(int direction)
{
    // In the loading and card states zoom does nothing.
    if (m_state == State::image)
        m_image->zoomBy(direction);
    else if (m_state == State::document)
        m_document->zoomBy(direction);
}

void PreviewWindow::updatePageLine()
{
    if (m_state != State::document)
        return;
    // currentPage is 0-based, so index 2 of 10 pages reads "Page 3 of 10".
    const QString line = tr("Page %1 of %2").arg(currentPage() + 1).arg(pageCount());
    m_pageLine->setText(line);
    m_pageLine->setAccessibleName(line);
    m_document->setAccessibleName(tr("%1, page %2 of %3").arg(m_plainName).arg(currentPage() + 1).arg(pageCount()));
    // Observers hear of page turns too, not only of changes of state.
    emit stateChanged();
}

void PreviewWindow::release()
{
    // m_cancelLoad is null until the first showFile.
    if (m_cancelLoad)
        m_cancelLoad->store(true);
    m_helper->stop();
    m_image->clear();
    m_document->clear();
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    release();
    // release runs before the base handler accepts the close; WA_DeleteOnClose then deletes the
    // window.
    QWidget::closeEvent(event);
}

void PreviewWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A theme switch repaints the window with the new palette.
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace pevra
