/*
 * Holds the widgets that show a preview. PreviewImageView shows the helper's frames: it fits large
 * images to the view, zooms on Ctrl+wheel, advances animations with a single-shot timer set to
 * each frame's delay, and caches one scaled pixmap. PreviewPageView lays out a column of pages
 * from their sizes in points, fitted to the width. It asks the helper for one page render at a
 * time near the view, and keeps only pages within six of the current one. Both views overwrite
 * pixels made from the file before releasing them. PreviewCard shows an icon, the name, the
 * details and a reason, with Open and Decrypt buttons.
 */
#include "preview/PreviewViews.h"

#include "attachments/AttachmentName.h"
#include "decoder/PreviewProtocol.h"
#include "widgets/Widgets.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace pevra {

namespace {

// Pixels between pages and at the margins. turnPage and resizeEvent scroll to a page's top minus
// this gap, so the page sits where the layout's top margin would put it.
constexpr int pageGap = 12;

// A direction of 0 resets the zoom to 1.0. A positive direction multiplies by zoomStep and a
// negative one divides by it, and the result is clamped to [minZoom, maxZoom].
qreal steppedZoom(qreal zoom, int direction)
{
    if (direction == 0)
        return 1.0;
    return qBound(minZoom, direction > 0 ? zoom * zoomStep : zoom / zoomStep, maxZoom);
}

// Ctrl+wheel zooms either view; anything else scrolls.
template<typename Zoom> bool zoomedByWheel(QWheelEvent* event, Zoom zoom)
{
    // Without Ctrl the event is left to the scroll area. With Ctrl it is always taken, even when
    // the wheel moved only sideways and so nothing zooms.
    if (!(event->modifiers() & Qt::ControlModifier))
        return false;
    if (event->angleDelta().y() != 0)
        zoom(event->angleDelta().y() > 0 ? 1 : -1);
    event->accept();
    return true;
}

// Pixels we made from the file's content are overwritten before they are let go.
void wipe(QImage& image)
{
    // Only an image that owns its data alone is zeroed. Filling a shared one would first copy it
    // and wipe only the copy.
    if (!image.isNull() && image.isDetached())
        image.fill(0);
    image = QImage();
}

} // namespace

PreviewImageView::PreviewImageView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_animation(new QTimer(this))
{
    // Single-shot, so that each frame can have its own delay: nextFrame restarts the timer with
    // the next frame's delayMs.
    m_animation->setSingleShot(true);
    connect(m_animation, &QTimer::timeout, this, &PreviewImageView::nextFrame);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Window);
}

void PreviewImageView::setFrames(const QList<PreviewHelper::Frame>& frames, const QString& name)
{
    // Stops the old animation and releases the old frames and cached pixmap before the new ones
    // are taken.
    clear();
    m_frames = frames;
    m_zoom = 1.0;
    const QSize size = imageSize();
    setAccessibleName(tr("Image: %1").arg(name));
    setAccessibleDescription(m_frames.size() > 1 ? tr("%1 × %2 pixels, animated").arg(size.width()).arg(size.height())
                                                 : tr("%1 × %2 pixels").arg(size.width()).arg(size.height()));
    if (m_frames.size() > 1)
        m_animation->start(m_frames.first().delayMs);
    updateBars();
    viewport()->update();
}

void PreviewImageView::clear()
{
    m_animation->stop();
    // The frames live in the helper's memory, which goes with the last of them.
    m_frames.clear();
    m_frame = 0;
    // The cached pixmap was scaled from the file's pixels, so it is overwritten with black before
    // it is dropped.
    if (!m_scaled.isNull()) {
        m_scaled.fill(Qt::black);
        m_scaled = QPixmap();
    }
    // -1 matches no frame, so the next paint scales afresh.
    m_scaledFrame = -1;
}

QSize PreviewImageView::imageSize() const
{
    return m_frames.isEmpty() ? QSize() : m_frames.first().image.size();
}

qreal PreviewImageView::scale() const
{
    const QSize size = imageSize();
    if (size.isEmpty())
        return 1.0;
    const QSize room = viewport()->size();
    // Fit shrinks a large image to the view but never enlarges a small one.
    const qreal fit = std::min({1.0, qreal(room.width()) / size.width(), qreal(room.height()) / size.height()});
    return fit * m_zoom;
}

void PreviewImageView::zoomBy(int direction)
{
    if (m_frames.isEmpty())
        return;
    m_zoom = steppedZoom(m_zoom, direction);
    m_scaledFrame = -1;
    updateBars();
    viewport()->update();
    emit zoomChanged();
}

void PreviewImageView::updateBars()
{
    // If the scaled image is smaller than the view, the range is 0 and paintEvent centres the
    // image on that axis.
    const QSize shown = (QSizeF(imageSize()) * scale()).toSize();
    const QSize room = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, shown.width() - room.width()));
    verticalScrollBar()->setRange(0, std::max(0, shown.height() - room.height()));
    horizontalScrollBar()->setPageStep(room.width());
    verticalScrollBar()->setPageStep(room.height());
    horizontalScrollBar()->setSingleStep(40);
    verticalScrollBar()->setSingleStep(40);
}

void PreviewImageView::nextFrame()
{
    if (m_frames.size() < 2)
        return;
    // Wraps back to the first frame, so the animation loops for as long as it is shown.
    m_frame = (m_frame + 1) % int(m_frames.size());
    viewport()->update();
    m_animation->start(m_frames[m_frame].delayMs);
}

void PreviewImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (m_frames.isEmpty())
        return;
    const QImage& image = m_frames[m_frame].image;
    const qreal dpr = devicePixelRatioF();
    // Never smaller than 1×1, so a tiny image at the lowest zoom still gets a pixmap to draw.
    const QSize shown = (QSizeF(image.size()) * scale()).toSize().expandedTo(QSize(1, 1));
    const QSize room = viewport()->size();
    // The image is centred on each axis where it fits. Where it does not, it is shifted by the
    // scroll bar's value.
    const QPoint origin(
        shown.width() < room.width() ? (room.width() - shown.width()) / 2 : -horizontalScrollBar()->value(),
        shown.height() < room.height() ? (room.height() - shown.height()) / 2 : -verticalScrollBar()->value());
    // The direct path is used when the scaled image covers more than four times the view's area.
    // Example: in an 800×600 view, a shown size of 2000×1000 (2,000,000 px) exceeds 1,920,000 and
    // takes this path.
    if (qint64(shown.width()) * shown.height() > qint64(room.width()) * room.height() * 4) {
        // Zoomed far in: only what is in sight, straight from the frame; the whole of it scaled would not fit
        // in memory for a large photo.
        const QRect target = QRect(origin, shown).intersected(viewport()->rect());
        const qreal factor = scale();
        // Maps the visible rectangle back into frame pixels. Example: with factor 4 and origin.x
        // −1200, a target at x 0 reads the frame from x 300.
        const QRectF source((target.x() - origin.x()) / factor, (target.y() - origin.y()) / factor,
                            target.width() / factor, target.height() / factor);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(target), image, source);
        return;
    }
    // The cache is keyed on the frame and the size in device pixels, so a change of frame, zoom,
    // view size or screen ratio all rescale.
    if (m_scaledFrame != m_frame || m_scaled.size() != shown * dpr) {
        // Scaled once per frame and size, not on every paint: a large photo takes a while to scale well.
        m_scaled =
            QPixmap::fromImage(image.scaled(shown * dpr, Qt::IgnoreAspectRatio,
                                            m_frames.size() > 1 ? Qt::FastTransformation : Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(dpr);
        m_scaledFrame = m_frame;
    }
    painter.drawPixmap(origin, m_scaled);
}

void PreviewImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateBars();
}

void PreviewImageView::wheelEvent(QWheelEvent* event)
{
    if (!zoomedByWheel(event, [this](int direction) { zoomBy(direction); }))
        QAbstractScrollArea::wheelEvent(event);
}

// paintEvent reads the scroll values itself, so scrolling only needs a repaint.
void PreviewImageView::scrollContentsBy(int, int)
{
    viewport()->update();
}

PreviewPageView::PreviewPageView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Pages are painted white over the Mid background, which shows in the gaps around them.
    viewport()->setBackgroundRole(QPalette::Mid);
    viewport()->setAutoFillBackground(true);
    // A scroll bar that came and went would change the width the pages fit, and render them all again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void PreviewPageView::setDocument(PreviewHelper* helper, const QList<QSizeF>& pageSizes)
{
    clear();
    m_helper = helper;
    m_pageSizes = pageSizes;
    m_zoom = 1.0;
    // UniqueConnection avoids a second connection when the same helper is set again. clear() has
    // already disconnected any earlier helper.
    connect(helper, &PreviewHelper::pageReady, this, &PreviewPageView::pageArrived, Qt::UniqueConnection);
    layoutPages();
    verticalScrollBar()->setValue(0);
    requestMissing();
    emit currentPageChanged(currentPage());
}

void PreviewPageView::clear()
{
    // Rendered pages are wiped before they are dropped.
    for (QImage& image : m_rendered)
        wipe(image);
    m_rendered.clear();
    m_renderedWidths.clear();
    m_pageSizes.clear();
    m_tops.clear();
    m_requested = -1;
    m_lastPage = -1;
    if (m_helper)
        m_helper->disconnect(this);
    m_helper = nullptr;
}

qreal PreviewPageView::pixelsPerPoint() const
{
    // Starts at 1, so an empty or zero-width page list never divides by zero.
    qreal widest = 1;
    for (const QSizeF& size : m_pageSizes)
        widest = std::max(widest, size.width());
    // Fit to width: the widest page fills the view, less a margin each side.
    const qreal room = std::max(100, viewport()->width() - 2 * pageGap);
    return room / widest * m_zoom;
}

void PreviewPageView::layoutPages()
{
    const qreal ppp = pixelsPerPoint();
    m_tops.resize(m_pageSizes.size());
    // A scroll area counts in int: a document declaring more height than that is cut off there.
    constexpr qint64 limit = std::numeric_limits<int>::max() / 2;
    // Summed in qint64 so a very long document cannot overflow before it is clamped.
    qint64 y = pageGap;
    int width = 0;
    for (qsizetype i = 0; i < m_pageSizes.size(); ++i) {
        m_tops[i] = int(std::min(y, limit));
        const QSize size = (m_pageSizes[i] * ppp).toSize();
        y += size.height() + pageGap;
        width = std::max(width, size.width() + 2 * pageGap);
    }
    m_contentHeight = int(std::min(y, limit));
    m_contentWidth = width;
    const QSize room = viewport()->size();
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - room.height()));
    horizontalScrollBar()->setRange(0, std::max(0, m_contentWidth - room.width()));
    verticalScrollBar()->setPageStep(room.height());
    horizontalScrollBar()->setPageStep(room.width());
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

QRect PreviewPageView::pageRect(int index) const
{
    const QSize size = (m_pageSizes[index] * pixelsPerPoint()).toSize();
    // Centred in the wider of the content and the view, but never closer than one gap to the left
    // edge.
    const int left = std::max(pageGap, (std::max(m_contentWidth, viewport()->width()) - size.width()) / 2);
    return QRect(QPoint(left, m_tops[index]), size);
}

int PreviewPageView::renderWidth(int index) const
{
    // In device pixels, so the render is sharp on high-density screens. Example: 612 pt × 1.307 ×
    // ratio 2 gives about 1600 px, bounded to [1, preview::maxRenderWidth].
    const int width = int(std::lround(m_pageSizes[index].width() * pixelsPerPoint() * devicePixelRatioF()));
    return qBound(1, width, preview::maxRenderWidth);
}

int PreviewPageView::currentPage() const
{
    if (m_tops.isEmpty())
        return 0;
    // The current page is the last one whose top lies at or above a point a third of the way down
    // the view. Example: with tops [12, 1060, 2108], scroll 900 and height 600, the probe is 1100,
    // so the result is page 1.
    const int probe = verticalScrollBar()->value() + viewport()->height() / 3;
    const auto after = std::upper_bound(m_tops.cbegin(), m_tops.cend(), probe);
    return std::max(0, int(after - m_tops.cbegin()) - 1);
}

void PreviewPageView::zoomBy(int direction)
{
    if (m_pageSizes.isEmpty())
        return;
    // Keep the page in view where it was, proportionally.
    const qreal position = m_contentHeight > 0 ? qreal(verticalScrollBar()->value()) / m_contentHeight : 0;
    m_zoom = steppedZoom(m_zoom, direction);
    layoutPages();
    verticalScrollBar()->setValue(int(position * m_contentHeight));
    viewport()->update();
    requestMissing();
}

void PreviewPageView::turnPage(int step)
{
    if (m_tops.isEmpty())
        return;
    // Clamped, so Page Down on the last page or Page Up on the first stays where it is.
    const int target = qBound(0, currentPage() + step, int(m_tops.size()) - 1);
    verticalScrollBar()->setValue(m_tops[target] - pageGap);
}

void PreviewPageView::pageArrived(int index, const QImage& image)
{
    // Indices outside the current document's pages are ignored.
    if (index < 0 || index >= m_pageSizes.size())
        return;
    // Kept with the width asked for: the helper narrows a page too tall to render in full, and asking again
    // would only get the same.
    m_renderedWidths.insert(index, m_requestedWidth);
    // Clears the one outstanding request, so requestMissing may ask for the next page.
    m_requested = -1;
    m_rendered.insert(index, image);
    // Only the pages near the view are kept.
    const int current = currentPage();
    for (auto it = m_rendered.begin(); it != m_rendered.end();) {
        // Example: with current page 10, pages 3 and 17 are wiped and dropped, and pages 4 to 16
        // are kept.
        if (std::abs(it.key() - current) > 6) {
            m_renderedWidths.remove(it.key());
            wipe(it.value());
            it = m_rendered.erase(it);
        } else {
            ++it;
        }
    }
    viewport()->update();
    requestMissing();
}

void PreviewPageView::requestMissing()
{
    // A hidden view has no size yet: what it would ask for now would be at the wrong width.
    if (!m_helper || m_pageSizes.isEmpty() || m_requested >= 0 || !isVisible())
        return;
    const QRect visible(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                        viewport()->height());
    // The pages in sight first, then the next one, so that Page Down finds it ready.
    const int first = currentPage();
    // Looks from one page before the current one to three after it. The first page that is near
    // the view and needs a render is asked for, and the loop ends there.
    for (int index = std::max(0, first - 1); index < m_pageSizes.size() && index <= first + 3; ++index) {
        const QRect rect = pageRect(index);
        // Near means within the view extended by half a view above and a whole view below.
        if (!rect.intersects(visible.adjusted(0, -visible.height() / 2, 0, visible.height())))
            continue;
        // A page already rendered at today's width is skipped. After a zoom or resize the width
        // differs, so the page is asked for again, and its old image is drawn scaled until the new
        // one comes.
        if (m_rendered.contains(index) && m_renderedWidths.value(index) == renderWidth(index))
            continue;
        m_requested = index;
        m_requestedWidth = renderWidth(index);
        m_helper->requestPage(index, renderWidth(index));
        return;
    }
}

void PreviewPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPoint offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QRect visible = viewport()->rect().translated(-offset);
    for (qsizetype i = 0; i < m_pageSizes.size(); ++i) {
        const QRect rect = pageRect(int(i));
        // Pages lie in order from the top, so the first page below the view ends the loop.
        if (rect.top() > visible.bottom())
            break;
        if (!rect.intersects(visible))
            continue;
        const QRect target = rect.translated(offset);
        // The white fill shows a page not yet rendered as blank. A rendered image is stretched
        // into the page's rectangle when its size differs.
        painter.fillRect(target, Qt::white);
        const auto found = m_rendered.constFind(int(i));
        if (found != m_rendered.cend()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, *found);
        }
    }
    const int page = currentPage();
    // Emitted from paint, so scrolling, resizing and zooming all report a change of page, and each
    // new page is reported once.
    if (page != m_lastPage) {
        m_lastPage = page;
        emit currentPageChanged(page);
    }
}

void PreviewPageView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // A hidden view sends no requests, so the first ones go out here, once the view has its size.
    requestMissing();
}

void PreviewPageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The page at the top stays at the top, found in the old layout before the new size counts.
    const int top = verticalScrollBar()->value();
    // Adding pageGap matches the value set by turnPage and resizeEvent, which is a page's top
    // minus the gap. Example: value 1048 with tops [12, 1060] gives 1060, so page 1.
    const int page =
        top <= 0
            ? 0
            : std::max(0, int(std::upper_bound(m_tops.cbegin(), m_tops.cend(), top + pageGap) - m_tops.cbegin()) - 1);
    layoutPages();
    if (!m_tops.isEmpty())
        verticalScrollBar()->setValue(m_tops[page] - pageGap);
    requestMissing();
}

void PreviewPageView::wheelEvent(QWheelEvent* event)
{
    if (!zoomedByWheel(event, [this](int direction) { zoomBy(direction); }))
        QAbstractScrollArea::wheelEvent(event);
}

void PreviewPageView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        turnPage(1);
        return;
    case Qt::Key_PageUp:
        turnPage(-1);
        return;
    case Qt::Key_Home:
        verticalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void PreviewPageView::scrollContentsBy(int, int)
{
    viewport()->update();
    // Scrolling can bring pages that have no render yet near the view.
    requestMissing();
}

PreviewCard::PreviewCard(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_name(new QLabel(this))
    , m_details(new QLabel(this))
    , m_reason(new QLabel(this))
    , m_open(new QPushButton(tr("Open"), this))
    , m_decrypt(new QPushButton(tr("Decrypt"), this))
{
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setAccessibleName(tr("File icon"));
    // Plain text, so that a file name is never read as markup, and selectable so the user can copy
    // it.
    for (QLabel* label : {m_name, m_details, m_reason}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QFont bold = m_name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_name->setFont(bold);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_open);
    buttons->addWidget(m_decrypt);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(m_icon);
    layout->addWidget(m_name);
    layout->addWidget(m_details);
    layout->addWidget(m_reason);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->addStretch();
    connect(m_open, &QPushButton::clicked, this, &PreviewCard::openClicked);
    connect(m_decrypt, &QPushButton::clicked, this, &PreviewCard::decryptClicked);
}

void PreviewCard::describe(const QString& filePath, const QString& plainName, const QString& mimeType,
                           const QString& reason)
{
    const QMimeDatabase mimes;
    // Without a MIME type the kind is guessed from the name's extension alone, and the content is
    // not read.
    const QMimeType mime = mimeType.isEmpty() ? mimes.mimeTypeForFile(plainName, QMimeDatabase::MatchExtension)
                                              : mimes.mimeTypeForName(mimeType);
    // Tries the type's own theme icon, then its generic one, and falls back to a bundled document
    // picture.
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull())
        icon = themeIcon(QStringLiteral("text-x-generic"), QStringLiteral("doc-text"));
    // 64 logical pixels at the screen's pixel ratio.
    m_icon->setPixmap(icon.pixmap(QSize(64, 64), devicePixelRatioF()));
    m_name->setText(plainName);
    const QFileInfo info(filePath);
    const QLocale locale;
    m_details->setText(tr("%1 · %2 · %3")
                           .arg(mime.comment(), locale.formattedDataSize(info.size()),
                                locale.toString(info.lastModified(), QLocale::ShortFormat)));
    m_reason->setText(reason);
    m_reason->setVisible(!reason.isEmpty());
    // Decrypt is offered only when isAttachmentName accepts the file's path.
    m_decrypt->setVisible(isAttachmentName(filePath));
    setAccessibleName(reason.isEmpty() ? plainName : plainName + QStringLiteral(": ") + reason);
}

QString PreviewCard::reason() const
{
    return m_reason->isVisible() || !m_reason->text().isEmpty() ? m_reason->text() : QString();
}

} // namespace pevra
