#include "symlink.h"

#include <QFile>

bool TST_MakeSymbolicLink(const QString& target, const QString& link) { return QFile::link(target, link); }
