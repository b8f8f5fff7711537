// The protocol log. The file is opened, appended to and closed for every line, so what is on disk
// is always complete up to the last line, and a file deleted during a run simply starts again.
#include "utLib/log.h"

#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/osfile.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>


// Builds protocol lines with optional time, tick and delta prefixes and appends them as UTF-16LE
// text to the file named in one shared state. LOG_Write adds the prefix and LOG_WriteRaw does not,
// but both take the lock, make sure the file exists and then append. Until LOG_SetFile replaces
// the placeholder path, lines reach only the tap; an empty path silences the tap as well. The
// error functions keep the first error of an object and log it once.
bool devTrace = false;

namespace {

struct TLOG_STATE {
    QString path = QString::fromLatin1(LOG_Placeholder);
    TLOG_OPTIONS options;
    quint32 startTick = 0;
    quint32 lastTick = 0;
    QString lastLogFile;
    QStringList headerLines;
    std::function<void(const QString&)> tap;
    bool incomplete = false;   // a line (or the file) could not be written
};

TLOG_STATE& state()
{
    static TLOG_STATE s;
    return s;
}

// Recursive because the tap runs with the lock held: a tap that itself logs re-enters on the same
// thread instead of deadlocking. Such a tap must end its own recursion.
std::recursive_mutex& logLock()
{
    static std::recursive_mutex m;
    return m;
}

const QString kFirstLine = QStringLiteral("FileType=<LogFile>");

QByteArray utf16le(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    // Low byte first, so "A" (U+0041) becomes 41 00.
    for (QChar c : text)
        out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

bool writesToFile()
{
    const QString& p = state().path;
    return !p.isEmpty() && p != QLatin1String(LOG_Placeholder);
}

// Every byte on disk, or false (a full disk, a file-size limit, a folder that cannot be written).
bool writeAll(QFile& f, bool fresh, const QByteArray& bytes)
{
    return OSF_OpenAppend(f, fresh) && f.write(bytes) == bytes.size() && f.flush();
}

void createFile()
{
    TLOG_STATE& s = state();
    QFile::remove(s.path);
    QFile f(s.path);
    if (!writeAll(f, true, QByteArray("\xFF\xFE") + utf16le(kFirstLine + QStringLiteral("\r\n"))))
        s.incomplete = true;
    s.startTick = TIM_Ticks();
}

// Appends one complete line; the caller holds the lock.
void appendLine(const QString& line)
{
    TLOG_STATE& s = state();
    if (s.tap)
        s.tap(line);
    if (!writesToFile())
        return;
    QFile f(s.path);
    if (!writeAll(f, false, utf16le(line + QStringLiteral("\r\n"))))
        s.incomplete = true;
}

// A file that is missing (or was emptied from outside) starts again with its first line.
void ensureFile()
{
    if (!writesToFile())
        return;
    const QFileInfo info(state().path);
    if (!info.exists() || info.size() == 0)
        createFile();
}

} // namespace

void LOG_Write(const QString& text)
{
    TLOG_STATE& s = state();
    if (s.path.isEmpty())
        return;
    std::lock_guard<std::recursive_mutex> guard(logLock());
    ensureFile();
    // Read after ensureFile, which may reset startTick; an earlier reading could make the unsigned
    // difference below wrap to nearly FFFFFFFF.
    const quint32 now = TIM_Ticks();
    QString prefix;
    if (s.options.stamp)
        prefix = FMT_LogStamp(FMT_Now());
    if (s.options.ticks) {
        if (!prefix.isEmpty())
            prefix += u'.';
        // Unsigned subtraction survives a rollover of the counter: start FFFFFFF0 and now 00000010
        // give 00000020.
        prefix += FMT_Hex(quint32(now - s.startTick), 8);
    }
    if (s.options.delta) {
        // Capped so that the column stays four digits wide: 300 ticks give "012C", 70000 give
        // "FFFF", and 0 shows as dots.
        const quint32 d = qMin<quint32>(now - s.lastTick, 0xFFFF);
        if (!prefix.isEmpty())
            prefix += u' ';
        prefix += d == 0 ? QStringLiteral("....") : FMT_Hex(d, 4);
    }
    // Updated even when the delta column is off, so switching it on later measures from the
    // previous LOG_Write. Raw lines do not count.
    s.lastTick = now;
    if (!prefix.isEmpty())
        prefix += u' ';
    appendLine(prefix + text);
}

// The stamp is part of the text here, so it appears whatever the options say.
void LOG_WriteStamped(const QString& text) { LOG_Write(FMT_LogStamp(FMT_Now()) + u' ' + text); }

void LOG_WriteRaw(const QString& line)
{
    if (state().path.isEmpty())
        return;
    std::lock_guard<std::recursive_mutex> guard(logLock());
    ensureFile();
    appendLine(line);
}

void LOG_Rule() { LOG_Write(ENV_RuleText()); }

QString LOG_Value(const QString& name, const QString& value)
{
    return name + QStringLiteral("=<") + value + u'>';
}

void LOG_Create()
{
    if (!writesToFile())
        return;
    std::lock_guard<std::recursive_mutex> guard(logLock());
    createFile();
}

void LOG_Header()
{
    auto yes = [](bool b) { return NUM_BoolText(b); };
    // Sixteen hex digits, then decimal: 1000 gives "00000000000003E8,1000".
    auto hexDec = [](qint64 v) { return FMT_Hex(quint64(v), 16) + u',' + QString::number(v); };
    const QStringList lines = {
        LOG_Value(QStringLiteral("Now"), FMT_Stamp(FMT_Now())),
        LOG_Value(QStringLiteral("Application"), ENV_ProgramFile()),
        LOG_Value(QStringLiteral("AppVersion"), ENV_AppVersion()),
        LOG_Value(QStringLiteral("AppStamp"), ENV_AppStamp()),
        LOG_Value(QStringLiteral("AppName"), ENV_AppName()),
        LOG_Value(QStringLiteral("AppTemp"), ENV_AppTemp()),
        LOG_Value(QStringLiteral("AppData"), ENV_AppData()),
        LOG_Value(QStringLiteral("WorkFolder"), ENV_WorkFolder()),
        LOG_Value(QStringLiteral("TempFolder"), ENV_TempFolder()),
        LOG_Value(QStringLiteral("AppSettings"), ENV_AppSettings()),
        LOG_Value(QStringLiteral("DriveType"), ENV_DriveTypeName(ENV_DriveType())),
        LOG_Value(QStringLiteral("OperatingSystem"), ENV_WindowsName()),
        LOG_Value(QStringLiteral("Processors"), ENV_Processors()),
        LOG_Value(QStringLiteral("PlatformID"), FMT_Hex(ENV_VolumeSerial(u'C'), 8)),
        LOG_Value(QStringLiteral("MAC"), ENV_MacAddresses()),
        LOG_Value(QStringLiteral("Locale"), FMT_Hex0x(ENV_Locale(), 4)),
        LOG_Value(QStringLiteral("Country"), ENV_Country()),
        LOG_Value(QStringLiteral("Audio"), yes(ENV_Audio())),
        LOG_Value(QStringLiteral("StartTick"), FMT_Hex(ENV_StartTick(), 8)),
        LOG_Value(QStringLiteral("tBase"), hexDec(ENV_CounterFrequency())),
        LOG_Value(QStringLiteral("t1"), hexDec(TIM_MicrosToCounts(1000))),
        LOG_Value(QStringLiteral("t1M"), hexDec(TIM_MicrosToCounts(1000000))),
        LOG_Value(QStringLiteral("User"), ENV_UserName()),
        LOG_Value(QStringLiteral("Home"), yes(ENV_Home())),
        LOG_Value(QStringLiteral("Desk"), yes(ENV_Desk())),
        LOG_Value(QStringLiteral("Devl"), yes(ENV_Devl())),
        ENV_RuleText(),
    };
    // Kept without the prefixes that LOG_Write puts before them in the file.
    state().headerLines = lines;
    for (const QString& line : lines)
        LOG_Write(line);
}

QStringList LOG_HeaderLines() { return state().headerLines; }

void LOG_ErrReset(TERROR_OBJECT& err)
{
    err.cnt = 0;
    err.cod = 0;
    err.msg.clear();
}

// The first error wins: codes 5 and then 7 leave cod 5, cnt 2 and one log line. The code must not
// be 0, which means "no error".
void LOG_ErrSet(TERROR_OBJECT& err, quint32 code, const QString& message)
{
    if (err.cod == 0) {
        err.cod = code;
        err.msg = message;
        LOG_WriteStamped(LOG_ErrText(err));
    }
    ++err.cnt;
}

QString LOG_ErrText(const TERROR_OBJECT& err)
{
    if (err.cod == 0)
        return QString();
    return QStringLiteral("ERROR(") + QString::number(err.cod) + QStringLiteral(")-[") + err.msg + u']';
}

void LOG_ToggleTrace()
{
    const bool was = devTrace;
    // Flipped before the lines below, so they report the new state.
    devTrace = !was;
    if (was)
        state().lastLogFile = state().path;
    LOG_Rule();
    LOG_Write(FMT_Stamp(FMT_Now()) + QStringLiteral(": Logging=") + NUM_BoolText(devTrace));
    LOG_Rule();
}

QString LOG_LastLogFile() { return state().lastLogFile; }

QString LOG_File() { return state().path; }

// Only stores the path. The next write creates a missing or empty file, while one with content is
// continued unless LOG_Create replaces it.
void LOG_SetFile(const QString& path)
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    state().path = path;
}

bool LOG_Incomplete()
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    return state().incomplete;
}

void LOG_SetOptions(const TLOG_OPTIONS& options) { state().options = options; }

TLOG_OPTIONS LOG_Options() { return state().options; }

void LOG_SetTap(std::function<void(const QString& line)> tap)
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    state().tap = std::move(tap);
}

void LOG_Reset()
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    state() = TLOG_STATE();
    // With the default of 0, the first delta would be measured from tick 0 instead of from this
    // reset.
    state().startTick = state().lastTick = TIM_Ticks();
    devTrace = false;
}
