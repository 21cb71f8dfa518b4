/*
 * Drives the real MainWindow through made-up clicks, keys and drags, then checks the field, the
 * status text, the messages and the listing file. Each test gets a fresh window and temporary
 * directory from init(), with the window's messages collected in a list instead of shown in a box.
 * A drop only queues the work, so tests that drop files wait with the QTRY macros, while those
 * that call DisassembleFile() check its effects as soon as it returns. Rows from the _data slots
 * run the same test body over several cases.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "main_window.h"
#include "worked_example.h"

using tarnwick::MainWindow;

namespace {

// The size is passed along with the pointer because a zero byte in the image would otherwise end
// the array early.
const QByteArray kWorkedExample(tarnwick::test::kWorkedBytes.data(),
                                static_cast<qsizetype>(tarnwick::test::kWorkedBytes.size()));
// The field keeps lines, not their CR LF ends.
const QString kWorkedListing =
    QString::fromLatin1(tarnwick::test::kWorkedListingWithRemarks.data(),
                        static_cast<qsizetype>(tarnwick::test::kWorkedListingWithRemarks.size()))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

// Gives back the full path. The QFile closes on return, so the bytes are on disk before a window
// opens the file.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too. qFatal stops the whole run, since QVERIFY's bare
    // return does not fit a function that returns a value.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write test file");
    }
    return path;
}

// Delivers drag-enter, then drop if the enter was accepted, the way a file
// manager's drag reaches the widget under the pointer. Returns whether the
// window took the drag.
bool DragAndDrop(QWidget* target, QMimeData* data, Qt::DropActions actions = Qt::CopyAction) {
    // The centre of the target, so the point lies inside the widget whatever its size.
    const QPointF position(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(position.toPoint(), actions, data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and returns after the handlers have run, so the accepted flag can
    // be read on the next line. Drop events start out ignored; a handler has to accept them.
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(position, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Keeps the order of the paths, which the test with several files relies on when it compares the
// joined path.
QMimeData* FileDrag(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    data->setUrls(urls);
    return data;
}

}  // namespace

// Qt Test runs the private slots as tests, apart from init(), cleanup() and the _data slots. One
// object serves the whole run, so state kept in the members has to be renewed for each test.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initialState();
    void tooltips();
    void optionsAreExclusiveAndCheckBoxIndependent();
    void tabOrder();
    void dropOnEachPlace_data();
    void dropOnEachPlace();
    void dropToFileLeavesField();
    void secondDropAppendsAfterTypedText();
    void refusedDrags_data();
    void refusedDrags();
    void multiFileDropReportsErrorAndGoesOn();
    void namedPipeDropIsRefusedAndWindowGoesOn();
    void addressFieldHasNoEffect();
    void everyCharacterOfLongLinesIsReachable();
    void dropWhileMessageShowsWaitsForRun();
    void escapeEndsFromEachControl_data();
    void escapeEndsFromEachControl();
    void closeRequestEndsButWindowStays();
    void tooBigShowsBoxThenEnds();
    void centredPosition_data();
    void centredPosition();

private:
    // Searches the whole tree below the window by object name and type. Asking for QWidget finds a
    // control of any kind. A missing child ends the run here rather than as a null pointer in the
    // caller.
    template <typename T>
    T* Find(const char* name) {
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        if (child == nullptr) {
            qFatal("no child %s", name);
        }
        return child;
    }
    QString FieldText() { return Find<QPlainTextEdit>("ListingField")->toPlainText(); }
    QString StatusText() { return Find<QLabel>("AddressStatusField")->text(); }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;
    // Texts the window asked to show, in order, filled by the function that init() installs.
    QStringList messages;
};

// Runs before each test and each data row. If a check here fails, Qt Test leaves out the test
// itself.
void MainWindowTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    messages.clear();
    window = std::make_unique<MainWindow>();
    // Stands in for the modal box, which would otherwise block the test until somebody clicked it.
    window->showMessage = [this](const QString& text) { messages << text; };
    window->show();
    QApplication::setActiveWindow(window.get());
    // Focus and key tests need an active window, and activation may arrive only after some turns
    // of the event loop.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void MainWindowTest::cleanup() {
    // The window goes first, so it never outlives the directory that holds the files it was given.
    window.reset();
    dir.reset();
}

void MainWindowTest::initialState() {
    QCOMPARE(window->windowTitle(), QStringLiteral("Tarnwick 0.9"));
    QCOMPARE(window->size(), QSize(640, 480));
    // Equal limits mean that the user cannot resize the window.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!window->windowIcon().isNull());

    auto* address = Find<QLineEdit>("AddressField");
    QCOMPARE(address->text(), QStringLiteral("0"));
    // Tests one flag instead of the whole value, as the alignment may carry a vertical part as
    // well.
    QVERIFY(address->alignment() & Qt::AlignRight);
    QCOMPARE(address->geometry(), QRect(0, 10, 190, 20));
    QVERIFY(Find<QRadioButton>("ToFieldOption")->isChecked());
    QVERIFY(!Find<QRadioButton>("ToFileOption")->isChecked());
    QVERIFY(Find<QCheckBox>("RemarksCheckBox")->isChecked());
    QCOMPARE(Find<QRadioButton>("ToFileOption")->geometry(), QRect(300, 10, 100, 20));
    QCOMPARE(Find<QCheckBox>("RemarksCheckBox")->geometry(), QRect(400, 10, 100, 20));
    QCOMPARE(Find<QPlainTextEdit>("ListingField")->geometry(), QRect(0, 35, 630, 420));
    QCOMPARE(FieldText(), QString());
    QCOMPARE(StatusText(), QString());

    // The status bar lies over the bottom of the client area.
    auto* bar = Find<QStatusBar>("AddressStatusBar");
    // QRect::bottom() is top + height - 1, so 479 is the last row of a client area 480 high. The
    // field covers rows 35 to 454, so a bar that starts at 455 or below leaves all of it in view.
    QCOMPARE(bar->geometry().bottom(), 479);
    QVERIFY(bar->geometry().top() >= 455);
    QVERIFY(!bar->isSizeGripEnabled());
    QCOMPARE(Find<QLabel>("AddressStatusField")->width(), 90);
}

void MainWindowTest::tooltips() {
    QCOMPARE(Find<QWidget>("AddressField")->toolTip(), QStringLiteral("An address for disassembly"));
    QCOMPARE(Find<QWidget>("ToFieldOption")->toolTip(), QStringLiteral("output to text filed"));
    QCOMPARE(Find<QWidget>("ToFileOption")->toolTip(), QStringLiteral("save to text file"));
    // The whole text is compared, so the leading space counts.
    QCOMPARE(Find<QWidget>("RemarksCheckBox")->toolTip(), QStringLiteral(" add remarks for opcodes"));
    QCOMPARE(Find<QWidget>("ListingField")->toolTip(), QStringLiteral("Drag file here"));
}

void MainWindowTest::optionsAreExclusiveAndCheckBoxIndependent() {
    auto* toField = Find<QRadioButton>("ToFieldOption");
    auto* toFile = Find<QRadioButton>("ToFileOption");
    auto* remarks = Find<QCheckBox>("RemarksCheckBox");
    QTest::mouseClick(toFile, Qt::LeftButton);
    QVERIFY(toFile->isChecked());
    QVERIFY(!toField->isChecked());
    QVERIFY(remarks->isChecked());
    // Clicked while the file option is on, then left off while the field option comes back:
    // neither kind of control may change the other.
    QTest::mouseClick(remarks, Qt::LeftButton);
    QVERIFY(!remarks->isChecked());
    QVERIFY(toFile->isChecked());
    QTest::mouseClick(toField, Qt::LeftButton);
    QVERIFY(toField->isChecked());
    QVERIFY(!toFile->isChecked());
    QVERIFY(!remarks->isChecked());
}

void MainWindowTest::tabOrder() {
    const QStringList order = {"AddressField", "ToFieldOption", "ToFileOption", "RemarksCheckBox",
                               "ListingField"};
    Find<QWidget>("AddressField")->setFocus();
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), order[0]);
    // The modulo checks the wrap: step 5 gives index 0, so Tab from the listing field must lead
    // back to the address field. Each key goes to whichever widget has the focus at that moment.
    for (int step = 1; step <= order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), order[step % order.size()]);
    }
    // From the first control, one step back must wrap the other way, to the last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), order.last());
    QCOMPARE(FieldText(), QString());  // Tab typed nothing into the field
}

void MainWindowTest::dropOnEachPlace_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("address field") << "AddressField";
    QTest::newRow("to field option") << "ToFieldOption";
    QTest::newRow("to file option") << "ToFileOption";
    QTest::newRow("remarks check box") << "RemarksCheckBox";
    QTest::newRow("listing field") << "ListingField";
    // The name Qt gives the inner widget of a scroll area. It covers the text, so a pointer over
    // the listing is really over this widget.
    QTest::newRow("listing viewport") << "qt_scrollarea_viewport";
    QTest::newRow("status bar") << "AddressStatusBar";
    QTest::newRow("window background") << "MainWindow";
}

void MainWindowTest::dropOnEachPlace() {
    QFETCH(QString, target);
    // The space and the non-ASCII letter have to survive the trip into a file URL and back.
    const QString path = WriteFile(*dir, QStringLiteral("r\u00f6m 1.bin"), kWorkedExample);
    // findChild() looks only below the window and cannot return the window itself, so that row is
    // picked out by name.
    QWidget* widget = target == QLatin1String("MainWindow")
                          ? window.get()
                          : window->findChild<QWidget*>(target);
    QVERIFY(widget != nullptr);
    QVERIFY(DragAndDrop(widget, FileDrag({path})));
    // The run waits until the drop has returned.
    QCOMPARE(FieldText(), QString());
    // Turns the event loop until the listing appears or the time limit runs out.
    QTRY_COMPARE(FieldText(), kWorkedListing);
    QCOMPARE(window->DroppedPath(), QDir::toNativeSeparators(path));
    QCOMPARE(StatusText(), QStringLiteral("0006"));
    QVERIFY(messages.isEmpty());
}

void MainWindowTest::dropToFileLeavesField() {
    const QString path = WriteFile(*dir, QStringLiteral("rom.bin"), kWorkedExample);
    QTest::mouseClick(Find<QRadioButton>("ToFileOption"), Qt::LeftButton);
    // Remarks start out ticked, so this click turns them off, and the file is compared with the
    // listing without remarks.
    QTest::mouseClick(Find<QCheckBox>("RemarksCheckBox"), Qt::LeftButton);
    QVERIFY(DragAndDrop(Find<QWidget>("ListingField"), FileDrag({path})));
    // The field stays empty in this mode, so the status text is the sign that the run is over.
    QTRY_COMPARE(StatusText(), QStringLiteral("0006"));
    QCOMPARE(FieldText(), QString());
    QFile listing(path + QStringLiteral("-disasm.txt"));
    // Opened without the Text flag, so the line ends are compared byte for byte.
    QVERIFY(listing.open(QIODevice::ReadOnly));
    QCOMPARE(listing.readAll(), QByteArray(tarnwick::test::kWorkedListing.data(),
                                           static_cast<qsizetype>(tarnwick::test::kWorkedListing.size())));
}

void MainWindowTest::secondDropAppendsAfterTypedText() {
    const QString path = WriteFile(*dir, QStringLiteral("rom.bin"), kWorkedExample);
    auto* field = Find<QPlainTextEdit>("ListingField");
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("note "));
    window->DisassembleFile(path);
    window->DisassembleFile(path);
    // Nothing is put between the parts: the first listing goes on right after the typed text, the
    // second right after the first.
    QCOMPARE(FieldText(), QStringLiteral("note ") + kWorkedListing + kWorkedListing);
}

void MainWindowTest::refusedDrags_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("target");
    QTest::newRow("text over listing field") << "text" << "ListingField";
    // A line edit takes dropped text by default, so this row shows that the window has turned that
    // off; the test checks that the address is still 0.
    QTest::newRow("text over address field") << "text" << "AddressField";
    QTest::newRow("web address") << "remote" << "ListingField";
    QTest::newRow("move only") << "move" << "ListingField";
    // This kind matches no branch in the test, so the drag carries no data at all.
    QTest::newRow("no urls") << "empty" << "AddressField";
}

void MainWindowTest::refusedDrags() {
    QFETCH(QString, kind);
    QFETCH(QString, target);
    const QString path = WriteFile(*dir, QStringLiteral("rom.bin"), kWorkedExample);
    auto* data = new QMimeData;
    Qt::DropActions actions = Qt::CopyAction;
    if (kind == QLatin1String("text")) {
        data->setText(QStringLiteral("0000 F8 12"));
    } else if (kind == QLatin1String("remote")) {
        data->setUrls({QUrl(QStringLiteral("https://example.org/rom.bin"))});
    } else if (kind == QLatin1String("move")) {
        data->setUrls({QUrl::fromLocalFile(path)});
        // The same local file would be taken as a copy; only the offered action differs.
        actions = Qt::MoveAction;
    }
    QVERIFY(!DragAndDrop(Find<QWidget>(qPrintable(target)), data, actions));
    // Gives a run that was queued by mistake the chance to happen, as the checks below would
    // otherwise pass too early.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(FieldText(), QString());
    QCOMPARE(Find<QLineEdit>("AddressField")->text(), QStringLiteral("0"));
    QCOMPARE(window->DroppedPath(), QString());
    delete data;
}

void MainWindowTest::multiFileDropReportsErrorAndGoesOn() {
    const QString a = WriteFile(*dir, QStringLiteral("a.bin"), kWorkedExample);
    const QString b = WriteFile(*dir, QStringLiteral("b.bin"), kWorkedExample);
    const QString c = WriteFile(*dir, QStringLiteral("c.bin"), kWorkedExample);
    QSignalSpy ended(window.get(), &MainWindow::endRequested);
    QVERIFY(DragAndDrop(Find<QWidget>("ListingField"), FileDrag({a, b, c})));
    QTRY_COMPARE(messages.size(), 1);
    const QString joined = QDir::toNativeSeparators(a) + '\n' + QDir::toNativeSeparators(b) +
                           '\n' + QDir::toNativeSeparators(c);
    // All three paths are kept, one to a line in the order dropped, even though none of them is
    // listed.
    QCOMPARE(window->DroppedPath(), joined);
    QCOMPARE(messages[0], QStringLiteral("3 files were dropped at once. Tarnwick lists one file at "
                                         "a time: drop them one by one."));
    QCOMPARE(FieldText(), QString());
    // Unlike a file that is too big, this error must not ask the program to end.
    QCOMPARE(ended.count(), 0);

    // The window still works.
    QVERIFY(DragAndDrop(Find<QWidget>("ListingField"), FileDrag({a})));
    QTRY_COMPARE(FieldText(), kWorkedListing);
}

void MainWindowTest::namedPipeDropIsRefusedAndWindowGoesOn() {
#ifdef _WIN32
    QSKIP("no named pipes in the file system on Windows");
#else
    // A pipe nobody writes to: opening it the usual way would wait for ever.
    const QString pipe = dir->filePath(QStringLiteral("pipe.bin"));
    // Mode 0600 lets the owner read the pipe, so the refusal must come from the kind of file and
    // not from its permissions.
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QSignalSpy ended(window.get(), &MainWindow::endRequested);
    QVERIFY(DragAndDrop(Find<QWidget>("ListingField"), FileDrag({pipe})));
    QTRY_COMPARE(messages.size(), 1);
    QCOMPARE(messages[0], QStringLiteral("Cannot read \"%1\": Is a named pipe, not a regular file")
                              .arg(QDir::toNativeSeparators(pipe)));
    QCOMPARE(FieldText(), QString());
    QCOMPARE(ended.count(), 0);

    const QString path = WriteFile(*dir, QStringLiteral("rom.bin"), kWorkedExample);
    QVERIFY(DragAndDrop(Find<QWidget>("ListingField"), FileDrag({path})));
    QTRY_COMPARE(FieldText(), kWorkedListing);
#endif
}

void MainWindowTest::addressFieldHasNoEffect() {
    const QString path = WriteFile(*dir, QStringLiteral("rom.bin"), kWorkedExample);
    auto* address = Find<QLineEdit>("AddressField");
    address->setFocus();
    // Changes the address before the run; the listing must still be the same as with the 0 it
    // starts with.
    QTest::keyClicks(address, QStringLiteral("8000"));
    window->DisassembleFile(path);
    QCOMPARE(FieldText(), kWorkedListing);
}

void MainWindowTest::everyCharacterOfLongLinesIsReachable() {
    // DIS, IDL and MARK (the longest remark) with remarks on: lines far wider
    // than the field, after a short line the user typed.
    const QString path = WriteFile(*dir, QStringLiteral("long.bin"), QByteArray::fromHex("710079"));
    auto* field = Find<QPlainTextEdit>("ListingField");
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("x"));
    window->DisassembleFile(path);
    QVERIFY(FieldText().contains(QStringLiteral("0002 79\t\tMARK")));

    // What the scroll bars can bring into view, in document coordinates.
    const qreal reachableLeft = field->horizontalScrollBar()->minimum();
    // The horizontal bar counts pixels, so at its maximum the right edge of the view lies one
    // viewport width further on.
    const qreal reachableRight =
        field->horizontalScrollBar()->maximum() + field->viewport()->width();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(field->document()->documentLayout());
    QVERIFY(layout != nullptr);
    int widestBlock = 0;
    qreal widestText = 0;
    for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next()) {
        // The layout works out blocks lazily. Without this call a block not yet laid out could
        // have no lines, and the loop below would check nothing.
        layout->ensureBlockLayout(block);
        const QTextLayout* lines = block.layout();
        qreal blockText = 0;
        // A wrapped block has several lines. Each must lie within reach, while the sum of their
        // widths is what the block would need on a single row.
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const QString where = QStringLiteral("block %1 line %2").arg(block.blockNumber()).arg(i);
            QVERIFY2(line.naturalTextRect().left() >= reachableLeft, qPrintable(where));
            QVERIFY2(line.naturalTextRect().right() <= reachableRight, qPrintable(where));
            blockText += line.naturalTextWidth();
        }
        if (blockText > widestText) {
            widestText = blockText;
            widestBlock = block.blockNumber();
        }
    }
    // The MARK line could not fit on one row of the field, and it is the widest.
    QCOMPARE(widestBlock, 2);
    // If every line fitted the viewport, the reach checks above would prove nothing about long
    // ones.
    QVERIFY(widestText > field->viewport()->width());
}

void MainWindowTest::dropWhileMessageShowsWaitsForRun() {
    const QString good = WriteFile(*dir, QStringLiteral("rom.bin"), kWorkedExample);
    bool listedInsideFirstRun = false;
    // Calls back into the window while its first run is still reporting the missing file, as a
    // drop during an open box would.
    window->showMessage = [&](const QString& text) {
        messages << text;
        // A drop handled by the message box's own event loop.
        window->DisassembleFile(good);
        listedInsideFirstRun = !FieldText().isEmpty();
    };
    window->DisassembleFile(dir->filePath(QStringLiteral("missing.bin")));
    QVERIFY(!listedInsideFirstRun);
    QCOMPARE(messages.size(), 1);
    // Checked without waiting: the held-back file must be listed before the outer
    // DisassembleFile() returns. The single message shows that the second run reported no error.
    QCOMPARE(FieldText(), kWorkedListing);
    QCOMPARE(window->DroppedPath(), good);
}

void MainWindowTest::escapeEndsFromEachControl_data() {
    QTest::addColumn<QString>("control");
    for (const char* name :
         {"AddressField", "ToFieldOption", "ToFileOption", "RemarksCheckBox", "ListingField"}) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

void MainWindowTest::escapeEndsFromEachControl() {
    QFETCH(QString, control);
    QSignalSpy ended(window.get(), &MainWindow::endRequested);
    QWidget* widget = Find<QWidget>(qPrintable(control));
    widget->setFocus();
    // The key is sent only once the control really has the focus.
    QTRY_VERIFY(widget->hasFocus());
    QVERIFY(!window->QuitRequested());
    QTest::keyClick(widget, Qt::Key_Escape);
    // Exactly one signal: a control that handled Escape and also passed it on would give two.
    QCOMPARE(ended.count(), 1);
    QVERIFY(window->QuitRequested());
}

void MainWindowTest::closeRequestEndsButWindowStays() {
    QSignalSpy ended(window.get(), &MainWindow::endRequested);
    // close() only asks. The window must turn that into endRequested and stay open, leaving the
    // end to whoever receives the signal.
    window->close();
    QCOMPARE(ended.count(), 1);
    QVERIFY(window->isVisible());
}

void MainWindowTest::tooBigShowsBoxThenEnds() {
    // One byte over the limit: an image of 65535 bytes still loads, 65536 is refused.
    const QString path = WriteFile(*dir, QStringLiteral("big.bin"), QByteArray(65536, '\0'));
    // Replaces the window from init(), and with it the function that collects messages.
    window = std::make_unique<MainWindow>();  // with the real message box
    window->show();
    QSignalSpy ended(window.get(), &MainWindow::endRequested);
    QString boxCaption;
    QString boxText;
    // Dismiss the modal box once it is up, as a user would.
    QTimer dismiss;
    // DisassembleFile() blocks inside the box's own event loop, so the click has to come from a
    // timer started beforehand. It fires every 10 ms, and ticks that find no message box do
    // nothing. The texts are copied before the click, while the box still exists.
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxCaption = box->windowTitle();
            boxText = box->text();
            QCOMPARE(box->buttons().size(), 1);
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    });
    dismiss.start(10);
    window->DisassembleFile(path);
    dismiss.stop();
    QCOMPARE(boxCaption, QStringLiteral("err"));
    QCOMPARE(boxText, QStringLiteral("File too big"));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(FieldText(), QString());
    QVERIFY(!QFile::exists(path + QStringLiteral("-disasm.txt")));
}

void MainWindowTest::centredPosition_data() {
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("expected");
    // Half the space left over on each axis: (1920 - 650) / 2 = 635 and (1080 - 510) / 2 = 285.
    QTest::newRow("large screen") << QSize(650, 510) << QRect(0, 0, 1920, 1080) << QPoint(635, 285);
    // Odd remainders round down: 383 / 2 gives 191 and 287 / 2 gives 143.
    QTest::newRow("odd remainder") << QSize(641, 481) << QRect(0, 0, 1024, 768) << QPoint(191, 143);
    // The window is 50 wider than the screen. Centring would put it at -25, so x is held at 0 to
    // keep the left edge in view; y is still centred, 290 / 2 = 145.
    QTest::newRow("narrow screen") << QSize(650, 510) << QRect(0, 0, 600, 800) << QPoint(0, 145);
    // The same on the other axis: 400 - 510 is negative, so y is 0, while x is 150 / 2 = 75.
    QTest::newRow("low screen") << QSize(650, 510) << QRect(0, 0, 800, 400) << QPoint(75, 0);
}

void MainWindowTest::centredPosition() {
    QFETCH(QSize, outer);
    QFETCH(QRect, screen);
    QFETCH(QPoint, expected);
    QCOMPARE(MainWindow::CenteredPosition(outer, screen), expected);
}

// Defines main() with a QApplication, which widgets need. The moc output is included after it
// because the class is declared in a source file and its generated code needs the full
// declaration.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
