#include "BuildSettings.h"
#include "app/MainWindow.h"
#include "app/PevraApp.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QWidget>

#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr char needsDisplay[] = "pevra: needs a graphical session (a desktop, or an X or Wayland display); "
                                "none is available";

QtMessageHandler g_qtHandler = nullptr;
QStringList g_startupMessages;

// While the window system is being reached, a platform plugin that cannot start ends the process with a fatal
// message and an abort (and a core dump). That is an ordinary situation for a desktop program started from a
// plain terminal; say so in one line and leave with status 1 instead. The plugin's own complaints on the way
// are held back until it is known whether the start went well.
void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fputs(needsDisplay, stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        _exit(1);
    }
    g_startupMessages << qFormatLogMessage(type, context, message);
}

bool platformChosen(const QCommandLineParser& parser)
{
    return parser.isSet(QStringLiteral("platform")) || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    // Keys and the password must not reach a core file or another process of the user's through ptrace.
    // Failing either is no reason not to run.
    const rlimit noCore{0, 0};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        std::perror("pevra: core dumps stay possible");

    QCoreApplication::setApplicationName(QStringLiteral("pevra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PEVRA_VERSION));

    // Read before any application object exists, so that --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Pevra Desktop: reads the encrypted mail attachments of a Pevra wallet."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions); // Qt's own -platform, -style
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Qt's own options, taken by the application object; known here so that they are not refused.
    for (const char* name : {"platform", "display", "style", "stylesheet", "qwindowgeometry", "qwindowtitle",
                             "qwindowicon", "plugin", "session"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : {"reverse", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("pevra"))).fileName();
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", qPrintable(program), qPrintable(parser.errorText()),
                     qPrintable(program));
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), program);
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(program), PEVRA_VERSION);
        return 0;
    }
    if (!platformChosen(parser) && !displayAvailable()) {
        std::fprintf(stderr, "%s\n", needsDisplay);
        return 1;
    }

    g_qtHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(g_qtHandler);
    for (const QString& message : std::as_const(g_startupMessages))
        std::fprintf(stderr, "%s\n", qPrintable(message));

    // A second start shows the running one's window and leaves, before it touches anything the first one uses.
    pevra::SingleInstance instance;
    if (instance.claim() == pevra::SingleInstance::Role::handedOver)
        return 0;

    pevra::PevraApp app(application);
    QObject::connect(&instance, &pevra::SingleInstance::activationRequested, &app, &pevra::PevraApp::showWindow);
    app.createWindow()->show();
    return QApplication::exec();
}
