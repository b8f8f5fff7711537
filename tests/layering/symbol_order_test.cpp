// The library order at symbol level: a call against the order that no include shows (a prototype
// written in the calling file) still leaves an undefined symbol in the caller's object file and
// its definition in the callee's. Every undefined symbol of a library's objects that one of the
// project's libraries defines must be defined by the library itself or by one below it.
#include "order.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#ifdef QRS_NM

namespace {

// The symbols of one object file.
struct TObject {
    QString library;   // as the order names it
    QString file;
    QSet<QString> defined;     // global, not weak: what a linker takes from this file alone
    QSet<QString> undefined;
};

// A target's line of the objects file: its folder, then its object files, "|" between them.
struct TTarget {
    QString folder;
    QStringList objects;
};

QList<TTarget> readTargets(const QString& path)
{
    QList<TTarget> out;
    for (const QString& line : readAll(path).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList parts = line.split(u'|', Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        const QString folder = parts.takeFirst();
        out.append({folder, parts});
    }
    return out;
}

// nm's lines: "<file>:" before each file's symbols, then "<value> <type> <name>" for a
// definition and "<blanks> U <name>" for a reference. Upper-case types are global; W, V (weak)
// and u (unique) definitions may stand in several files, so they prove nothing about where a call
// goes. One nm for all files: each start of it costs more than reading a file.
bool readSymbols(QList<TObject>& objects, const QStringList& files, QString& error)
{
    QProcess nm;
    nm.start(QStringLiteral(QRS_NM), QStringList{QStringLiteral("-C")} + files);
    if (!nm.waitForFinished(120000) || nm.exitStatus() != QProcess::NormalExit || nm.exitCode() != 0) {
        error = QStringLiteral("nm failed: ") + QString::fromLocal8Bit(nm.readAllStandardError());
        return false;
    }
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < files.size(); ++i)
        index.insert(files[i] + u':', i);
    static const QRegularExpression symbol(QStringLiteral(R"(^\s*(?:[0-9a-fA-F]+\s+)?([A-Za-z])\s+(.+)$)"));
    TObject* current = files.size() == 1 ? &objects[0] : nullptr;
    for (const QString& line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        if (const auto at = index.constFind(line); at != index.cend()) {
            current = &objects[at.value()];
            continue;
        }
        const auto m = symbol.match(line);
        if (!m.hasMatch() || !current)
            continue;
        const QChar type = m.captured(1).at(0);
        if (type == u'U')
            current->undefined.insert(m.captured(2));
        else if (QStringLiteral("TDBRCGS").contains(type))
            current->defined.insert(m.captured(2));
    }
    return true;
}

// The objects of every target, each under the order's library of its target's folder.
QList<TObject> readObjects(const QList<TTarget>& targets, const TBelow& order, QStringList& faults)
{
    QList<TObject> objects;
    QStringList files;
    for (const TTarget& t : targets) {
        const QString library = order.contains(t.folder) ? t.folder : libraryOf(t.folder + u'/', order);
        if (library.isEmpty()) {
            faults << t.folder + QStringLiteral(": library is not in the order");
            continue;
        }
        for (const QString& file : t.objects) {
            if (!QFileInfo::exists(file)) {
                faults << file + QStringLiteral(": not built");
                continue;
            }
            objects.append({library, QFileInfo(file).fileName(), {}, {}});
            files << file;
        }
    }
    QString error;
    if (!files.isEmpty() && !readSymbols(objects, files, error))
        faults << error;
    return objects;
}

// "<library> <object file>: <symbol> of <library>" for every call that goes against the order.
QStringList slippedCalls(const QList<TObject>& objects, const TBelow& order, int* callsAcross = nullptr)
{
    QHash<QString, QSet<QString>> definedIn;   // symbol -> the libraries that define it
    for (const TObject& o : objects)
        for (const QString& s : o.defined)
            definedIn[s].insert(o.library);
    QStringList faults;
    int across = 0;
    for (const TObject& o : objects) {
        for (const QString& s : o.undefined) {
            const QSet<QString> owners = definedIn.value(s);
            if (owners.isEmpty() || owners.contains(o.library))
                continue;   // outside the project, or inside the library
            if (owners.intersects(order.value(o.library))) {
                ++across;
                continue;
            }
            QStringList names = owners.values();
            names.sort();
            faults << QStringLiteral("%1 %2: %3 of %4").arg(o.library, o.file, s, names.join(QStringLiteral(", ")));
        }
    }
    if (callsAcross)
        *callsAcross = across;
    faults.sort();
    return faults;
}

} // namespace

TEST(SymbolOrder, BuiltLibrariesCallOnlyDownTheOrder)
{
    const TBelow order = sourceOrder();
    ASSERT_FALSE(order.isEmpty()) << "docs/ARCHITECTURE.md has no order block";
    const QList<TTarget> targets = readTargets(QStringLiteral(QRS_SOURCE_OBJECTS));
    QStringList faults;
    const QList<TObject> objects = readObjects(targets, order, faults);
    ASSERT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();

    // The reading itself is checked: every library of the order has objects with symbols, and
    // the calls between libraries are seen.
    QHash<QString, int> definitions;
    for (const TObject& o : objects)
        definitions[o.library] += int(o.defined.size());
    for (auto it = order.cbegin(); it != order.cend(); ++it)
        EXPECT_GT(definitions.value(it.key()), 0) << it.key().toStdString() << " has no object with symbols";
    int across = 0;
    const QStringList slipped = slippedCalls(objects, order, &across);
    EXPECT_GT(across, 100);
    EXPECT_TRUE(slipped.isEmpty()) << slipped.join(u'\n').toStdString();
}

// The fixture's calls against the order are made through prototypes of their own: the include
// check finds nothing in its files, the symbols show both, and the calls down the order pass.
TEST(SymbolOrder, FixtureShowsSlippedCallsFail)
{
    const TBelow order = parseOrder(QStringLiteral("base < left, right < top\n"));
    QStringList faults;
    const QList<TObject> objects = readObjects(readTargets(QStringLiteral(QRS_FIXTURE_OBJECTS)), order, faults);
    ASSERT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    ASSERT_EQ(objects.size(), 5);
    EXPECT_EQ(slippedCalls(objects, order), QStringList({QStringLiteral("base upcall.cc.o: fxTop() of top"),
                                                         QStringLiteral("right right.cc.o: fxLeft() of left")}));
    EXPECT_EQ(backEdges(QStringLiteral(QRS_FIXTURE_SOURCE), order), QStringList());
}

#else

TEST(SymbolOrder, BuiltLibrariesCallOnlyDownTheOrder)
{
    GTEST_SKIP() << "the symbol check reads the objects with the build machine's nm (not in a cross build)";
}

#endif
