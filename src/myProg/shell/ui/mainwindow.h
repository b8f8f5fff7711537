// The main window TForm1: the Qt face of the program. It builds the designed controls (each
// object named with its system name), implements the view the logic writes to, forwards the
// window's events (timers, keys, menus, drops, close) to the logic and plays the sounds.
#pragma once

#include "myProg/device/settings.h"
#include "utLib/uiview.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMimeData;
class TSoundOutput;
class QTimer;

class TForm1 final : public QMainWindow, public TView, public TSettingsWindow {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // TView
    void setProp(const QString& control, TViewProp prop, const QVariant& value) override;
    QVariant prop(const QString& control, TViewProp prop) const override;
    void memoAdd(const QString& control, const QString& line) override;
    void memoClear(const QString& control) override;
    void setImage(const QString& control, const TPicture& picture) override;
    int messageDialog(const TDialogRequest& request) override;
    bool selectFile(const QString& startFolder, const QString& mask, const QString& description,
                    QString& path) override;
    void playSound(const QString& resourceName) override;
    void beep() override;
    void setMenuItems(const QString& menu, const QList<TMenuItem>& items,
                      std::function<void(const QString& name)> onTrigger) override;
    void repaint() override;

    // TSettingsWindow
    QRect frame() const override;
    QSize screenSize() const override;
    QSize desktopSize() const override;
    void moveTo(int left, int top) override;

    // Test hooks: answer dialogs without showing them; record sounds instead of playing them.
    std::function<int(const TDialogRequest&)> dialogHook;
    std::function<bool(QString& path)> fileHook;
    QStringList soundLog;

    // Brings the window to the front (second start).
    void raiseWindow();

    QSize clientSize() const;

    // Files and folders dropped onto the window (the drop event's data).
    void takeDrop(const QMimeData* data);

    // With the MenuAutoHotKeys setting on, every menu title and item without an accelerator gets
    // one: the first of its letters not yet taken in its menu. Runs at every show and after every
    // caption change.
    void assignHotKeys();

    // The window has drawn its first frame (the start-up's deferred work is queued behind it).
    bool firstFrameDrawn() const { return frameDrawn; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TControlKind;
    struct TPropRow;
    static const QList<TPropRow>& propRows();
    bool isKind(const QObject* o, TControlKind kind) const;
    const TPropRow* propRow(const QObject* o, TViewProp p) const;

    void buildControls();
    void buildMenus();
    QAction* addItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& key,
                     std::function<void()> handler, bool hidden = false);
    QWidget* widget(const QString& name) const;
    QObject* object(const QString& name) const;
    void applyMenuEnabled(QMenu* menu);
    void setClientSize(int w, int h);

    QWidget* client = nullptr;
    QTimer* timAutoStart = nullptr;
    QTimer* timNofy = nullptr;
    QHash<QString, QHash<int, QVariant>> stored;              // values without a widget of their own
    QHash<QString, QList<QAction*>> runtimeItems;
    QHash<QString, std::function<void(const QString&)>> runtimeTriggers;
    std::unique_ptr<TSoundOutput> sounds;
    bool soundMissingLogged = false;                           // said once in the protocol log
    bool frameDrawn = false;
    QHash<QAction*, bool> ownEnabled;                          // an item's own state under its menu's
};
