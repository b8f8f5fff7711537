// Files and folders dropped onto the main window: every file, and every file below a dropped
// folder, goes to the file import in order.
#pragma once

#include <QStringList>

// Existing files as given, folders expanded (subfolders first, sorted by name); paths longer than
// 1023 characters are ignored, as are paths that do not exist.
QStringList DROP_Collect(const QStringList& paths);

// Nothing collected: sound 47. Otherwise each path to the file import, then sound 30 once.
void DROP_Files(const QStringList& paths);
