#include "app/PevraApp.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    pevra::PevraApp app(application);
    app.createWindow()->show();
    return QApplication::exec();
}
