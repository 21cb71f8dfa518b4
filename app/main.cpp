// Entry of the desktop program: builds the application and the window, runs the loop.
#include <QApplication>

#include "main_window.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    tarnwick::MainWindow window;
    window.PlaceCentered();
    window.show();
    window.activateWindow();
    QApplication::exec();
    return 0;
}
