// Lists an image in the real window and saves a picture of it, for the README.
// Usage: window_snapshot IMAGE PNG
#include <QApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>

#include "main_window.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: window_snapshot IMAGE PNG\n", stderr);
        return 2;
    }
    tarnwick::MainWindow window;
    window.PlaceCentered();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    window.DisassembleFile(QString::fromLocal8Bit(argv[1]));
    QTest::qWait(200);
    return window.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
