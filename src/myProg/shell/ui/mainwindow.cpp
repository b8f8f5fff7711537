#include "myProg/shell/ui/mainwindow.h"

#include "myProg/dataset/dataset.h"
#include "myProg/device/busy.h"
#include "myProg/device/display.h"
#include "myProg/device/keys.h"
#include "myProg/device/msgdialog.h"
#include "myProg/device/notify.h"
#include "myProg/device/supervision.h"
#include "myProg/firmware/update.h"
#include "myProg/shell/drop.h"
#include "myProg/shell/fileimport.h"
#include "myProg/shell/helpmenu.h"
#include "myProg/shell/language.h"
#include "myProg/shell/startup.h"
#include "myProg/shell/ui/shape.h"
#include "myProg/shell/ui/soundout.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/log.h"
#include "utLib/render/render.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QTimer>

namespace {
// Size of the client area in pixels. The menu bar is not included; setClientSize adds its height.
constexpr int designWidth = 762;
constexpr int designHeight = 607;

// Colours cross the view as plain numbers; CLR_Split and CLR_Make define the packing, and
// fromColor is the way back. A variant that does not convert to a number is read as 0.
QColor toColor(const QVariant& v)
{
    int r, g, b;
    CLR_Split(v.toUInt(), r, g, b);
    return QColor(r, g, b);
}

uint fromColor(const QColor& c) { return CLR_Make(c.red(), c.green(), c.blue()); }

// The size is set in pixels, not points, because the controls have fixed pixel geometry and the
// text must not grow with the screen's resolution setting.
QFont arial(int pixels)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixels);
    return f;
}

// Identity values longer than their label are cut off at the panel's edge; the whole text then
// shows when the pointer rests on it. LB_DevVer is left out: its tip is the device's build text.
void showCutText(QLabel* l)
{
    static const QStringList identity = {
        QStringLiteral("LB_Device"), QStringLiteral("LB_DevType"), QStringLiteral("LB_DevPrj"),
        QStringLiteral("LB_DevOpt"), QStringLiteral("LB_DevPcb"), QStringLiteral("LB_DevSer"),
        QStringLiteral("LB_DevPrd"), QStringLiteral("LB_DevHrs")};
    if (!identity.contains(l->objectName()))
        return;
    // Text exactly as wide as the label still fits. In a label 89 pixels wide, a text of 95 pixels
    // gets the tip; a later text that fits replaces it by an empty one, so no old value stays
    // behind.
    const bool cut = l->fontMetrics().horizontalAdvance(l->text()) > l->contentsRect().width();
    l->setToolTip(cut ? l->text() : QString());
}

// Both palette roles are set because a widget may take its background from either. Without
// autoFillBackground a child widget would show its parent's colour instead.
void setBackground(QWidget* w, const QColor& c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Button, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

QLabel* makeLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text,
                  const QFont& font, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop)
{
    auto* l = new QLabel(text, parent);
    // Captions carry device texts: they are shown as they are, never read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, h);
    l->setFont(font);
    l->setAlignment(align);
    return l;
}

TShape* makeShape(QWidget* parent, const QString& name, TShape::Kind kind, int x, int y, int w, int h,
                  const QColor& brush)
{
    auto* s = new TShape(kind, parent);
    s->setObjectName(name);
    s->setGeometry(x, y, w, h);
    s->setBrushColor(brush);
    return s;
}

// Result codes of the message dialog, by button bit.
struct TBUTTON_MAP {
    QMessageBox::StandardButton button;
    int result;
    const char* name;   // key in the caption list
};
// The index in this table is the bit number in TDialogRequest::buttons, so the order must not
// change. A request with buttons = 1 << 2 shows the third row, OK, and returns 1.
constexpr TBUTTON_MAP buttonMap[12] = {
    {QMessageBox::Yes, 6, "yes"},         {QMessageBox::No, 7, "no"},
    {QMessageBox::Ok, 1, "ok"},           {QMessageBox::Cancel, 2, "cancel"},
    {QMessageBox::Abort, 3, "abort"},     {QMessageBox::Retry, 4, "retry"},
    {QMessageBox::Ignore, 5, "ignore"},   {QMessageBox::YesToAll, 12, "all"},
    {QMessageBox::NoToAll, 13, "notoall"}, {QMessageBox::YesToAll, 14, "yestoall"},
    {QMessageBox::Help, 9, "help"},       {QMessageBox::Close, 8, "close"},
};
// The window icon: the letter Q of the device's own font on a display cell.
QIcon programIcon()
{
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(DSP_ClrCell));
    p.setPen(QPen(Qt::black, 2));
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 8, 8);
    TPicture letter;
    DSP_DrawChar(letter, 12, 8, 'Q', 8, 6);
    p.setRenderHint(QPainter::Antialiasing, false);   // the dots as the mirror draws them
    UI_PaintPicture(p, letter);
    // Painting must be finished before the image is converted to a pixmap.
    p.end();
    return QIcon(QPixmap::fromImage(img));
}
} // namespace

TForm1::TForm1() : sounds(std::make_unique<TSoundOutput>(this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Empty"));
    setWindowIcon(programIcon());
    setFont(arial(11));
    client = new QWidget(this);
    client->setObjectName(QStringLiteral("Form1Client"));
    setCentralWidget(client);
    setClientSize(designWidth, designHeight);
    setAcceptDrops(true);
    buildControls();
    buildMenus();

    timAutoStart = new QTimer(this);
    timAutoStart->setObjectName(QStringLiteral("TIM_AutoStart"));
    timAutoStart->setSingleShot(false);
    connect(timAutoStart, &QTimer::timeout, this, [] { TIM_AutoStartTimer(); });
    timNofy = new QTimer(this);
    timNofy->setObjectName(QStringLiteral("TIM_Nofy"));
    timNofy->setInterval(1000);
    connect(timNofy, &QTimer::timeout, this, [] { NOFY_Tick(); });
    timNofy->start();

    UI_SetView(this);
    UI_SetAcknowledgeWait(true);
    SYS_SetSettingsWindow(this);
    SND_SetAvailableHook([] { return TSoundOutput::present(); });
    SYS_FormCreate(screenSize(), frame().size());
}

// The other units hold pointers to this window and a hook set by it, so these are withdrawn here,
// while the window is still whole. The child controls and timers are deleted afterwards by Qt.
TForm1::~TForm1()
{
    SYS_SetSettingsWindow(nullptr);
    SND_SetAvailableHook(nullptr);
    UI_SetAcknowledgeWait(false);
    UI_SetView(nullptr);
}

// Fixes the size of the client area and of the window around it. With 607 pixels of client height
// and a menu bar of, say, 22, the window becomes 629 high. Before the menu bar exists its height
// counts as 0, which is why buildMenus calls this again at its end.
void TForm1::setClientSize(int w, int h)
{
    client->setFixedSize(w, h);
    // The menu bar lies above the client area; the window is as large as both.
    const int menuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    setFixedSize(w, h + menuHeight);
}

QSize TForm1::clientSize() const { return client->size(); }

// Creates every control at a fixed position relative to its parent, with placeholder texts.
// Controls needed only during certain operations start hidden and are placed and shown later by
// name through the view.
void TForm1::buildControls()
{
    setBackground(client, palette().color(QPalette::Button));

    auto* img = new QLabel(client);
    img->setObjectName(QStringLiteral("IMG_DotMatrix"));
    img->setGeometry(8, 5, 500, 200);

    auto* keys = new QWidget(client);
    keys->setObjectName(QStringLiteral("PNL_Keys"));
    keys->setGeometry(8, 211, 500, 200);
    setBackground(keys, Qt::yellow);
    keys->hide();
    const QPoint keyPos[6] = {{16, 11}, {168, 11}, {320, 11}, {97, 16}, {249, 16}, {391, 15}};
    for (int n = 0; n < 6; ++n) {
        auto* s = makeShape(keys, QStringLiteral("SHP_KeyT%1").arg(n), TShape::Kind::RoundRect, keyPos[n].x(),
                            keyPos[n].y(), 65, 65, toColor(CLR_Grey));
        // The caption lies 10 pixels inside its shape on each side, 65 - 2 * 10 = 45. It is
        // created after the shape and therefore lies above it; the translucent background lets the
        // shape's colour show through.
        auto* l = makeLabel(keys, "", keyPos[n].x() + 10, keyPos[n].y() + 10, 45, 45, QStringLiteral("?"),
                            UI_Font(DSP_KeyCaptionFont(40)),
                            Qt::AlignCenter);
        l->setObjectName(QStringLiteral("LB_KeyT%1").arg(n));
        l->setAttribute(Qt::WA_TranslucentBackground);
        // Shape and caption carry the same number, because either can be under the pointer.
        // eventFilter reads this property to tell which key was pressed, and the filter must be
        // installed on both.
        s->setProperty("keyNumber", n);
        l->setProperty("keyNumber", n);
        s->installEventFilter(this);
        l->installEventFilter(this);
    }
    makeShape(keys, QStringLiteral("SHP_SysLED"), TShape::Kind::Circle, 41, 105, 15, 15, toColor(CLR_Silver));
    makeShape(keys, QStringLiteral("SHP_PwrLED"), TShape::Kind::Circle, 345, 105, 15, 15, Qt::white);
    makeLabel(keys, "LB_DevType", 4, 180, 205, 18, QStringLiteral("devType?"), arial(13));

    auto* side = new QWidget(client);
    side->setObjectName(QStringLiteral("PNL_SideCar"));
    side->setGeometry(514, 8, 130, 400);
    setBackground(side, QColor(192, 220, 192));
    makeShape(side, QStringLiteral("SHP_Device"), TShape::Kind::RoundRect, 0, 0, 130, 25, QColor(255, 0, 255));
    makeLabel(side, "LB_Device", 10, 1, 110, 23, QStringLiteral("B747"), arial(16), Qt::AlignCenter)
        ->setAttribute(Qt::WA_TranslucentBackground);
    const char* cef[7] = {"LB_CefPrj", "LB_CefOpt", "LB_CefPcb", "LB_CefSer", "LB_CefVer", "LB_CefPrd", "LB_CefHrs"};
    const char* dev[7] = {"LB_DevPrj", "LB_DevOpt", "LB_DevPcb", "LB_DevSer", "LB_DevVer", "LB_DevPrd", "LB_DevHrs"};
    const char* cefText[7] = {"PRJ", "OPT", "PCB", "SER", "VER", "PRD", "HRS"};
    // One row per identity value, 20 pixels apart: row 3 lies at 30 + 20 * 3 = 90. The short name
    // is on the left and the value on the right.
    for (int i = 0; i < 7; ++i) {
        const int w = i == 0 ? 24 : i == 1 ? 26 : 27;
        makeLabel(side, cef[i], 2, 30 + 20 * i, w, 16, QString::fromLatin1(cefText[i]), arial(13));
        makeLabel(side, dev[i], 40, 30 + 20 * i, 89, 18, QStringLiteral("??????"), arial(16));
    }
    // The lookup cannot fail, since the loop above has just created this label. The filter turns a
    // mouse release on it into LB_DevVerClick.
    findChild<QLabel*>(QStringLiteral("LB_DevVer"))->installEventFilter(this);
    makeShape(side, QStringLiteral("SHP_Update"), TShape::Kind::Rectangle, 0, 200, 130, 200, Qt::white);
    auto* update = new QPushButton(QStringLiteral("UPDATE"), side);
    update->setObjectName(QStringLiteral("BTN_PicUpdate"));
    update->setGeometry(5, 205, 120, 190);
    // Starts disabled; a click can run the update only after the button has been enabled through
    // the view.
    update->setEnabled(false);
    connect(update, &QPushButton::clicked, this, [] { UPD_Run(); });
    auto* abort = new QPushButton(QStringLiteral("ABORT"), side);
    abort->setObjectName(QStringLiteral("BTN_Abort"));
    // A first position only: layoutBusyView moves the button over the update button when the link
    // is prepared.
    abort->setGeometry(23, 177, 75, 17);
    abort->hide();
    connect(abort, &QPushButton::clicked, this, [] { UI_RequestAbort(); });

    auto* memo = new QPlainTextEdit(client);
    memo->setObjectName(QStringLiteral("MMO_FirmLog"));
    memo->setGeometry(154, 432, 300, 142);
    memo->setReadOnly(true);
    memo->hide();
    auto* pb = new QProgressBar(client);
    pb->setObjectName(QStringLiteral("PB_Flash"));
    pb->setGeometry(512, 472, 150, 17);
    pb->setTextVisible(false);
    pb->hide();

    auto* nofy = new QWidget(client);
    nofy->setObjectName(QStringLiteral("PNL_Nofy"));
    nofy->setGeometry(460, 495, 138, 73);
    setBackground(nofy, Qt::cyan);
    nofy->hide();
    auto* nofyImg = new QLabel(nofy);
    nofyImg->setObjectName(QStringLiteral("IMG_Nofy"));
    nofyImg->setGeometry(9, 8, 105, 49);
    // A mouse press on the picture clears the notification, through eventFilter.
    nofyImg->installEventFilter(this);
}

QAction* TForm1::addItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& key,
                         std::function<void()> handler, bool hidden)
{
    const bool separator = caption == QLatin1String("-");
    QAction* a = separator ? menu->addSeparator() : menu->addAction(caption);
    a->setObjectName(name);
    ownEnabled.insert(a, true);
    if (handler)
        connect(a, &QAction::triggered, this, [handler] { handler(); });
    if (!key.isEmpty()) {
        // Hidden items keep their shortcut: the window owns the key, the item only shows it (as
        // the text after a tab, which the menu draws in the shortcut column). A hidden action
        // counts as disabled in Qt, so the key asks the item's and the menu's state. The action
        // itself holds no shortcut: two owners of one key make Qt call it ambiguous and neither
        // answers.
        auto* sc = new QShortcut(key, this);
        sc->setObjectName(name + QStringLiteral("Key"));
        connect(sc, &QShortcut::activated, this, [this, a, menu, handler] {
            if (handler && menu->isEnabled() && ownEnabled.value(a, true))
                handler();
        });
        a->setText(caption + u'\t' + key.toString(QKeySequence::NativeText));
    }
    if (hidden)
        a->setVisible(false);
    return a;
}

void TForm1::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MM_Main"));
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MM_File"));
    // The menu and its action are both found by object name, so the action gets a name of its own;
    // "MM_File" then leads to the QMenu.
    file->menuAction()->setObjectName(QStringLiteral("MM_FileMenu"));
    addItem(file, QStringLiteral("MM_FileQuit"), QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q),
            [] { SYS_Quit(); });

    QMenu* lang = bar->addMenu(QStringLiteral("Language"));
    lang->setObjectName(QStringLiteral("MM_Language"));
    // This separator is the first fixed item. setMenuItems inserts the language items before it,
    // so nothing else may be added above it.
    addItem(lang, QStringLiteral("MM_LanguageSepa1"), QStringLiteral("-"), {}, {});
    QAction* text = addItem(lang, QStringLiteral("MM_LanguageText"), QStringLiteral("Show message text"), {},
                            MM_LanguageTextClick, true);
    text->setCheckable(true);
    text->setChecked(true);
    addItem(lang, QStringLiteral("MM_LanguageID"), QStringLiteral("Show message ID"), {}, MM_LanguageIDClick, true)
        ->setCheckable(true);
    addItem(lang, QStringLiteral("MM_LanguageStar"), QStringLiteral("Show message tag"), {}, MM_LanguageStarClick,
            true)->setCheckable(true);
    addItem(lang, QStringLiteral("MM_LanguageSepa2"), QStringLiteral("-"), {}, {});
    addItem(lang, QStringLiteral("MM_LanguageAbout"), QStringLiteral("About current dictionary"), {},
            MM_LanguageAboutClick);

    QMenu* ds = bar->addMenu(QStringLiteral("Dataset"));
    ds->setObjectName(QStringLiteral("MM_Dataset"));
    addItem(ds, QStringLiteral("MM_DatasetExport"), QStringLiteral("Export settings"),
            QKeySequence(Qt::CTRL | Qt::Key_E), MM_DatasetExportClick);
    addItem(ds, QStringLiteral("N1"), QStringLiteral("-"), {}, {});
    addItem(ds, QStringLiteral("MM_DatasetImportSENSOR"), QStringLiteral("Import sensor curve"), {},
            MM_DatasetImportSENSORClick);
    addItem(ds, QStringLiteral("MM_DatasetImportSETUP"), QStringLiteral("Import settings"), {},
            MM_DatasetImportSETUPClick);

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("MM_Help"));
    addItem(help, QStringLiteral("MM_HelpAbout"), QStringLiteral("About..."), QKeySequence(Qt::CTRL | Qt::Key_I),
            UI_ShowAbout);
    addItem(help, QStringLiteral("N3"), QStringLiteral("-"), {}, {});
    addItem(help, QStringLiteral("MM_HelpOpenLogFile"), QStringLiteral("Open log file"), QKeySequence(Qt::Key_F4),
            MM_HelpOpenLogFileClick);
    addItem(help, QStringLiteral("MM_HelpOpenTempFolder"), QStringLiteral("Open temp folder"),
            QKeySequence(Qt::CTRL | Qt::Key_F4), MM_HelpOpenTempFolderClick, true);
    addItem(help, QStringLiteral("MM_HelpZapTempFile"), QStringLiteral("Zap log file"),
            QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F4), MM_HelpZapTempFileClick, true);
    addItem(help, QStringLiteral("N4"), QStringLiteral("-"), {}, {});
    addItem(help, QStringLiteral("MMHelpLog1"), QStringLiteral("Log on(off"), QKeySequence(Qt::Key_F9),
            MMHelpLog1Click, true);
    // The menu bar now has its entries and thus its height, so the window size is computed again
    // for the same client area.
    setClientSize(client->width(), client->height());
}

// findChild looks only below the window, so the window's own name is tested first. The search
// covers controls, menus, actions and timers at any depth; an unknown name gives null, which
// callers have to expect.
QObject* TForm1::object(const QString& name) const
{
    if (name == QLatin1String("Form1"))
        return const_cast<TForm1*>(this);
    if (QObject* o = findChild<QObject*>(name))
        return o;
    return nullptr;
}

// Gives null for an action or a timer as well, since these are objects but not widgets.
QWidget* TForm1::widget(const QString& name) const { return qobject_cast<QWidget*>(object(name)); }

// Sets the effective state of each item from the menu's state and the item's own. An item disabled
// by itself therefore stays disabled when its menu is switched off and on again.
void TForm1::applyMenuEnabled(QMenu* menu)
{
    // A disabled menu disables its items (and so their shortcuts); each item keeps its own state.
    const bool on = menu->isEnabled();
    for (QAction* a : menu->actions())
        a->setEnabled(on && ownEnabled.value(a, true));
}

// ---- Properties ---------------------------------------------------------------------------
//
// One row per property and kind of control: how the window sets it and reads it back. For a
// property the first row whose kind the control is of applies; a menu, button, label, shape or
// progress bar is a widget too, so the general widget rows of a property come after the special
// ones. Without a setter the row ignores the value; without a getter (or without a row) the
// value read back is the one last set.

enum class TForm1::TControlKind { Form, Menu, Action, Button, Label, Shape, Progress, Widget, Timer };

// The functions are plain pointers, so the lambdas in the table can capture nothing; the form, the
// object and the property come in as arguments. One function can serve two properties, as with
// Left and Top, by looking at the property it is given.
struct TForm1::TPropRow {
    TViewProp prop;
    TControlKind kind;
    void (*set)(TForm1& form, QObject* o, TViewProp p, const QVariant& v);
    QVariant (*get)(const TForm1& form, const QObject* o, TViewProp p);
};

namespace {

// Left, Top, Width and Height move or size along their own axis only.
QPoint movedTo(QPoint at, TViewProp p, int v) { return p == TViewProp::Left ? QPoint(v, at.y()) : QPoint(at.x(), v); }
// Every property other than Width is taken as Height, so only these two may be passed: 500 x 200
// with Height 180 gives 500 x 180.
QSize sizedTo(QSize size, TViewProp p, int v) { return p == TViewProp::Width ? QSize(v, size.height()) : QSize(size.width(), v); }

// The cast is unchecked. It is valid because a row is used only after isKind has confirmed the
// object's kind.
QWidget* asWidget(QObject* o) { return static_cast<QWidget*>(o); }
const QWidget* asWidget(const QObject* o) { return static_cast<const QWidget*>(o); }

// Qt hands out the font by value, so a change has to be made on a copy and set again. The other
// attributes of the font are kept.
void changeFont(QObject* o, const std::function<void(QFont&)>& change)
{
    QFont f = asWidget(o)->font();
    change(f);
    asWidget(o)->setFont(f);
}

} // namespace

const QList<TForm1::TPropRow>& TForm1::propRows()
{
    using P = TViewProp;
    using K = TControlKind;
    using F = TForm1;
    using O = QObject;
    using V = QVariant;
    // The form's Width and Height are those of its client area.
    constexpr auto moveForm = [](F& f, O*, P p, const V& v) { f.move(movedTo(f.pos(), p, v.toInt())); };
    constexpr auto moveWidget = [](F&, O* o, P p, const V& v) { asWidget(o)->move(movedTo(asWidget(o)->pos(), p, v.toInt())); };
    constexpr auto sizeForm = [](F& f, O*, P p, const V& v) {
        const QSize s = sizedTo(f.client->size(), p, v.toInt());
        f.setClientSize(s.width(), s.height());
    };
    constexpr auto sizeWidget = [](F&, O* o, P p, const V& v) { asWidget(o)->resize(sizedTo(asWidget(o)->size(), p, v.toInt())); };
    static const QList<TPropRow> rows = {
        {P::Caption, K::Form, [](F& f, O*, P, const V& v) { f.setWindowTitle(v.toString()); },
         [](const F& f, const O*, P) -> V { return f.windowTitle(); }},
        {P::Caption, K::Menu,
         [](F& f, O* o, P, const V& v) {
             static_cast<QMenu*>(o)->setTitle(v.toString());
             f.assignHotKeys();
         },
         [](const F&, const O* o, P) -> V { return static_cast<const QMenu*>(o)->title(); }},
        // An item's caption is its text before the tab; the key shown after it stays.
        {P::Caption, K::Action,
         [](F& f, O* o, P, const V& v) {
             auto* a = static_cast<QAction*>(o);
             const qsizetype tab = a->text().indexOf(u'\t');
             a->setText(v.toString() + (tab < 0 ? QString() : a->text().mid(tab)));
             f.assignHotKeys();
         },
         [](const F&, const O* o, P) -> V { return static_cast<const QAction*>(o)->text().section(u'\t', 0, 0); }},
        {P::Caption, K::Button,
         [](F&, O* o, P, const V& v) {
             QString text = v.toString();
             static_cast<QAbstractButton*>(o)->setText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
         },
         [](const F&, const O* o, P) -> V { return static_cast<const QAbstractButton*>(o)->text(); }},
        {P::Caption, K::Label,
         [](F&, O* o, P, const V& v) {
             auto* label = static_cast<QLabel*>(o);
             label->setText(v.toString());
             showCutText(label);
         },
         [](const F&, const O* o, P) -> V { return static_cast<const QLabel*>(o)->text(); }},
        // A progress bar's caption (the time left) is written over it; without one it shows no text.
        {P::Caption, K::Progress,
         [](F&, O* o, P, const V& v) {
             auto* bar = static_cast<QProgressBar*>(o);
             bar->setFormat(v.toString());
             bar->setTextVisible(!v.toString().isEmpty());
         },
         [](const F&, const O* o, P) -> V { return static_cast<const QProgressBar*>(o)->format(); }},
        {P::Hint, K::Widget, [](F&, O* o, P, const V& v) { asWidget(o)->setToolTip(v.toString()); }, nullptr},
        {P::Visible, K::Action, [](F&, O* o, P, const V& v) { static_cast<QAction*>(o)->setVisible(v.toBool()); },
         [](const F&, const O* o, P) -> V { return static_cast<const QAction*>(o)->isVisible(); }},
        {P::Visible, K::Form, nullptr, [](const F& f, const O*, P) -> V { return f.isVisible(); }},
        {P::Visible, K::Widget, [](F&, O* o, P, const V& v) { asWidget(o)->setVisible(v.toBool()); },
         [](const F&, const O* o, P) -> V { return !asWidget(o)->isHidden(); }},
        {P::Enabled, K::Menu,
         [](F& f, O* o, P, const V& v) {
             auto* menu = static_cast<QMenu*>(o);
             menu->setEnabled(v.toBool());
             menu->menuAction()->setEnabled(v.toBool());
             f.applyMenuEnabled(menu);
         },
         [](const F&, const O* o, P) -> V { return static_cast<const QMenu*>(o)->isEnabled(); }},
        {P::Enabled, K::Action,
         [](F& f, O* o, P, const V& v) {
             auto* action = static_cast<QAction*>(o);
             f.ownEnabled[action] = v.toBool();
             auto* parentMenu = qobject_cast<QMenu*>(action->parent());
             action->setEnabled(v.toBool() && (!parentMenu || parentMenu->isEnabled()));
         },
         [](const F&, const O* o, P) -> V { return static_cast<const QAction*>(o)->isEnabled(); }},
        {P::Enabled, K::Widget, [](F&, O* o, P, const V& v) { asWidget(o)->setEnabled(v.toBool()); },
         [](const F&, const O* o, P) -> V { return asWidget(o)->isEnabled(); }},
        // Enabling a timer (re)starts its interval from now.
        {P::Enabled, K::Timer,
         [](F&, O* o, P, const V& v) {
             auto* timer = static_cast<QTimer*>(o);
             if (v.toBool())
                 timer->start();
             else
                 timer->stop();
         },
         [](const F&, const O* o, P) -> V { return static_cast<const QTimer*>(o)->isActive(); }},
        {P::Interval, K::Timer, [](F&, O* o, P, const V& v) { static_cast<QTimer*>(o)->setInterval(v.toInt()); },
         [](const F&, const O* o, P) -> V { return static_cast<const QTimer*>(o)->interval(); }},
        {P::Checked, K::Action,
         [](F&, O* o, P, const V& v) {
             // Unchecking an item that was never checked leaves it without a check box.
             auto* a = static_cast<QAction*>(o);
             if (v.toBool() && !a->isSeparator())
                 a->setCheckable(true);
             a->setChecked(v.toBool());
         },
         [](const F&, const O* o, P) -> V { return static_cast<const QAction*>(o)->isChecked(); }},
        {P::BrushColor, K::Shape, [](F&, O* o, P, const V& v) { static_cast<TShape*>(o)->setBrushColor(toColor(v)); },
         [](const F&, const O* o, P) -> V { return fromColor(static_cast<const TShape*>(o)->brushColor()); }},
        {P::BrushColor, K::Form, [](F& f, O*, P, const V& v) { setBackground(f.client, toColor(v)); }, nullptr},
        {P::BrushColor, K::Widget, [](F&, O* o, P, const V& v) { setBackground(asWidget(o), toColor(v)); }, nullptr},
        {P::FontColor, K::Widget,
         [](F&, O* o, P, const V& v) {
             QPalette pal = asWidget(o)->palette();
             pal.setColor(QPalette::WindowText, toColor(v));
             pal.setColor(QPalette::ButtonText, toColor(v));
             asWidget(o)->setPalette(pal);
         },
         nullptr},
        {P::FontBold, K::Widget, [](F&, O* o, P, const V& v) { changeFont(o, [&v](QFont& f) { f.setBold(v.toBool()); }); }, nullptr},
        {P::FontSize, K::Widget, [](F&, O* o, P, const V& v) { changeFont(o, [&v](QFont& f) { f.setPointSize(qMax(1, v.toInt())); }); },
         nullptr},
        {P::ProgressMin, K::Progress, [](F&, O* o, P, const V& v) { static_cast<QProgressBar*>(o)->setMinimum(v.toInt()); }, nullptr},
        {P::ProgressMax, K::Progress, [](F&, O* o, P, const V& v) { static_cast<QProgressBar*>(o)->setMaximum(v.toInt()); },
         [](const F&, const O* o, P) -> V { return static_cast<const QProgressBar*>(o)->maximum(); }},
        {P::ProgressPos, K::Progress,
         [](F&, O* o, P, const V& v) {
             auto* bar = static_cast<QProgressBar*>(o);
             bar->setValue(qBound(bar->minimum(), v.toInt(), bar->maximum()));
         },
         [](const F&, const O* o, P) -> V { return static_cast<const QProgressBar*>(o)->value(); }},
        {P::Focused, K::Widget,
         [](F&, O* o, P, const V& v) {
             if (v.toBool())
                 asWidget(o)->setFocus(Qt::OtherFocusReason);
         },
         nullptr},
        {P::Front, K::Widget,
         [](F&, O* o, P, const V& v) {
             if (v.toBool())
                 asWidget(o)->raise();
         },
         nullptr},
        {P::Left, K::Form, moveForm, [](const F& f, const O*, P) -> V { return f.frame().left(); }},
        {P::Top, K::Form, moveForm, [](const F& f, const O*, P) -> V { return f.frame().top(); }},
        {P::Left, K::Widget, moveWidget, [](const F&, const O* o, P) -> V { return asWidget(o)->x(); }},
        {P::Top, K::Widget, moveWidget, [](const F&, const O* o, P) -> V { return asWidget(o)->y(); }},
        {P::Width, K::Form, sizeForm, [](const F& f, const O*, P) -> V { return f.client->width(); }},
        {P::Height, K::Form, sizeForm, [](const F& f, const O*, P) -> V { return f.client->height(); }},
        {P::Width, K::Widget, sizeWidget, [](const F&, const O* o, P) -> V { return asWidget(o)->width(); }},
        {P::Height, K::Widget, sizeWidget, [](const F&, const O* o, P) -> V { return asWidget(o)->height(); }},
        {P::PenWidth, K::Shape, [](F&, O* o, P, const V& v) { static_cast<TShape*>(o)->setPenWidth(v.toInt()); },
         [](const F&, const O* o, P) -> V { return static_cast<const TShape*>(o)->penWidthValue(); }},
        {P::PenColor, K::Shape, [](F&, O* o, P, const V& v) { static_cast<TShape*>(o)->setPenColor(toColor(v)); },
         [](const F&, const O* o, P) -> V { return fromColor(static_cast<const TShape*>(o)->penColor()); }},
    };
    return rows;
}

// An object can be of several kinds: a push button is a Button and also a Widget. The order of the
// rows decides between them, not this test. The form is recognized by identity, not by its class.
bool TForm1::isKind(const QObject* o, TControlKind kind) const
{
    switch (kind) {
    case TControlKind::Form: return o == this;
    case TControlKind::Menu: return qobject_cast<const QMenu*>(o);
    case TControlKind::Action: return qobject_cast<const QAction*>(o);
    case TControlKind::Button: return qobject_cast<const QAbstractButton*>(o);
    case TControlKind::Label: return qobject_cast<const QLabel*>(o);
    case TControlKind::Shape: return qobject_cast<const TShape*>(o);
    case TControlKind::Progress: return qobject_cast<const QProgressBar*>(o);
    case TControlKind::Widget: return o->isWidgetType();
    case TControlKind::Timer: return qobject_cast<const QTimer*>(o);
    }
    return false;
}

// A null object, from an unknown name, and a property without a row for this kind both give null.
// A Caption set on a plain panel, for example, finds no row.
const TForm1::TPropRow* TForm1::propRow(const QObject* o, TViewProp p) const
{
    if (!o)
        return nullptr;
    for (const TPropRow& row : propRows())
        if (row.prop == p && isKind(o, row.kind))
            return &row;
    return nullptr;
}

void TForm1::setProp(const QString& control, TViewProp p, const QVariant& value)
{
    // Stored before the control is looked up, so the value can be read back even when the control
    // does not exist or its row has no getter.
    stored[control][int(p)] = value;
    QObject* o = object(control);
    if (const TPropRow* row = propRow(o, p); row && row->set)
        row->set(*this, o, p, value);
}

// The control's real state wins over the stored value, so changes made by the user or by Qt are
// seen. A property that was never set and has no getter gives an invalid QVariant.
QVariant TForm1::prop(const QString& control, TViewProp p) const
{
    const QObject* o = object(control);
    if (const TPropRow* row = propRow(o, p); row && row->get)
        return row->get(*this, o, p);
    return stored.value(control).value(int(p));
}

// The lookup asks for the type as well as the name; a name that belongs to another kind of control
// is ignored.
void TForm1::memoAdd(const QString& control, const QString& line)
{
    if (auto* memo = findChild<QPlainTextEdit*>(control))
        memo->appendPlainText(line);
}

void TForm1::memoClear(const QString& control)
{
    if (auto* memo = findChild<QPlainTextEdit*>(control))
        memo->clear();
}

void TForm1::setImage(const QString& control, const TPicture& picture)
{
    if (auto* label = findChild<QLabel*>(control)) {
        const QImage image = UI_RenderPicture(picture);
        // An empty picture renders to a null image; the label is then cleared so that the previous
        // picture does not remain.
        if (image.isNull())
            label->clear();
        else
            label->setPixmap(QPixmap::fromImage(image));
    }
}

// Shows a modal box and returns the result code of the button clicked, from buttonMap. A hook,
// when set, gives the answer and no box appears.
int TForm1::messageDialog(const TDialogRequest& request)
{
    if (dialogHook)
        return dialogHook(request);
    static const QMessageBox::Icon icons[5] = {QMessageBox::Warning, QMessageBox::Critical,
                                              QMessageBox::Information, QMessageBox::Question,
                                              QMessageBox::NoIcon};
    // The type indexes the icon list and is limited to it: 2 gives the information icon, and 4 or
    // more gives none. An empty title is replaced by the application's display name.
    QMessageBox box(icons[qBound(0, request.type, 4)], request.title.isEmpty() ? QGuiApplication::applicationDisplayName() : request.title,
                    request.text, QMessageBox::NoButton, this);
    QHash<QAbstractButton*, int> results;
    for (int bit = 0; bit < 12; ++bit) {
        if (!(request.buttons & (1 << bit)))
            continue;
        // "All" and "Yes to all" share Qt's button; the caption tells them apart.
        QAbstractButton* b = box.addButton(bit == 7 ? QMessageBox::Apply : buttonMap[bit].button);
        if (bit == 7)
            b->setText(QStringLiteral("All"));
        // A caption from the request overrides the button's own text. The lookup uses the row's
        // name as key, so bits without an entry in the list keep Qt's text, or "All" for bit 7.
        const QString caption = STR_LookupPair(QString::fromLatin1(buttonMap[bit].name), request.buttonCaptions);
        if (!caption.isEmpty())
            b->setText(caption);
        // Results are kept by button object, because the standard button codes do not lead back to
        // a row for "All".
        results.insert(b, buttonMap[bit].result);
        if (bit == request.defaultButton)
            box.setDefaultButton(qobject_cast<QPushButton*>(b));
    }
    // The box has not been shown yet, so its size has to be computed before it can be centred on
    // the window.
    box.adjustSize();
    const QRect f = frameGeometry();
    box.move(f.left() + (f.width() - box.width()) / 2, f.top() + (f.height() - box.height()) / 2);
    box.exec();
    // If the box is closed without a button that is in the table, the answer is MSG_ResCancel.
    return results.value(box.clickedButton(), MSG_ResCancel);
}

// Returns true and fills the path only when an existing file was chosen; on cancel the caller's
// path is left alone. A hook, when set, replaces the dialog.
bool TForm1::selectFile(const QString& startFolder, const QString& mask, const QString& description,
                        QString& path)
{
    if (fileHook)
        return fileHook(path);
    QFileDialog dialog(this, QStringLiteral("Select file"), startFolder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(description + QStringLiteral(" (") + mask + u')');
    // The text after the last dot becomes the default suffix: "*.hex" gives "hex". "*.*" gives
    // "*", which is a pattern and not a suffix, so none is set.
    QString ext = mask.section(u'.', -1);
    if (!ext.contains(u'*') && !ext.contains(u'?'))
        dialog.setDefaultSuffix(ext);
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("File"));
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().first();
    return true;
}

void TForm1::playSound(const QString& resourceName)
{
    soundLog.append(resourceName);
    if (sounds->play(resourceName))
        return;
    if (!soundMissingLogged) {
        soundMissingLogged = true;
        LOG_Write(QStringLiteral("no sound device: the system beep stands in for the sounds"));
    }
    QApplication::beep();
}

void TForm1::beep()
{
    soundLog.append(QStringLiteral("BEEP"));
    QApplication::beep();
}

void TForm1::setMenuItems(const QString& menuName, const QList<TMenuItem>& items,
                          std::function<void(const QString&)> onTrigger)
{
    auto* menu = findChild<QMenu*>(menuName);
    if (!menu)
        return;
    for (QAction* a : runtimeItems.take(menuName)) {
        ownEnabled.remove(a);
        menu->removeAction(a);
        // It may be the item whose click is running; until it goes, its name must not be found.
        a->setObjectName(QString());
        a->deleteLater();
    }
    runtimeTriggers[menuName] = std::move(onTrigger);
    QAction* before = menu->actions().value(0);
    QList<QAction*> added;
    for (const TMenuItem& item : items) {
        auto* a = new QAction(item.caption, menu);
        a->setObjectName(item.name);
        a->setCheckable(true);
        a->setChecked(item.checked);
        const QString name = item.name;
        connect(a, &QAction::triggered, this, [this, menuName, name] {
            const auto trigger = runtimeTriggers.value(menuName);
            if (trigger)
                trigger(name);
        });
        menu->insertAction(before, a);
        ownEnabled.insert(a, true);
        added.append(a);
    }
    runtimeItems.insert(menuName, added);
    applyMenuEnabled(menu);
    assignHotKeys();
}

// The qualified name calls Qt's immediate repaint; without it the function would call itself
// without end.
void TForm1::repaint() { QWidget::repaint(); }

// The position is the one that move sets, so a Left or Top written through the view reads back the
// same.
QRect TForm1::frame() const { return QRect(pos(), size()); }

QSize TForm1::screenSize() const
{
    // Without a screen of its own the window asks the primary one, and if there is none either,
    // 1024 x 768 is assumed so that centring still has a size to work with.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

QSize TForm1::desktopSize() const
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    // Unlike screenSize, this leaves out the area reserved by the system, such as a task bar.
    return s ? s->availableGeometry().size() : QSize(1024, 768);
}

void TForm1::moveTo(int left, int top) { move(left, top); }

void TForm1::raiseWindow()
{
    // A minimized window must be restored first; raising and activating it alone would not bring
    // it back.
    showNormal();
    raise();
    activateWindow();
}

namespace {

// Marks the first untaken letter of each caption without a marked one.
void giveHotKeys(const QList<QAction*>& actions)
{
    QSet<QChar> taken;
    for (const QAction* a : actions) {
        const QString t = a->text();
        const qsizetype amp = t.indexOf(u'&');
        if (amp >= 0 && amp + 1 < t.size())
            taken.insert(t[amp + 1].toLower());
    }
    for (QAction* a : actions) {
        QString t = a->text();
        if (a->isSeparator() || t.contains(u'&'))
            continue;
        const qsizetype end = t.contains(u'\t') ? t.indexOf(u'\t') : t.size();
        for (qsizetype i = 0; i < end; ++i) {
            if (t[i].isLetterOrNumber() && !taken.contains(t[i].toLower())) {
                taken.insert(t[i].toLower());
                a->setText(t.insert(i, u'&'));
                break;
            }
        }
    }
}

} // namespace

void TForm1::assignHotKeys()
{
    if (!SYS_Settings().menuAutoHotKeys)
        return;
    giveHotKeys(menuBar()->actions());
    for (QAction* title : menuBar()->actions()) {
        if (title->menu())
            giveHotKeys(title->menu()->actions());
    }
}

void TForm1::showEvent(QShowEvent* event)
{
    assignHotKeys();
    QMainWindow::showEvent(event);
}

void TForm1::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    if (frameDrawn)
        return;
    frameDrawn = true;
    // Queued: the rest of the frame (the children) is drawn and shown first.
    QTimer::singleShot(0, this, [] { SYS_FirstFrameShown(); });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Called before the busy test, so that a running operation sees the abort request. While it
    // runs the close is refused, because its code still uses the window's controls.
    SYS_Quit();
    // A long operation runs to its end in front of the user; the loop ends right after it.
    if (UI_Busy)
        event->ignore();
    else
        event->accept();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    // Only data with URLs is accepted; without this acceptance Qt sends no drop event at all.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    takeDrop(event->mimeData());
    event->acceptProposedAction();
}

void TForm1::takeDrop(const QMimeData* data)
{
    QStringList paths;
    // URLs that do not name a local file are left out. The paths are copied into the list because
    // the drop's data is no longer valid when the timer fires.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    // Imports may show dialogs; they run after the drop has been released.
    QTimer::singleShot(0, this, [paths] { DROP_Files(paths); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    // Everything but mouse buttons leaves at once; the filter sees every event of the watched
    // controls, paint events included.
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick)
        return QMainWindow::eventFilter(watched, event);
    // Controls that are not keys have no such property and give an invalid variant, so key number
    // 0 is still told apart from no key.
    const QVariant key = watched->property("keyNumber");
    if (key.isValid()) {
        // Qt reports the second press of a quick pair as a double click, so that counts as a press
        // too: press, release, double click, release gives down, up, down, up. Every KEY_Down is
        // thus matched by the KEY_Up of its release.
        if (t == QEvent::MouseButtonRelease)
            KEY_Up(key.toInt());
        else
            KEY_Down(key.toInt());
        return true;
    }
    if (t == QEvent::MouseButtonPress && watched->objectName() == QLatin1String("IMG_Nofy")) {
        NOFY_Clear();
        return true;
    }
    // Acts on the release, so a double click, whose second press is of another type, reaches
    // LB_DevVerClick twice. Returning true keeps the event from the label itself.
    if (t == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("LB_DevVer")) {
        LB_DevVerClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
