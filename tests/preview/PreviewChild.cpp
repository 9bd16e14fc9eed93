// The process that tst_preview looks at from outside: the whole application, signed in, with one attachment.
//
// "open ATTACHMENT": opens the attachment through a runtime copy and says "copy <url>".
// "preview ATTACHMENT": shows it in the preview window and says "shown".
// Then it takes commands on standard input while the application runs: "sign-out" signs out, "quit" closes the
// window and lets the application end as it does for the user. A sign-out from elsewhere (a session lock) is
// said as "signed-out" too. The password comes first on standard input.
#include "UrlCatcher.h"
#include "app/MainWindow.h"
#include "app/PevraApp.h"
#include "browser/AttachmentActions.h"
#include "browser/AttachmentListModel.h"
#include "browser/MailAttachmentView.h"
#include "browser/MainView.h"
#include "preview/PreviewHelper.h"
#include "preview/PreviewWindow.h"
#include "signin/LoginView.h"
#include "signin/SignInScreen.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace pevra;

namespace {

int fail(const char* why)
{
    std::fprintf(stdout, "error %s\n", why);
    std::fflush(stdout);
    return 1;
}

void report(const QByteArray& what)
{
    std::fprintf(stdout, "%s\n", what.constData());
    std::fflush(stdout);
}

// Byte by byte, so that nothing is read ahead of the line.
QByteArray readLine()
{
    QByteArray line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// The next command, with the application running meanwhile; end of input counts as "quit".
QByteArray nextCommand(MainWindow* window, bool* signedIn)
{
    for (;;) {
        if (*signedIn && !window->isSignedIn()) {
            *signedIn = false;
            QTest::qWait(100); // what the sign-out deletes later is gone
            report("signed-out");
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 0) > 0) {
            const QByteArray line = readLine();
            return line.isEmpty() ? QByteArray("quit") : line;
        }
        QTest::qWait(20);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // As the application starts, then dumpable again for this test alone, so that the parent may read us.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);

    QApplication application(argc, argv);
    if (argc < 3)
        return fail("usage: pevra-preview-child open|preview ATTACHMENT");
    const QByteArray mode = argv[1];
    const QString attachment = QString::fromLocal8Bit(argv[2]);
    PreviewHelper::setProgramPath(QStringLiteral(PEVRA_PREVIEW_PATH));

    PevraApp app(application);
    MainWindow* window = app.createWindow();
    LoginView* login = window->loginView();
    window->show();
    if (!QTest::qWaitForWindowExposed(window) || !QTest::qWaitFor([&] { return !login->pevraAddress().isEmpty(); }))
        return fail("wallet not loaded");
    QTest::keyClicks(login->signInScreen()->passwordField(), QString::fromUtf8(readLine()));
    QTest::mouseClick(login->signInScreen()->signInButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return window->isSignedIn(); }, 20000))
        return fail("not signed in");
    MailAttachmentView* list = window->mainView()->attachmentList();
    if (!QTest::qWaitFor([&] { return list->filePaths().contains(attachment); }, 20000))
        return fail("attachment not listed");
    list->listView()->selectionModel()->setCurrentIndex(list->model()->indexOfFilePath(attachment),
                                                        QItemSelectionModel::ClearAndSelect);

    test::UrlCatcher catcher;
    if (mode == "open") {
        list->actions()->openAction()->trigger();
        if (!QTest::qWaitFor([&] { return !catcher.urls.isEmpty(); }, 20000))
            return fail("nothing opened");
        report("copy " + catcher.urls.first().toEncoded());
    } else {
        list->actions()->previewAction()->trigger();
        if (!QTest::qWaitFor(
                [&] { return window->preview() && window->preview()->state() == PreviewWindow::State::document; },
                20000))
            return fail("no preview");
        QTest::qWait(300); // its first page has arrived
        report("shown");
    }

    bool signedIn = true;
    for (;;) {
        const QByteArray command = nextCommand(window, &signedIn);
        if (command == "sign-out") {
            window->signOut();
        } else if (command == "quit") {
            // As the user quits: the last window closes and the event loop ends.
            QTimer::singleShot(0, window, &QWidget::close);
            return QApplication::exec();
        }
    }
}
