// The program's one window: five controls, a status field, file drops, Escape.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "job/disassembly_run.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QStatusBar;

namespace tarnwick {

class MainWindow final : public QWidget, private ListingReceiver {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where a window of the given outer size sits, centred on a screen area;
    // an axis on which the window is larger than the screen starts at 0.
    static QPoint CenteredPosition(QSize outer, const QRect& screen);
    void PlaceCentered();

    // The one way a file comes in: runs the disassembly now, or after the
    // run in progress when called from inside one (while its message shows).
    void DisassembleFile(const QString& droppedPath);

    bool QuitRequested() const { return quitRequested_; }
    QString DroppedPath() const { return droppedPath_; }

    // Shows a modal "err" box; replaceable so tests can see it without waiting.
    std::function<void(const QString& text)> showMessage;

signals:
    // The user closed the window or pressed Escape, or a run ended the program.
    void endRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
#ifdef Q_OS_WIN
    std::optional<QRect> DrawnFrame() const;
#endif
    void CreateControls();
    void CreateStatusBar();
    void RequestEnd();
    void RunDroppedPath();
    void RunWaitingDrops();
    void FlushListing();
    void SetStatusField(const QString& text);

    // Where a run's lines and the address reached go.
    void AppendToListingField(std::string_view line) override;
    void ShowStatus(std::string_view text) override;

    QLineEdit* addressField_ = nullptr;
    QRadioButton* toFieldOption_ = nullptr;
    QRadioButton* toFileOption_ = nullptr;
    QButtonGroup* targetGroup_ = nullptr;
    QCheckBox* remarksCheckBox_ = nullptr;
    QPlainTextEdit* listingField_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* statusField_ = nullptr;

    std::unique_ptr<ByteImage> image_;
    QString droppedPath_;
    bool quitRequested_ = false;
    bool running_ = false;
    QSize centredFor_;  // the outer size PlaceCentered last used
    // A drop waiting for its run: the paths joined by line feeds, and how
    // many files they are (a name may hold a line feed itself).
    struct Drop {
        QString paths;
        qsizetype fileCount = 1;
    };
    std::deque<Drop> waitingDrops_;

    // Lines of the current run not yet in the field, and the latest status.
    std::string pendingListing_;
    std::string statusText_;
    QElapsedTimer sinceRepaint_;
    int linesSinceCheck_ = 0;
};

// The toolkit's path text as a filesystem path, keeping non-ASCII names.
std::filesystem::path PathFromQString(const QString& text);

}  // namespace tarnwick
