// Prints what a big attachments folder costs the list: listing, reloading the model, and scrolling.
// Usage: pevra-bench-list [entries]   (default 100000)
#include "TestHome.h"
#include "attachments/AttachmentsFolder.h"
#include "browser/MailAttachmentView.h"
#include "wallet/WalletDataStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace pevra;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    test::TestHome home;
    const QString folder = attachmentsFolderURL();
    const QByteArray base = QFile::encodeName(folder);
    for (int i = 0; i < entries; ++i) {
        const QByteArray name = QByteArray(base) + "/attachment-" + QByteArray::number(i) + ".pdf." +
                                QByteArray::number(1700000000000LL + i) + "_pevra";
        ::close(::open(name.constData(), O_CREAT | O_WRONLY, 0644));
    }

    QElapsedTimer timer;
    timer.start();
    const QStringList listed = listAttachmentFiles();
    std::printf("list %d entries:            %6.1f ms\n", int(listed.size()), timer.nsecsElapsed() / 1e6);

    WalletDataStore store;
    MailAttachmentView view(store);
    view.resize(980, 800);
    timer.restart();
    view.show(); // lists and fills the model
    QCoreApplication::processEvents();
    std::printf("show the list:               %6.1f ms\n", timer.nsecsElapsed() / 1e6);

    ::close(::open(QByteArray(base + "/one-more.txt").constData(), O_CREAT | O_WRONLY, 0644));
    timer.restart();
    view.loadFiles();
    QCoreApplication::processEvents();
    std::printf("reload after one new file:   %6.1f ms\n", timer.nsecsElapsed() / 1e6);

    timer.restart();
    QScrollBar* bar = view.listView()->verticalScrollBar();
    const int steps = 200;
    for (int i = 1; i <= steps; ++i) {
        bar->setValue(bar->maximum() * i / steps);
        view.listView()->viewport()->repaint();
    }
    std::printf("scroll and paint, per frame: %6.2f ms\n", timer.nsecsElapsed() / 1e6 / steps);
    std::printf("row widgets created:         %d\n", int(view.listView()->viewport()->findChildren<QWidget*>().size()));
    return 0;
}
