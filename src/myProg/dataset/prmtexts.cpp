// Device texts through the display unit, which owns the character table and the text list.
#include "myProg/dataset/prmtexts.h"

#if __has_include("myProg/device/display.h")
#include "myProg/device/display.h"
#define PRM_HAVE_DISPLAY 1
#endif

QString PRM_DeviceText(const QByteArray& bytes)
{
#ifdef PRM_HAVE_DISPLAY
    return DEV_CharsToText(bytes);
#else
    return QString::fromLatin1(bytes);
#endif
}

QString PRM_EnumText(int base, quint8 index)
{
#ifdef PRM_HAVE_DISPLAY
    return DEV_TextLookup(base, index, 0);
#else
    (void)base;
    return u'?' + QString::number(index) + u'?';
#endif
}
