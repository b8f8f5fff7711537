// A symbolic link for a test's fixture, the kind the system's own tools make. QFile::link makes
// one on Linux but a shortcut file on Windows, which no file operation follows, so a case about
// links needs this to show anything there.
#pragma once

#include <QString>

// Makes link point to the existing file or folder target; true when the link is there.
bool TST_MakeSymbolicLink(const QString& target, const QString& link);
