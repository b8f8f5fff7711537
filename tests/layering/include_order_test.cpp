// The include order of src/: a file of library A includes headers of A itself or of libraries
// below A in the order docs/ARCHITECTURE.md writes down once, in its "order" block. Any other
// #include is a back edge (or an edge between peers) and fails the test.
#include "order.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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
