#include "main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QUrl>

#include <algorithm>
#include <array>
#include <optional>

#ifdef Q_OS_WIN
#include <dwmapi.h>
#include <windows.h>
#endif

#include "emit/listing_line.h"
#include "tarnwick_icon.xpm"

namespace tarnwick {

namespace {

constexpr int kClientWidth = 640;
constexpr int kClientHeight = 480;
constexpr int kStatusFieldWidth = 90;
constexpr int kStatusBarMinHeight = 18;
// How often a long run repaints the status field.
constexpr qint64 kRepaintIntervalMs = 50;
constexpr int kLinesPerTimerCheck = 512;

// A title, the system menu, minimize and close; no maximize. On Windows the
// thin frame of a dialog, which has no sizing border: the window's size is
// fixed, and the frame shows it.
constexpr Qt::WindowFlags kWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
#ifdef Q_OS_WIN
    | Qt::MSWindowsFixedSizeDialogHint
#endif
    ;

// Fixed user texts of the window.
struct Texts {
    static inline const QString title = QStringLiteral("Tarnwick " TARNWICK_VERSION);
    static inline const QString caption = QStringLiteral("err");
};

// The drag carries local files only, and the source allows copying.
bool IsFileCopyDrag(const QMimeData* data, Qt::DropActions actions) {
    if (!(actions & Qt::CopyAction) || data == nullptr || !data->hasUrls()) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(),
                                          [](const QUrl& url) { return url.isLocalFile(); });
}

// Full paths of the dropped files, joined by line feeds.
QString DroppedFileList(const QMimeData* data) {
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        paths << QDir::toNativeSeparators(url.toLocalFile());
    }
    return paths.join(QLatin1Char('\n'));
}

}  // namespace

std::filesystem::path PathFromQString(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, kWindowFlags),
      image_(std::make_unique<ByteImage>()) {
    image_->fill(0);
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(Texts::title);
    setWindowIcon(QIcon(QPixmap(tarnwick_icon_xpm)));
    setFixedSize(kClientWidth, kClientHeight);
    setAcceptDrops(true);
    showMessage = [this](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, Texts::caption, text, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    CreateControls();
    CreateStatusBar();
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateControls() {
    addressField_ = new QLineEdit(QStringLiteral("0"), this);
    addressField_->setObjectName(QStringLiteral("AddressField"));
    addressField_->setGeometry(0, 10, 190, 20);
    addressField_->setAlignment(Qt::AlignRight);
    addressField_->setToolTip(QStringLiteral("An address for disassembly"));

    toFieldOption_ = new QRadioButton(QStringLiteral("to field"), this);
    toFieldOption_->setObjectName(QStringLiteral("ToFieldOption"));
    toFieldOption_->setGeometry(200, 10, 100, 20);
    toFieldOption_->setToolTip(QStringLiteral("output to text filed"));

    toFileOption_ = new QRadioButton(QStringLiteral("to file"), this);
    toFileOption_->setObjectName(QStringLiteral("ToFileOption"));
    toFileOption_->setGeometry(300, 10, 100, 20);
    toFileOption_->setToolTip(QStringLiteral("save to text file"));

    targetGroup_ = new QButtonGroup(this);
    targetGroup_->addButton(toFieldOption_);
    targetGroup_->addButton(toFileOption_);
    toFieldOption_->setChecked(true);

    remarksCheckBox_ = new QCheckBox(QStringLiteral("add remarks"), this);
    remarksCheckBox_->setObjectName(QStringLiteral("RemarksCheckBox"));
    remarksCheckBox_->setGeometry(400, 10, 100, 20);
    remarksCheckBox_->setChecked(true);
    remarksCheckBox_->setToolTip(QStringLiteral(" add remarks for opcodes"));

    listingField_ = new QPlainTextEdit(this);
    listingField_->setObjectName(QStringLiteral("ListingField"));
    listingField_->setGeometry(0, 35, 630, 420);
    // Right-aligned lines that do not wrap overflow to the left, where no
    // scroll position reaches: a long line wraps at the field's edge instead,
    // so every character of every line can be seen.
    listingField_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    listingField_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    listingField_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    listingField_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    listingField_->setTabChangesFocus(true);
    QTextOption option = listingField_->document()->defaultTextOption();
    option.setAlignment(Qt::AlignRight);
    listingField_->document()->setDefaultTextOption(option);
    listingField_->setToolTip(QStringLiteral("Drag file here"));

    // Drops belong to the window as a whole, never to a text field.
    addressField_->setAcceptDrops(false);
    listingField_->setAcceptDrops(false);
    listingField_->viewport()->setAcceptDrops(false);

    QWidget::setTabOrder(addressField_, toFieldOption_);
    QWidget::setTabOrder(toFieldOption_, toFileOption_);
    QWidget::setTabOrder(toFileOption_, remarksCheckBox_);
    QWidget::setTabOrder(remarksCheckBox_, listingField_);
}

void MainWindow::CreateStatusBar() {
    // A child laid over the bottom of the client area: the window keeps its size.
    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("AddressStatusBar"));
    statusBar_->setSizeGripEnabled(false);
    statusField_ = new QLabel(statusBar_);
    statusField_->setObjectName(QStringLiteral("AddressStatusField"));
    statusField_->setFixedWidth(kStatusFieldWidth);
    statusBar_->addWidget(statusField_);
    const int height = std::max(statusBar_->sizeHint().height(), kStatusBarMinHeight + 2);
    statusBar_->setGeometry(0, kClientHeight - height, kClientWidth, height);
    statusBar_->raise();
}

QPoint MainWindow::CenteredPosition(QSize outer, const QRect& screen) {
    const int width = std::min(outer.width(), screen.width());
    const int height = std::min(outer.height(), screen.height());
    return {screen.x() + (screen.width() - width) / 2, screen.y() + (screen.height() - height) / 2};
}

#ifdef Q_OS_WIN
// The window's frame as the system draws it, once the window is made. Qt
// takes borders as wide as Windows 10's sizing borders to be invisible and
// leaves them out of its frame, even out of a fixed frame, whose borders
// are narrower; where the desktop composes the frames, it says where it
// drew this one, else the window's rectangle is its frame.
std::optional<QRect> MainWindow::DrawnFrame() const {
    if (!testAttribute(Qt::WA_WState_Created)) {
        return std::nullopt;
    }
    const auto window = reinterpret_cast<HWND>(winId());
    RECT bounds;
    if (DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof bounds) != S_OK &&
        !GetWindowRect(window, &bounds)) {
        return std::nullopt;
    }
    const qreal ratio = devicePixelRatioF();
    return QRect(QPoint(qRound(bounds.left / ratio), qRound(bounds.top / ratio)),
                 QPoint(qRound(bounds.right / ratio) - 1, qRound(bounds.bottom / ratio) - 1));
}
#endif

void MainWindow::PlaceCentered() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    centredFor_ = frameGeometry().size();
    move(CenteredPosition(centredFor_, screen->geometry()));
#ifdef Q_OS_WIN
    if (const std::optional<QRect> drawn = DrawnFrame()) {
        move(pos() + CenteredPosition(drawn->size(), screen->geometry()) - drawn->topLeft());
    }
#endif
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Before the first show the frame is not known yet; once the window
    // manager has framed the window, centre it again for its true outer size.
    if (centredFor_.isValid() && frameGeometry().size() != centredFor_) {
        PlaceCentered();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    // Files take the copy sign whatever Shift, Ctrl or Alt ask for.
    if (IsFileCopyDrag(event->mimeData(), event->possibleActions())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (!IsFileCopyDrag(event->mimeData(), event->possibleActions())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The run starts once the drop has returned to the toolkit.
    waitingDrops_.push_back({DroppedFileList(event->mimeData()), event->mimeData()->urls().size()});
    QMetaObject::invokeMethod(this, &MainWindow::RunWaitingDrops, Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window stays until the program ends; the request only ends the loop.
    event->ignore();
    RequestEnd();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isActiveWindow() &&
        QApplication::activeModalWidget() == nullptr) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat()) {
            RequestEnd();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool MainWindow::focusNextPrevChild(bool next) {
    // Every control is a stop of its own, the unchecked option included,
    // in creation order and round again.
    const std::array<QWidget*, 5> stops = {addressField_, toFieldOption_, toFileOption_,
                                           remarksCheckBox_, listingField_};
    const auto current = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
    if (current == stops.end()) {
        return QWidget::focusNextPrevChild(next);
    }
    const auto index = static_cast<std::size_t>(current - stops.begin());
    const std::size_t step = next ? 1 : stops.size() - 1;
    stops[(index + step) % stops.size()]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void MainWindow::RequestEnd() {
    if (quitRequested_) {
        return;
    }
    quitRequested_ = true;
    emit endRequested();
    // Queued, so a run already waiting in the queue still completes first.
    // exit() rather than quit(): quit() would ask the windows to close and
    // this one declines close requests.
    QMetaObject::invokeMethod(this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void MainWindow::DisassembleFile(const QString& droppedPath) {
    waitingDrops_.push_back({droppedPath, 1});
    RunWaitingDrops();
}

void MainWindow::RunWaitingDrops() {
    // A message box shown by a run handles events; a drop that reaches us
    // then waits for the run to finish instead of starting inside it.
    if (running_) {
        return;
    }
    running_ = true;
    while (!waitingDrops_.empty()) {
        const Drop drop = waitingDrops_.front();
        waitingDrops_.pop_front();
        droppedPath_ = drop.paths;
        if (drop.fileCount > 1) {
            showMessage(QStringLiteral("%1 files were dropped at once. Tarnwick lists one file "
                                       "at a time: drop them one by one.")
                            .arg(drop.fileCount));
        } else {
            RunDroppedPath();
        }
    }
    running_ = false;
}

void MainWindow::RunDroppedPath() {
    pendingListing_.clear();
    statusText_.clear();
    linesSinceCheck_ = 0;
    sinceRepaint_.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The settings as they are at the drop.
    const WindowJob job{PathFromQString(droppedPath_), remarksCheckBox_->isChecked(),
                        toFileOption_->isChecked() ? OutputTarget::ToFile : OutputTarget::ToField};
    const RunResult result = tarnwick::DisassembleFile(job, *image_, *this);
    QApplication::restoreOverrideCursor();
    FlushListing();
    if (!statusText_.empty()) {
        SetStatusField(QString::fromStdString(statusText_));
    }
    if (!result.message.empty()) {
        showMessage(QString::fromStdString(result.message));
    }
    if (result.outcome == RunOutcome::TooBig) {
        // Nothing more is listed once a file too big has ended the program.
        waitingDrops_.clear();
        RequestEnd();
    }
}

void MainWindow::FlushListing() {
    if (pendingListing_.empty()) {
        return;
    }
    // One insertion at the end of the document: the cost follows what is
    // added, not what the field already holds.
    QTextCursor cursor(listingField_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromUtf8(pendingListing_.data(),
                                        static_cast<qsizetype>(pendingListing_.size())));
    pendingListing_.clear();
}

void MainWindow::SetStatusField(const QString& text) {
    statusField_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    statusField_->setText(text);
}

void MainWindow::AppendToListingField(std::string_view line) {
    pendingListing_.append(line);
    pendingListing_.append(kCrLf);
}

void MainWindow::ShowStatus(std::string_view text) {
    statusText_.assign(text);
    if (++linesSinceCheck_ < kLinesPerTimerCheck) {
        return;
    }
    linesSinceCheck_ = 0;
    if (sinceRepaint_.elapsed() >= kRepaintIntervalMs) {
        // No events are handled during a run, so paint the field directly.
        SetStatusField(QString::fromStdString(statusText_));
        statusField_->repaint();
        sinceRepaint_.restart();
    }
}

}  // namespace tarnwick
