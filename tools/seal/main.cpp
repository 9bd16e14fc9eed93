// pevra-seal: does on this machine what the browser extension does on the other side, so that the
// application can be tried and tested: writes wallets, seals attachments for them, announces files.
#include "SealCommands.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // An over-large output is an error with a message, not death by signal.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pevra-seal"));
    return pevra::seal::runCommand(QCoreApplication::arguments());
}
