// The library order of docs/ARCHITECTURE.md as the layering checks read it: its "order" block,
// what lies below each library, and the library a path of src/ belongs to.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

using TBelow = QHash<QString, QSet<QString>>;   // library -> every library below it

// Lines "a, b < c < d": each group is below every later group of its line; lines combine, and
// what is below a library is below everything above it.
TBelow parseOrder(const QString& block);

// The text of the first fenced block marked "order".
QString orderBlock(const QString& markdown);

// The library a path of src/ belongs to: the longest name of the order that is one of its leading
// folders ("myProg/shell/ui/x.h" is in "myProg/shell/ui", not in "myProg/shell"); "" for none.
QString libraryOf(const QString& path, const TBelow& below);

// Every include of the tree against the order, as "file:line: text"; a folder of the tree that
// the order does not list is a fault as well.
QStringList backEdges(const QString& srcRoot, const TBelow& below);

// The order of this source tree ("" libraries when the block is missing).
TBelow sourceOrder();

QString readAll(const QString& path);
