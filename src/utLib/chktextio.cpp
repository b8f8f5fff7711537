// Text files of the protected-file layers: byte-order-mark detection and the 8-bit code page.
#include "utLib/chkfile.h"

#include "utLib/osfile.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// Windows-1252 at 0x80..0x9F; the five unassigned bytes map to the same code point.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char toByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return char(0x80 + i);
    return '?';
}

} // namespace

QByteArray CHK_ToCodePage(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(toByte(c.unicode()));
    return out;
}

QString CHK_FromCodePage(const QByteArray& bytes)
{
    // The code page is Latin-1 but for 0x80..0x9F: the whole text converted at Latin-1's (vector)
    // speed, those few characters put right afterwards.
    QString out = QString::fromLatin1(bytes);
    // Pure ASCII needs no second look; the bytes are or-ed eight at a time, not searched.
    const char* const data = bytes.constData();
    const qsizetype n = bytes.size();
    quint64 any = 0;
    qsizetype i = 0;
    for (quint64 word; i + 8 <= n; i += 8) {
        std::memcpy(&word, data + i, 8);
        any |= word;
    }
    for (; i < n; ++i)
        any |= quint8(data[i]);
    if (!(any & 0x8080808080808080u))
        return out;
    for (QChar& c : out) {
        if (c.unicode() >= 0x80 && c.unicode() < 0xA0)
            c = QChar(kHigh[c.unicode() - 0x80]);
    }
    return out;
}

QString CHK_DecodeText(const QByteArray& bytes, TCHK_ENCODING* encoding)
{
    TCHK_ENCODING enc = TCHK_ENCODING::CodePage;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        enc = TCHK_ENCODING::Utf8;
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool le = bytes.startsWith("\xFF\xFE");
        enc = le ? TCHK_ENCODING::Utf16LE : TCHK_ENCODING::Utf16BE;
        const int units = int((bytes.size() - 2) / 2);  // an odd last byte is dropped
        text.resize(units);
        for (int i = 0; i < units; ++i) {
            const auto a = quint8(bytes[2 + 2 * i]), b = quint8(bytes[3 + 2 * i]);
            text[i] = QChar(le ? char16_t(a | (b << 8)) : char16_t((a << 8) | b));
        }
    } else {
        text = CHK_FromCodePage(bytes);
    }
    if (encoding)
        *encoding = enc;
    return text;
}

QByteArray CHK_EncodeText(const QString& text, TCHK_ENCODING encoding)
{
    switch (encoding) {
    case TCHK_ENCODING::Utf8:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TCHK_ENCODING::Utf16LE:
    case TCHK_ENCODING::Utf16BE: {
        const bool le = encoding == TCHK_ENCODING::Utf16LE;
        QByteArray out(le ? "\xFF\xFE" : "\xFE\xFF");
        out.reserve(2 + 2 * text.size());
        for (QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            out.append(le ? lo : hi).append(le ? hi : lo);
        }
        return out;
    }
    case TCHK_ENCODING::CodePage:
        break;
    }
    return CHK_ToCodePage(text);
}

QList<QStringView> CHK_LineViews(const QString& text)
{
    // LF, CR LF and a lone CR each end a line. A 2 MB image is some 2 million characters in
    // 44,000 lines: one comparison passes every character above CR, and lines are too short for a
    // library search per line to pay for its call.
    QList<QStringView> lines;
    const QChar* const begin = text.constData();
    const QChar* const end = begin + text.size();
    const QChar* start = begin;
    for (const QChar* p = begin; p < end; ++p) {
        if (const char16_t c = p->unicode(); c > u'\r' || (c != u'\n' && c != u'\r'))
            continue;
        lines << QStringView(start, p - start);
        if (*p == u'\r' && p + 1 < end && p[1] == u'\n')
            ++p;
        start = p + 1;
    }
    if (start < end)
        lines << QStringView(start, end - start);
    return lines;
}

QStringList CHK_SplitLines(const QString& text)
{
    QStringList lines;
    const QList<QStringView> views = CHK_LineViews(text);
    lines.reserve(views.size());
    for (QStringView v : views)
        lines << v.toString();
    return lines;
}

namespace {
QString readFailure;

bool failRead(const QString& path, const QString& why)
{
    readFailure = path + QStringLiteral(": ") + why;
    return false;
}
} // namespace

QString CHK_LastReadError() { return readFailure; }

bool CHK_ReadBytes(const QString& path, QByteArray& bytes, qint64 limit)
{
    bytes.clear();
    readFailure.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return failRead(path, f.errorString());
    // The size a file reports is no promise (a device or a growing file): it is read in pieces
    // up to one byte more than the limit, and getting that byte refuses the file.
    if (f.size() <= limit)
        bytes.reserve(qsizetype(f.size()));
    for (;;) {
        const QByteArray piece = f.read(qMin<qint64>(CHK_MiB, limit + 1 - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
        if (bytes.size() > limit) {
            bytes.clear();
            return failRead(path, QStringLiteral("too large (more than %1 bytes): not a file of this kind").arg(limit));
        }
    }
    if (f.error() != QFileDevice::NoError) {
        bytes.clear();
        return failRead(path, f.errorString());
    }
    return true;
}

bool CHK_ReadText(const QString& path, QString& text, TCHK_ENCODING* encoding, qint64 limit)
{
    text.clear();
    QByteArray bytes;
    if (!CHK_ReadBytes(path, bytes, limit))
        return false;
    text = CHK_DecodeText(bytes, encoding);
    return true;
}

bool CHK_ReadLines(const QString& path, QStringList& lines, TCHK_ENCODING* encoding, bool* lastLineCut, qint64 limit)
{
    lines.clear();
    QString text;
    if (!CHK_ReadText(path, text, encoding, limit))
        return false;
    lines = CHK_SplitLines(text);
    if (lastLineCut)
        *lastLineCut = !text.isEmpty() && !text.endsWith(u'\n') && !text.endsWith(u'\r');
    return true;
}

namespace {

QString writeFailure;
TCHK_WRITE_FAULTS writeFaults;

// Forces what was written to the open file onto the disk; false with the reason. An injected
// refusal stands in for a file system that refuses blocks only when they are flushed.
bool syncToDisk(QFileDevice& f, QString& why)
{
    if (writeFaults.syncError != 0) {
        why = QString::fromLocal8Bit(std::strerror(writeFaults.syncError));
        return false;
    }
    return OSF_SyncFile(f, why);
}

bool failWrite(const QString& path, const QString& why)
{
    writeFailure = path + QStringLiteral(": ") + why;
    return false;
}

// Writes the whole of data into an open file, unbuffered so that every failing write() is seen
// here and not lost in a buffer that close() flushes without telling anyone; then forces it to
// the disk, where a full disk or quota may only now refuse the blocks.
bool writeAll(QFileDevice& f, const QByteArray& data, const QString& path)
{
    qint64 done = 0;
    while (done < data.size()) {
        const qint64 n = f.write(data.constData() + done, data.size() - done);
        if (n <= 0)
            return failWrite(path, f.errorString());
        done += n;
    }
    QString why;
    if (!syncToDisk(f, why))
        return failWrite(path, why);
    return true;
}

// A writable file in a folder that is not (no temporary file can be made next to it) is
// rewritten in place. The space is reserved first, so a full disk refuses before the old
// contents are touched.
bool writeInPlace(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return failWrite(path, f.errorString());
    if (QString why; !OSF_ReserveFile(f, qMax<qint64>(1, data.size()), why))
        return failWrite(path, why);
    if (!writeAll(f, data, path))
        return false;
    if (!f.resize(data.size()))
        return failWrite(path, f.errorString());
    return true;
}

// A new file of its own whose name is stem and six random letters ("name.ini.a1B2c3"), opened for
// unbuffered writing.
bool openBeside(const QString& stem, QFile& f)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString name = stem;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
        f.setFileName(name);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (f.error() != QFileDevice::OpenError || !QFileInfo::exists(name))
            return false;
    }
    return false;
}

} // namespace

QString CHK_LastWriteError() { return writeFailure; }

TCHK_WRITE_FAULTS& CHK_WriteFaults() { return writeFaults; }

void CHK_ResetWriteFaults() { writeFaults = TCHK_WRITE_FAULTS(); }

namespace {

QByteArray fileBytes(const QStringList& lines, TCHK_ENCODING encoding)
{
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    return CHK_EncodeText(text, encoding);
}

const QLatin1String partialMark(".part-");

} // namespace

bool CHK_WriteLines(const QString& path, const QStringList& lines, TCHK_ENCODING encoding)
{
    const QByteArray data = fileBytes(lines, encoding);
    writeFailure.clear();

    // Through a new file beside the old one that replaces it only when every byte is on the
    // disk; a failure anywhere leaves the old file as it was.
    // A link keeps pointing at the file it names: the file it names is replaced.
    const QFileInfo link(path);
    const QString target = link.isSymLink() ? link.symLinkTarget() : path;
    QFile f;
    if (!openBeside(target + u'.', f)) {
        const QFileInfo fi(path);
        if (fi.isFile() && fi.isWritable() && !OSF_FolderWritable(fi.absolutePath()))
            return writeInPlace(path, data);
        return failWrite(path, f.errorString());
    }
    const QFileInfo old(target);
    if (old.isFile())
        f.setPermissions(old.permissions());
    bool ok = writeAll(f, data, path);
    f.close();
    QString why;
    if (ok && !OSF_ReplaceFile(f.fileName(), target, why))
        ok = failWrite(path, why);
    if (!ok)
        f.remove();
    return ok;
}

TCHK_NEW_FILE::~TCHK_NEW_FILE()
{
    if (!partial.fileName().isEmpty())
        partial.remove();
}

bool TCHK_NEW_FILE::begin(const QString& path)
{
    writeFailure.clear();
    name = path;
    if (!openBeside(path + partialMark, partial))
        return failWrite(path, partial.errorString());
    OSF_HoldOpenFile(partial);
    return true;
}

bool TCHK_NEW_FILE::write(const QStringList& lines, TCHK_ENCODING encoding)
{
    writeFailure.clear();
    const bool ok = partial.isOpen() && writeAll(partial, fileBytes(lines, encoding), name);
    partial.close();
    return ok;
}

TCHK_NEW_FILE::TResult TCHK_NEW_FILE::publish(const QString& path)
{
    QString why;
    switch (OSF_PublishFile(partial.fileName(), path, why)) {
    case TOSF_PUBLISH::Done:
        partial.setFileName(QString());
        return TResult::Published;
    case TOSF_PUBLISH::Exists:
        return TResult::Exists;
    case TOSF_PUBLISH::Failed:
        break;
    }
    failWrite(path, why);
    return TResult::Failed;
}

int CHK_RemoveLeftPartials(const QString& folder, const QString& nameMask)
{
    int removed = 0;
    QDirIterator it(folder, {nameMask + partialMark + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext())
        removed += OSF_RemoveIfUnheldEmpty(it.next());
    return removed;
}
