// Prints what a big attachments folder costs: listing with details against a plain readdir + fstatat loop, memory
// per entry, the difference after a change of a few files, the monitor's turnaround, and (the view) showing,
// reloading and scrolling the list.
//
// Usage: pevra-bench-list [--dir PATH] [--sizes 100000,1000000] [--no-gui]
// The folders are made once under PATH (default /var/tmp/pevra-listbench: on disk, kept between runs, since
// creating 1,000,000 files takes a while) and reused; remove PATH to get rid of them.
#include "attachments/AttachmentsFolder.h"
#include "attachments/AttachmentsFolderMonitor.h"
#include "attachments/FolderListing.h"
#include "browser/AttachmentListModel.h"
#include "browser/MailAttachmentView.h"
#include "wallet/WalletDataStore.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace pevra;

namespace {

QByteArray entryName(int i)
{
    return "attachment-" + QByteArray::number(i) + ".pdf." + QByteArray::number(1700000000000LL + i) + "_pevra";
}

long countVisible(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return -1;
    long count = 0;
    while (const dirent* entry = ::readdir(dir))
        count += entry->d_name[0] != '.';
    ::closedir(dir);
    return count;
}

// The folder with exactly `entries` visible files, made or completed when it differs.
bool prepare(const QString& folder, int entries)
{
    const QByteArray base = QFile::encodeName(folder);
    if (countVisible(base) == entries)
        return true;
    std::printf("creating %d files in %s ...\n", entries, base.constData());
    std::fflush(stdout);
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        return false;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < entries; ++i) {
        const int fd = ::open(QByteArray(base + '/' + entryName(i)).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        // A few bytes each, so the sizes are not all zero.
        const QByteArray content(i % 64, 'x');
        if (::write(fd, content.constData(), size_t(content.size())) != content.size()) {
            ::close(fd);
            return false;
        }
        ::close(fd);
    }
    std::printf("  made in %.1f s\n", timer.elapsed() / 1000.0);
    return countVisible(base) == entries;
}

// The baseline: the least a listing with details can do.
long plainLoop(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return -1;
    const int fd = ::dirfd(dir);
    long count = 0;
    long long bytes = 0;
    struct stat info;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            bytes += info.st_size;
            ++count;
        }
    }
    ::closedir(dir);
    return count + (bytes < 0 ? 1 : 0); // keeps the loop from being optimised away
}

size_t heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd; // big blocks (the vector itself) are mmapped
}

double msSince(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

void coreFigures(const QString& folder, int entries)
{
    const QByteArray native = QFile::encodeName(folder);
    std::printf("\n== %d entries (%s)\n", entries, native.constData());

    // Warm the caches once, then the best of five of each, taken in turns.
    plainLoop(native);
    listFolderEntries(folder);
    double plainBest = 1e12, listBest = 1e12;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const long count = plainLoop(native);
        plainBest = std::min(plainBest, msSince(timer));
        timer.restart();
        const std::vector<FolderEntry> listed = listFolderEntries(folder);
        listBest = std::min(listBest, msSince(timer));
        if (count != entries || listed.size() != size_t(entries))
            std::printf("  (counted %ld and %zu entries)\n", count, listed.size());
    }
    std::printf("plain C readdir + fstatat loop:   %8.1f ms\n", plainBest);
    std::printf("listFolderEntries:                %8.1f ms   ratio %.2f (goal <= 2)\n", listBest,
                listBest / plainBest);

    const size_t before = heapInUse();
    std::vector<FolderEntry> listed = listFolderEntries(folder);
    const size_t held = heapInUse() - before;
    std::printf("memory per entry:                 %8.1f bytes (goal <= 300; vector capacity %zu for %zu)\n",
                double(held) / double(listed.size()), listed.capacity(), listed.size());

    // A change of a few files: three new, two gone, one rewritten.
    QElapsedTimer timer;
    timer.start();
    const FolderIndex previous(std::move(listed));
    const double firstIndex = msSince(timer);
    const QByteArray base = native + '/';
    for (const char* name : {"new-1.pdf", "new-2.pdf", "new-3.pdf"})
        ::close(::open(QByteArray(base + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    const QByteArray gone[] = {base + entryName(7), base + entryName(entries / 2)};
    for (const QByteArray& path : gone)
        ::unlink(path.constData());
    const QByteArray rewritten = base + entryName(entries - 1);
    const int fd = ::open(rewritten.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        (void)::write(fd, "changed content", 15);
        ::close(fd);
    }

    timer.restart();
    std::vector<FolderEntry> again = listFolderEntries(folder);
    const double relist = msSince(timer);
    timer.restart();
    const FolderIndex next(std::move(again));
    const double index = msSince(timer);
    timer.restart();
    const FolderChange change = diffFolderEntries(previous, next);
    const double diff = msSince(timer);
    std::printf("diff after a change of 6 files:   %8.1f ms (order the new listing) + %.1f ms (compare); "
                "first order %.1f ms, listing %.1f ms\n",
                index, diff, firstIndex, relist);
    std::printf("  found %zu added, %zu changed, %lld removed\n", change.added.size(), change.changed.size(),
                qlonglong(change.removed.size()));

    // The same through the monitor: from the trigger to the difference on the main thread.
    {
        AttachmentsFolderMonitor monitor(folder);
        QElapsedTimer turnaround;
        double first = 0, second = 0;
        int received = 0;
        QObject::connect(&monitor, &AttachmentsFolderMonitor::changed, [&](const auto&) {
            (received == 0 ? first : second) = msSince(turnaround);
            ++received;
        });
        turnaround.start();
        monitor.start();
        while (received < 1)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        while (monitor.isBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ::close(::open(QByteArray(base + "new-4.pdf").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        turnaround.restart();
        monitor.reload();
        while (received < 2)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::printf("monitor: first listing (reset)    %8.1f ms; one new file to its difference %.1f ms "
                    "(after the %d ms coalescing wait at most)\n",
                    first, second, AttachmentsFolderMonitor::coalescingInterval);
    }

    // Back as it was, for the next run.
    for (const char* name : {"new-1.pdf", "new-2.pdf", "new-3.pdf", "new-4.pdf"})
        ::unlink(QByteArray(base + name).constData());
    for (const QByteArray& path : gone)
        ::close(::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
}

// What the list's view costs over the same folder. The figures of the view's own work (refilter time when a
// search character is typed, GUI-thread time to apply a difference) belong here.
// Runs the event loop until `done`, ticking a 1 ms timer; returns the longest gap between ticks (the longest
// the GUI thread went without turning) and sets `elapsed` to the whole wait.
double longestStallMs(const std::function<bool()>& done, double* elapsed)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    while (!done() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    *elapsed = clock.nsecsElapsed() / 1e6;
    return longest / 1e6;
}

void settle()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void useHome(const QByteArray& root)
{
    // The view finds the folder where the application does: HOME/Documents/PevraAttachments.
    qputenv("HOME", root);
    qputenv("XDG_DATA_HOME", root + "/.local/share");
    qputenv("XDG_CONFIG_HOME", root + "/.config");
    qputenv("XDG_CACHE_HOME", root + "/.cache");
}

// The list in a window of one size for every figure; showing it starts the monitor, which lists the folder off
// the GUI thread.
std::unique_ptr<MailAttachmentView> shownView(WalletDataStore& store)
{
    auto view = std::make_unique<MailAttachmentView>(store);
    view->resize(980, 800);
    view->show();
    return view;
}

// What a shown view over an empty folder holds: the window's backing store, widgets, fonts, icons. None of it
// grows with the folder, so the figure per entry leaves it out. The first view warms the shared caches; the
// second is measured.
size_t emptyViewHeap(WalletDataStore& store)
{
    QTemporaryDir home;
    const QByteArray root = QFile::encodeName(home.path());
    if (!QDir().mkpath(home.path() + QStringLiteral("/Documents/PevraAttachments")))
        std::fprintf(stderr, "cannot make an empty folder in %s\n", qPrintable(home.path()));
    useHome(root);
    size_t held = 0;
    for (int round = 0; round < 2; ++round) {
        const size_t before = heapInUse();
        const auto view = shownView(store);
        double elapsed = 0;
        longestStallMs([&] { return view->monitor()->listingCount() > 0; }, &elapsed);
        settle(); // the window paints
        held = heapInUse() - before;
    }
    return held;
}

void guiFigures(const QString& home, int entries)
{
    WalletDataStore store;
    const size_t emptyView = emptyViewHeap(store);
    const QByteArray root = QFile::encodeName(home);
    useHome(root);

    const size_t heapBefore = heapInUse();
    const auto view = shownView(store);
    AttachmentListModel* model = view->model();
    double elapsed = 0;
    double stall = longestStallMs([&] { return model->totalCount() >= entries; }, &elapsed);
    std::printf("show the list (%d rows):       %8.1f ms, GUI thread stalled at most %.1f ms\n", model->totalCount(),
                elapsed, stall);
    settle(); // painted, as the empty one
    const size_t held = heapInUse() - heapBefore;
    std::printf("view, model and monitor heap per entry: %6.0f bytes (goal <= 300; %.1f MiB in all, of which %.1f MiB "
                "for the window over an empty folder)\n",
                double(held - std::min(held, emptyView)) / std::max(1, model->totalCount()), double(held) / (1 << 20),
                double(emptyView) / (1 << 20));

    const QByteArray extra = root + "/Documents/PevraAttachments/one-more.txt";
    ::close(::open(extra.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    stall = longestStallMs([&] { return model->totalCount() == entries + 1; }, &elapsed);
    std::printf("one new file, watcher alone:      %8.1f ms to show, GUI thread stalled at most %.1f ms\n", elapsed,
                stall);
    ::unlink(extra.constData());
    stall = longestStallMs([&] { return model->totalCount() == entries; }, &elapsed);
    std::printf("one file removed, watcher alone:  %8.1f ms to show, GUI thread stalled at most %.1f ms\n", elapsed,
                stall);

    // Typing into the search field: a large list is matched on a worker, and the rows follow when it is done.
    double worstStall = 0, worstResult = 0;
    for (const QString& text : {QStringLiteral("a"), QStringLiteral("at"), QStringLiteral("att"),
                                QStringLiteral("attachment-12"), QString()}) {
        QElapsedTimer typing;
        typing.start();
        view->searchField()->setText(text); // the keystroke itself holds the GUI thread too
        const double keystroke = msSince(typing);
        worstStall =
            std::max({worstStall, keystroke, longestStallMs([&] { return model->filterText() == text; }, &elapsed)});
        worstResult = std::max(worstResult, keystroke + elapsed);
    }
    std::printf("search per typed character:       %8.1f ms to the rows at most, GUI thread stalled at most %.1f ms\n",
                worstResult, worstStall);
    // A new order is sorted on a worker and swapped in.
    view->sortControl()->setCurrentIndex(1);
    stall = longestStallMs([&] { return model->sortOrder() == AttachmentListModel::SortOrder::name; }, &elapsed);
    std::printf("sort by name:                     %8.1f ms, GUI thread stalled at most %.1f ms\n", elapsed, stall);
    view->sortControl()->setCurrentIndex(0);
    longestStallMs([&] { return model->sortOrder() == AttachmentListModel::SortOrder::newestFirst; }, &elapsed);

    QElapsedTimer timer;
    timer.start();
    QScrollBar* bar = view->listView()->verticalScrollBar();
    const int steps = 200;
    for (int i = 1; i <= steps; ++i) {
        bar->setValue(bar->maximum() * i / steps);
        view->listView()->viewport()->repaint();
    }
    std::printf("scroll and paint, per frame:      %8.2f ms\n", msSince(timer) / steps);
    std::printf("row widgets created:              %8d\n",
                int(view->listView()->viewport()->findChildren<QWidget*>().size()));
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show as they come, into a pipe or file too
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString root = QStringLiteral("/var/tmp/pevra-listbench");
    QList<int> sizes = {100000, 1000000};
    bool gui = true;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--dir") && i + 1 < arguments.size()) {
            root = arguments[++i];
        } else if (arguments[i] == QStringLiteral("--sizes") && i + 1 < arguments.size()) {
            sizes.clear();
            for (const QString& size : arguments[++i].split(u','))
                sizes << size.toInt();
        } else if (arguments[i] == QStringLiteral("--no-gui")) {
            gui = false;
        } else {
            std::fprintf(stderr, "usage: pevra-bench-list [--dir PATH] [--sizes 100000,1000000] [--no-gui]\n");
            return 2;
        }
    }

    for (const int entries : sizes) {
        const QString home = root + u'/' + QString::number(entries);
        const QString folder = home + QStringLiteral("/Documents/PevraAttachments");
        if (!prepare(folder, entries)) {
            std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(folder));
            return 1;
        }
        coreFigures(folder, entries);
        if (gui)
            guiFigures(home, entries);
    }
    return 0;
}
