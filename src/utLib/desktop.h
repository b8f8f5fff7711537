// What only a window system can do for the logic: measure text, write a picture as an image file,
// tell the desktop's colours and open a file with the desktop's program. The face that has one
// installs these (the window program and the tests: UI_InstallRenderer of utLib/render; the
// command-line tool only a picture writer it loads when a command writes a picture); without them
// texts keep their designed sizes, colours are those of the default light palette and nothing is
// written or opened.
#pragma once

#include "utLib/picture.h"

#include <QString>

#include <functional>

struct TDesktop {
    // Largest point size 63..6 at which text fits into maxWidth x maxHeight pixels, 5 when none;
    // negative when there is nothing to measure with.
    std::function<int(const QString& text, const TFont& font, int maxWidth, int maxHeight)> fitFontSize;
    // Writes the picture in the image format ("BMP", "JPEG", "PNG"); false when it cannot.
    std::function<bool(const TPicture& picture, const QString& path, const char* format)> savePicture;
    // The system colour of an index (0xBBGGRR), negative for the default palette's.
    std::function<qint64(quint32 index)> systemColour;
    std::function<bool(const QString& path)> open;
};

// Replaces the installed services (an empty record removes them).
void DESK_Install(const TDesktop& desktop);
const TDesktop& DESK_Services();

// The fitted size, or fallback where text cannot be measured.
int DESK_FitFontSize(const QString& text, const TFont& font, int maxWidth, int maxHeight, int fallback);
bool DESK_SavePicture(const TPicture& picture, const QString& path, const char* format);
