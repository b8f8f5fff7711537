// The view seam: device, firmware and dataset logic write to the window's controls by their
// system names ("LB_DevVer", "BTN_PicUpdate", "PB_Flash", "MMO_FirmLog", ...) through this
// interface and never touch widgets. The Qt window implements it with real widgets, the
// command-line tool prints what a console user wants to see, tests record it.
#pragma once

#include "utLib/picture.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

enum class TViewProp {
    Caption,     // QString
    Hint,        // QString
    Visible,     // bool
    Enabled,     // bool
    Checked,     // bool (menu items)
    BrushColor,  // uint, colour value 0xBBGGRR
    FontColor,   // uint, colour value 0xBBGGRR
    ProgressMin, // int
    ProgressMax, // int
    ProgressPos, // int
    FontBold,    // bool
    Focused,     // bool (true: take the keyboard focus when it can)
    Left,        // int, pixels relative to the parent
    Top,         // int
    Width,       // int
    Height,      // int (the main window "Form1": its client area)
    PenWidth,    // int, border width of a shape
    PenColor,    // uint, border colour of a shape, 0xBBGGRR
    FontSize,    // int, point size of a label's font
    Front,       // bool (true: raise above its siblings)
    Interval,    // int, milliseconds between the ticks of a timer
};

// Platform message dialog: the caller has resolved title and button captions already.
struct TDialogRequest {
    QString text;
    int type = 2;            // 0 warning, 1 error, 2 information, 3 confirmation, 4 custom
    int buttons = 1 << 2;    // bit 0 Yes, 1 No, 2 OK, 3 Cancel, 4 Abort, 5 Retry, 6 Ignore, 7 All,
                             // 8 No to all, 9 Yes to all, 10 Help, 11 Close
    int defaultButton = 2;   // bit number of the default button
    QString title;           // empty: the platform's own title (custom type)
    QString buttonCaptions;  // "ok:OK,cancel:Cancel,yes:&Yes,no:&No,abort:&Abort"
};

// One item of a menu whose items the logic builds at run time (the language items).
struct TMenuItem {
    QString name;      // system name, e.g. "MM_Language00"
    QString caption;
    bool checked = false;
};

class TView {
public:
    virtual ~TView() = default;

    virtual void setProp(const QString& control, TViewProp prop, const QVariant& value) = 0;
    virtual QVariant prop(const QString& control, TViewProp prop) const = 0;

    virtual void memoAdd(const QString& control, const QString& line) = 0;
    virtual void memoClear(const QString& control) = 0;

    // An image control's picture, described; the view draws it (utLib/render for a window).
    virtual void setImage(const QString& control, const TPicture& picture) = 0;

    // Shows a modal dialog and returns the pressed button's result (1 OK, 2 Cancel, 3 Abort,
    // 4 Retry, 5 Ignore, 6 Yes, 7 No, ...). A view without a screen answers defaultResult.
    virtual int messageDialog(const TDialogRequest& request) = 0;

    // Asks for a file to open; false when cancelled or when the view cannot ask.
    virtual bool selectFile(const QString& startFolder, const QString& mask,
                            const QString& description, QString& path) = 0;

    // Plays a WAVE resource (a beep when nothing can be played). Never waits for the sound.
    virtual void playSound(const QString& resourceName) = 0;
    virtual void beep() = 0;

    // Replaces the run-time items of a menu (placed before its fixed items); a click on one calls
    // onTrigger with its name.
    virtual void setMenuItems(const QString& menu, const QList<TMenuItem>& items,
                              std::function<void(const QString& name)> onTrigger) = 0;

    // Redraws now (the busy view switches and long operations ask for it).
    virtual void repaint() {}
};

// A view that keeps every value it is given; the default view, the base of the test recorder and
// of the command-line view.
class TRecordingView : public TView {
public:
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

    QList<TMenuItem> menuItems(const QString& menu) const { return menus.value(menu); }
    void triggerMenuItem(const QString& name) { if (menuTrigger) menuTrigger(name); }

    QStringList memo(const QString& control) const { return memos.value(control); }
    TPicture image(const QString& control) const { return images.value(control); }

    // What the recorder answers and what it saw.
    int dialogAnswer = 1;
    QList<TDialogRequest> dialogs;
    QString fileAnswer;      // empty: selectFile is cancelled
    QStringList sounds;      // resource names played, "BEEP" for beeps

private:
    QHash<QString, QHash<int, QVariant>> props;
    QHash<QString, QStringList> memos;
    QHash<QString, TPicture> images;
    QHash<QString, QList<TMenuItem>> menus;
    std::function<void(const QString&)> menuTrigger;
};

// The process-wide view; nullptr restores the default recording view. The caller keeps ownership.
void UI_SetView(TView* view);
TView& UI_View();

// Short forms used by the logic.
inline void UI_Caption(const QString& c, const QString& t) { UI_View().setProp(c, TViewProp::Caption, t); }
inline void UI_Hint(const QString& c, const QString& t) { UI_View().setProp(c, TViewProp::Hint, t); }
inline void UI_Visible(const QString& c, bool on) { UI_View().setProp(c, TViewProp::Visible, on); }
inline void UI_Enabled(const QString& c, bool on) { UI_View().setProp(c, TViewProp::Enabled, on); }
inline void UI_Brush(const QString& c, uint bgr) { UI_View().setProp(c, TViewProp::BrushColor, bgr); }
inline void UI_FontColor(const QString& c, uint bgr) { UI_View().setProp(c, TViewProp::FontColor, bgr); }
// A numeric property the view knows, or the fallback when it has none (a view without a window).
inline int UI_PropInt(const QString& c, TViewProp prop, int fallback)
{
    const QVariant v = UI_View().prop(c, prop);
    return v.isValid() ? v.toInt() : fallback;
}
