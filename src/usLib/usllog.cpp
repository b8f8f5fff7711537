#include "usLib/usllog.h"

#if __has_include("utLib/log.h")
#include "utLib/log.h"
#define USL_HAVE_LOG 1
#endif

#include <QDebug>

void USL_Note(const QString& line)
{
#ifdef USL_HAVE_LOG
    LOG_Write(line);
#else
    qInfo().noquote() << line;
#endif
}
