// The process that tst_secretscan looks at from outside.
//
// "scan ATTACHMENT": signs in through the real sign-in screen, decrypts one attachment and signs out,
// stopping after each step for the parent to read its memory. It is told the password on standard input
// and types it key by key, so that no whole copy of it exists here but those the application makes.
//
// "close unlock|idle": runs the application as main() does, optionally starts an unlock, and closes the
// window; the parent times how long the process takes to end.
#include "app/MainWindow.h"
#include "app/PevraApp.h"
#include "attachments/DecryptionJob.h"
#include "signin/LoginView.h"
#include "signin/SignInScreen.h"
#include "wallet/WalletDataStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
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

void report(const char* what)
{
    std::fprintf(stdout, "%s\n", what);
    std::fflush(stdout);
}

// One line from standard input, byte by byte into wiping memory.
SecretBytes readSecretLine()
{
    SecretBytes buffer(4096);
    qsizetype used = 0;
    unsigned char c = 0;
    while (used < buffer.size() && ::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        buffer.data()[used++] = c;
    c = 0;
    buffer.truncate(used);
    return buffer;
}

void waitForLine()
{
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
    }
}

int closeWindow(QApplication& application, bool whileUnlocking)
{
    PevraApp app(application);
    MainWindow* window = app.createWindow();
    LoginView* view = window->loginView();
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return fail("no window");
    if (whileUnlocking) {
        if (!QTest::qWaitFor([&] { return !view->pevraAddress().isEmpty(); }))
            return fail("wallet not loaded");
        QTest::keyClicks(view->signInScreen()->passwordField(), QStringLiteral("wrong"));
        view->signIn();
        if (LoginView::unlocksRunning() != 1)
            return fail("no unlock running");
    } else {
        QTest::qWait(300); // the loader has looked at the wallet file by now
    }
    QTimer::singleShot(100, window, &QWidget::close);
    report("closing");
    return QApplication::exec();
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
        return fail("usage: pevra-signin-child scan ATTACHMENT | close unlock|idle");
    if (qstrcmp(argv[1], "close") == 0)
        return closeWindow(application, qstrcmp(argv[2], "unlock") == 0);
    const QString attachment = QString::fromLocal8Bit(argv[2]);

    WalletDataStore store;
    LoginView view(store);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view) || !QTest::qWaitFor([&] { return !view.pevraAddress().isEmpty(); }))
        return fail("wallet not loaded");

    {
        const SecretBytes password = readSecretLine();
        QLineEdit* field = view.signInScreen()->passwordField();
        field->setFocus();
        for (qsizetype i = 0; i < password.size(); ++i)
            QTest::keyClick(field, char(password.data()[i]));
    }
    report("typed");
    waitForLine();
    QTest::mouseClick(view.signInScreen()->signInButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return view.isSignedIn(); }, 20000))
        return fail("not signed in");

    {
        // As the application decrypts: a job with the key as the store holds it.
        DecryptionJob job(attachment, store.walletData()->curvePriKey);
        QString alert;
        QObject::connect(&job, &DecryptionJob::failed, [&alert](const QString& message) { alert = message; });
        job.start();
        if (!QTest::qWaitFor([&] { return !job.isActive(); }, 20000) || job.state() != DecryptionJob::State::finished)
            return fail(alert.isEmpty() ? "decryption did not finish" : qPrintable(alert));
    }
    QTest::qWait(100);
    report("signed-in");
    waitForLine();

    view.signOut();
    QTest::qWait(100);
    report("signed-out");
    waitForLine();
    return 0;
}
