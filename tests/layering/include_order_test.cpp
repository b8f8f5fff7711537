// The include order of src/: a file of library A includes headers of A itself or of libraries
// below A in the order docs/ARCHITECTURE.md writes down once, in its "order" block. Any other
// #include is a back edge (or an edge between peers) and fails the test.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

using TBelow = QHash<QString, QSet<QString>>;   // library -> every library below it

// Lines "a, b < c < d": each group is below every later group of its line; lines combine, and
// what is below a library is below everything above it.
TBelow parseOrder(const QString& block)
{
    TBelow below;
    for (const QString& line : block.split(u'\n', Qt::SkipEmptyParts)) {
        QSet<QString> earlier;
        for (const QString& group : line.split(u'<')) {
            QSet<QString> libs;
            for (const QString& lib : group.split(u','))
                if (!lib.trimmed().isEmpty())
                    libs.insert(lib.trimmed());
            for (const QString& lib : libs)
                below[lib] += earlier;
            earlier += libs;
        }
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = below.begin(); it != below.end(); ++it) {
            QSet<QString> reach = it.value();
            for (const QString& b : it.value())
                reach += below.value(b);
            if (reach.size() != it.value().size()) {
                it.value() = reach;
                grew = true;
            }
        }
    }
    return below;
}

// The text of the first fenced block marked "order".
QString orderBlock(const QString& markdown)
{
    const qsizetype from = markdown.indexOf(QStringLiteral("```order\n"));
    if (from < 0)
        return {};
    const qsizetype start = from + 9;
    const qsizetype end = markdown.indexOf(QStringLiteral("```"), start);
    return end < 0 ? QString() : markdown.mid(start, end - start);
}

// The library a path of src/ belongs to: the longest name of the order that is one of its leading
// folders ("myProg/shell/ui/x.h" is in "myProg/shell/ui", not in "myProg/shell"); "" for none.
QString libraryOf(const QString& path, const TBelow& below)
{
    QString lib;
    for (auto it = below.begin(); it != below.end(); ++it) {
        if (path.startsWith(it.key() + u'/') && it.key().size() > lib.size())
            lib = it.key();
    }
    return lib;
}

// Every include of the tree against the order, as "file:line: text"; a folder of src/ that the
// order does not list is a fault as well.
QStringList backEdges(const QString& srcRoot, const TBelow& below)
{
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    const QDir root(srcRoot);
    QStringList faults;
    QDirIterator it(srcRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = root.relativeFilePath(it.next());
        const QString lib = libraryOf(rel, below);
        if (lib.isEmpty()) {
            faults << rel + QStringLiteral(": library ") + rel.section(u'/', 0, -2) + QStringLiteral(" is not in the order");
            continue;
        }
        QFile f(root.filePath(rel));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            faults << rel + QStringLiteral(": not readable");
            continue;
        }
        QTextStream in(&f);
        for (int n = 1; !in.atEnd(); ++n) {
            const QString line = in.readLine();
            const auto m = include.match(line);
            const QString target = libraryOf(m.captured(1), below);
            // Only library names count: "D2XXUnit/d2xx.h" and the like are the file's own folders.
            if (m.hasMatch() && !target.isEmpty() && target != lib && !below.value(lib).contains(target))
                faults << QStringLiteral("%1:%2: %3").arg(rel).arg(n).arg(line.trimmed());
        }
    }
    faults.sort();
    return faults;
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeFile(const QDir& dir, const QString& rel, const QString& text)
{
    ASSERT_TRUE(dir.mkpath(QFileInfo(dir.filePath(rel)).path()));
    QFile f(dir.filePath(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

} // namespace

TEST(IncludeOrder, SourceTreeFollowsTheDocumentedOrder)
{
    const QString block = orderBlock(readAll(QStringLiteral(QRS_SOURCE_DIR "/docs/ARCHITECTURE.md")));
    ASSERT_FALSE(block.isEmpty()) << "docs/ARCHITECTURE.md has no order block";
    const QStringList faults = backEdges(QStringLiteral(QRS_SOURCE_DIR "/src"), parseOrder(block));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// A small tree shows what the check refuses: a back edge, an edge between peers, an edge that
// only a second line of the order allows, a library the order does not know, and a library
// nested in another's folder that includes the one above it.
TEST(IncludeOrder, FixtureTreeShowsBackEdgesFail)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    const TBelow order = parseOrder(QStringLiteral("base < left, right < top\nright < side\nleft < top/inner < top\n"));

    writeFile(dir, QStringLiteral("base/b.h"), QStringLiteral("#pragma once\n#include <QString>\n"));
    writeFile(dir, QStringLiteral("left/l.cpp"), QStringLiteral("#include \"left/l.h\"\n#include \"base/b.h\"\n"));
    writeFile(dir, QStringLiteral("left/sub/own.h"), QStringLiteral("#include \"sub/x.h\"\n"));   // not a library
    writeFile(dir, QStringLiteral("top/t.cpp"), QStringLiteral("#include \"left/l.h\"\n #  include \"base/b.h\"\n"));
    writeFile(dir, QStringLiteral("side/s.cpp"), QStringLiteral("#include \"base/b.h\"\n#include \"right/r.h\"\n"));
    writeFile(dir, QStringLiteral("top/inner/i.cpp"), QStringLiteral("#include \"top/inner/i.h\"\n#include \"left/l.h\"\n"));
    writeFile(dir, QStringLiteral("top/uses.cpp"), QStringLiteral("#include \"top/inner/i.h\"\n"));
    EXPECT_EQ(backEdges(dir.path(), order), QStringList());

    writeFile(dir, QStringLiteral("base/back.cpp"), QStringLiteral("// one back edge\n#include \"top/t.h\"\n"));
    writeFile(dir, QStringLiteral("left/peer.cpp"), QStringLiteral("#include \"right/r.h\"\n"));
    writeFile(dir, QStringLiteral("side/up.cpp"), QStringLiteral("#include \"top/t.h\"\n"));
    writeFile(dir, QStringLiteral("top/beside.cpp"), QStringLiteral("#include \"side/s.h\"\n"));
    writeFile(dir, QStringLiteral("stray/x.cpp"), QStringLiteral("#include \"base/b.h\"\n"));
    writeFile(dir, QStringLiteral("top/inner/up.cpp"), QStringLiteral("#include \"top/t.h\"\n"));
    EXPECT_EQ(backEdges(dir.path(), order),
              QStringList({QStringLiteral("base/back.cpp:2: #include \"top/t.h\""),
                           QStringLiteral("left/peer.cpp:1: #include \"right/r.h\""),
                           QStringLiteral("side/up.cpp:1: #include \"top/t.h\""),
                           QStringLiteral("stray/x.cpp: library stray is not in the order"),
                           QStringLiteral("top/beside.cpp:1: #include \"side/s.h\""),
                           QStringLiteral("top/inner/up.cpp:1: #include \"top/t.h\"")}));
}

TEST(IncludeOrder, OrderLinesCombineTransitively)
{
    const TBelow order = parseOrder(QStringLiteral("a < b, c\nc < d\n"));
    EXPECT_EQ(order.value(QStringLiteral("d")), QSet<QString>({QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(order.value(QStringLiteral("b")), QSet<QString>({QStringLiteral("a")}));
    EXPECT_TRUE(order.value(QStringLiteral("a")).isEmpty());
    EXPECT_EQ(orderBlock(QStringLiteral("text\n```order\na < b\n```\n")), QStringLiteral("a < b\n"));
    EXPECT_EQ(orderBlock(QStringLiteral("no block")), QString());
}
