// The process whose memory tst_secretscan reads: it signs in through the real sign-in screen, decrypts
// one attachment and signs out, stopping after each step for the scan. It is told the password on
// standard input and types it key by key, so that no whole copy of it exists here but those the
// application itself makes.
#include "attachments/AttachmentDecryption.h"
#include "browser/MainView.h"
#include "signin/LoginView.h"
#include "signin/SignInScreen.h"
#include "wallet/WalletDataStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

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

} // namespace

int main(int argc, char** argv)
{
    // As the application starts, then dumpable again for this test alone, so that the parent may read us.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);

    QApplication application(argc, argv);
    if (argc < 2)
        return fail("usage: SecretScanChild ATTACHMENT");
    const QString attachment = QString::fromLocal8Bit(argv[1]);

    WalletDataStore store;
    LoginView view(store, [&store](Binding<bool> isLoggedIn, QWidget* parent) -> QWidget* {
        return new MainView(std::move(isLoggedIn), store, parent);
    });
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
    QTest::mouseClick(view.signInScreen()->signInButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return view.isLoggedIn(); }, 20000))
        return fail("not signed in");

    const DecryptFileResult decrypted = decryptFile(attachment, store);
    if (!decrypted.succeeded())
        return fail(qPrintable(decrypted.alertMessage));
    QTest::qWait(100);
    report("signed-in");
    waitForLine();

    view.signOut();
    QTest::qWait(100);
    report("signed-out");
    waitForLine();
    return 0;
}
