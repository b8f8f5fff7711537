#include "utLib/uiview.h"

namespace {
TView* currentView = nullptr;
}

void TRecordingView::setProp(const QString& control, TViewProp prop, const QVariant& value)
{
    props[control][int(prop)] = value;
}

QVariant TRecordingView::prop(const QString& control, TViewProp prop) const
{
    return props.value(control).value(int(prop));
}

void TRecordingView::memoAdd(const QString& control, const QString& line) { memos[control].append(line); }

void TRecordingView::memoClear(const QString& control) { memos[control].clear(); }

void TRecordingView::setImage(const QString& control, const TPicture& picture) { images[control] = picture; }

int TRecordingView::messageDialog(const TDialogRequest& request)
{
    dialogs.append(request);
    return dialogAnswer;
}

bool TRecordingView::selectFile(const QString&, const QString&, const QString&, QString& path)
{
    if (fileAnswer.isEmpty())
        return false;
    path = fileAnswer;
    return true;
}

void TRecordingView::playSound(const QString& resourceName) { sounds.append(resourceName); }

void TRecordingView::beep() { sounds.append(QStringLiteral("BEEP")); }

void TRecordingView::setMenuItems(const QString& menu, const QList<TMenuItem>& items,
                                 std::function<void(const QString&)> onTrigger)
{
    menus[menu] = items;
    menuTrigger = std::move(onTrigger);
}

void UI_SetView(TView* view) { currentView = view; }

TView& UI_View()
{
    static TRecordingView defaultView;
    return currentView ? *currentView : defaultView;
}
