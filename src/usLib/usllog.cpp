/*
 * Passes each line straight to LOG_Write, with no prefix or filter.
 */
#include "usLib/usllog.h"

#include "utLib/log.h"

void USL_Note(const QString& line)
{
    LOG_Write(line);
}
