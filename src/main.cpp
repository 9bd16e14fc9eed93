#include "app/PevraApp.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    // Keys and the password must not reach a core file or another process of the user's through ptrace.
    // Failing either is no reason not to run.
    const rlimit noCore{0, 0};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        std::perror("pevra: core dumps stay possible");

    QApplication application(argc, argv);
    pevra::PevraApp app(application);
    app.createWindow()->show();
    return QApplication::exec();
}
