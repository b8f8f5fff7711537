/*
 * Keeps one process-wide set of optional desktop callbacks and wraps two of them, so that an unset
 * callback gives the caller's fallback size or false instead of being called.
 */
#include "utLib/desktop.h"

namespace {
TDesktop desktop;
}

void DESK_Install(const TDesktop& services) { desktop = services; }

const TDesktop& DESK_Services() { return desktop; }

int DESK_FitFontSize(const QString& text, const TFont& font, int maxWidth, int maxHeight, int fallback)
{
    const int size = desktop.fitFontSize ? desktop.fitFontSize(text, font, maxWidth, maxHeight) : -1;
    return size < 0 ? fallback : size;
}

bool DESK_SavePicture(const TPicture& picture, const QString& path, const char* format)
{
    return desktop.savePicture && desktop.savePicture(picture, path, format);
}
