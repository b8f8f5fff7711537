#include "sim/simstate.h"

#include "utLib/chkfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

constexpr const char* Format = "qrs480v-sim-state";
constexpr int Version = 1;

// A static inside the function is built on first use, so the list exists even when another module
// registers a key during static initialisation.
QList<TSimKey>& registry()
{
    static QList<TSimKey> keys;
    return keys;
}

void fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

// A key registered again is replaced in place, so it keeps its position in the order that SIM_Keys
// and describe give.
void SIM_RegisterKey(const TSimKey& key)
{
    for (TSimKey& k : registry()) {
        if (k.name == key.name) {
            k = key;
            return;
        }
    }
    registry().append(key);
}

QList<TSimKey> SIM_Keys() { return registry(); }

// Ignores case, so "Bridge" finds "bridge". The pointer leads into the registry list and can
// dangle after the next SIM_RegisterKey; use it at once and do not store it.
const TSimKey* SIM_FindKey(const QString& name)
{
    for (const TSimKey& k : registry()) {
        if (k.name.compare(name, Qt::CaseInsensitive) == 0)
            return &k;
    }
    return nullptr;
}

// As in the other checks, an empty result means accepted. The comparison is case-sensitive, so
// "Keep" is refused where "keep" is a choice.
std::function<QString(const QString&)> SIM_CheckChoice(const QStringList& choices)
{
    return [choices](const QString& v) {
        return choices.contains(v) ? QString() : QStringLiteral("one of %1").arg(choices.join(QLatin1Char('|')));
    };
}

std::function<QString(const QString&)> SIM_CheckInteger(qint64 min, qint64 max)
{
    return [min, max](const QString& v) {
        bool ok = false;
        // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is octal, 8. intValue
        // parses the same way, so the checked number is the number used.
        const qint64 n = v.toLongLong(&ok, 0);
        return ok && n >= min && n <= max ? QString() : QStringLiteral("an integer from %1 to %2").arg(min).arg(max);
    };
}

std::function<QString(const QString&)> SIM_CheckHex(int maxDigits)
{
    return [maxDigits](const QString& v) {
        bool ok = false;
        v.toULongLong(&ok, 16);
        // The length limit counts characters, leading zeros included: with a limit of 4, "183D"
        // passes and "0183D" does not. Empty text fails the parse and is refused.
        return ok && v.size() <= maxDigits ? QString() : QStringLiteral("up to %1 hex digits").arg(maxDigits);
    };
}

TSimState::TSimState() = default;

bool TSimState::load(const QString& path, QString* error)
{
    filePath = path;
    settings = {};
    dataObj = {};
    refusedLines.clear();
    QFile f(path);
    if (!f.exists())
        return true;
    QByteArray bytes;
    if (!CHK_ReadBytes(path, bytes, CHK_StateLimit)) {
        fail(error, QStringLiteral("cannot read simulator state <%1>: %2").arg(path, CHK_LastReadError().mid(path.size() + 2)));
        return false;
    }
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        fail(error, QStringLiteral("simulator state <%1> is not valid JSON: %2 (offset %3)")
                        .arg(path, pe.errorString()).arg(pe.offset));
        return false;
    }
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("format")).toString() != QLatin1String(Format)) {
        fail(error, QStringLiteral("<%1> is not a simulator state file (format \"%2\" expected)").arg(path, QLatin1String(Format)));
        return false;
    }
    if (root.value(QLatin1String("version")).toInt() > Version) {
        fail(error, QStringLiteral("simulator state <%1> has a newer version (%2)").arg(path).arg(root.value(QLatin1String("version")).toInt()));
        return false;
    }
    // Values of keys this program does not know are kept, so a file shared with a newer program
    // loses nothing; values that fail their check fall back to the default.
    const QJsonObject s = root.value(QLatin1String("settings")).toObject();
    for (auto it = s.begin(); it != s.end(); ++it) {
        const QString v = it.value().isString() ? it.value().toString() : it.value().toVariant().toString();
        const TSimKey* k = SIM_FindKey(it.key());
        if (k && k->check) {
            if (const QString why = k->check(v); !why.isEmpty()) {
                refusedLines << QStringLiteral("%1=<%2> in <%3> refused: %4, the default %5 is used")
                                    .arg(k->name, v, path, why, k->defaultValue.isEmpty() ? QStringLiteral("(empty)") : k->defaultValue);
                continue;
            }
        }
        settings.insert(k ? k->name : it.key(), v);
    }
    dataObj = root.value(QLatin1String("data")).toObject();
    return true;
}

bool TSimState::save(const QString& path, QString* error) const
{
    const QString target = path.isEmpty() ? filePath : path;
    if (target.isEmpty()) {
        fail(error, QStringLiteral("no simulator state file to write"));
        return false;
    }
    // Starting from the stored settings carries unknown keys over; the loop then adds each
    // registered key, with its default if it was never set.
    QJsonObject s = settings;
    for (const TSimKey& k : registry())
        s.insert(k.name, value(k.name));
    QJsonObject root;
    root.insert(QLatin1String("format"), QLatin1String(Format));
    root.insert(QLatin1String("version"), Version);
    root.insert(QLatin1String("settings"), s);
    root.insert(QLatin1String("data"), dataObj);
    // Unbuffered, so a write the disk refuses is seen here rather than lost when the buffer is
    // flushed at commit; the old file stays unless every byte was written.
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    QSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(bytes) != bytes.size() || !f.commit()) {
        fail(error, QStringLiteral("cannot write simulator state <%1>: %2").arg(target, f.errorString()));
        return false;
    }
    return true;
}

QString TSimState::value(const QString& key) const
{
    const TSimKey* k = SIM_FindKey(key);
    const QString name = k ? k->name : key;
    if (settings.contains(name))
        return settings.value(name).toString();
    return k ? k->defaultValue : QString();
}

qint64 TSimState::intValue(const QString& key) const { return value(key).toLongLong(nullptr, 0); }

// Any other text, the empty value of an unknown key included, counts as false.
bool TSimState::boolValue(const QString& key) const
{
    const QString v = value(key).trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("on");
}

// A refused key or value leaves the state unchanged. The value is stored before onChange runs, so
// the callback reads the new one; it also runs when the value is the same as before.
bool TSimState::set(const QString& key, const QString& value, QString* error)
{
    const TSimKey* k = SIM_FindKey(key);
    if (!k) {
        fail(error, QStringLiteral("unknown simulator setting <%1> (qrsflash sim --help lists them)").arg(key));
        return false;
    }
    if (k->check) {
        const QString why = k->check(value);
        if (!why.isEmpty()) {
            fail(error, QStringLiteral("%1=<%2> refused: %3").arg(k->name, value, why));
            return false;
        }
    }
    settings.insert(k->name, value);
    if (k->onChange)
        k->onChange(*this);
    return true;
}

bool TSimState::apply(const QString& assignment, QString* error)
{
    // Only the first equals sign separates, so "a=b=c" sets a to "b=c". Position 0 is refused too,
    // since the name would be empty. The name is trimmed, the value is taken as typed.
    const int eq = assignment.indexOf(QLatin1Char('='));
    if (eq <= 0) {
        fail(error, QStringLiteral("<%1> is not key=value").arg(assignment));
        return false;
    }
    return set(assignment.left(eq).trimmed(), assignment.mid(eq + 1), error);
}

QStringList TSimState::describe() const
{
    QStringList lines;
    for (const TSimKey& k : registry())
        lines << k.name + QLatin1Char('=') + value(k.name);
    return lines;
}
