// The state of one simulated device across runs: a JSON file (created with defaults when missing)
// holding the settings a user can change ("bridge=fresh") and the data the device models keep
// (EEPROM image, flash content, hours ...). Each sim module registers its settings keys with a
// default, a help text and a check; an unknown key is refused wherever it is given (an assignment,
// the state file) with the nearest known ones named, so a typing error is never silent.
//
// File layout:
//   {
//     "format": "qrs480v-sim-state", "version": 1,
//     "settings": { "<key>": "<value>", ... },      every registered key, as text
//     "data":     { "<module.item>": <any JSON>, ... }   what the models keep
//   }
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>

struct TSimKey {
    QString name;           // "bridge", "bridge.serial", "app.version" ...
    QString defaultValue;
    QString help;           // one line for `qrsflash sim --help`
    // Empty when the value is acceptable, else the reason it is not.
    std::function<QString(const QString& value)> check;
    // Called after the key was set by TSimState::set (e.g. to drop data the new value replaces).
    std::function<void(class TSimState& state)> onChange = {};
};

// Registers (or replaces) a key; sim modules call this from their SIMxxx_RegisterKeys().
void SIM_RegisterKey(const TSimKey& key);
QList<TSimKey> SIM_Keys();                    // in registration order
const TSimKey* SIM_FindKey(const QString& name);   // case ignored
// The three registered keys nearest to a name that is none of them (fewest letters put in, left
// out, changed or swapped), and the error text that names them.
QStringList SIM_NearestKeys(const QString& name);
QString SIM_UnknownKeyText(const QString& name);
// Registers the keys of every sim module linked into the program (idempotent).
void SIM_RegisterAllKeys();

// Helpers for the usual checks.
std::function<QString(const QString&)> SIM_CheckChoice(const QStringList& choices);
std::function<QString(const QString&)> SIM_CheckInteger(qint64 min, qint64 max);
std::function<QString(const QString&)> SIM_CheckHex(int maxDigits);

class TSimState {
public:
    // Defaults of every registered key, no data, no file.
    TSimState();

    // Reads a state file; a missing file gives the defaults (and remembers the path for save).
    // False with error text for an unreadable or malformed file.
    bool load(const QString& path, QString* error = nullptr);
    // Settings of the last load that failed their key's check (an edited file), one line each
    // with the key's range; the default stands in for them.
    const QStringList& refused() const { return refusedLines; }
    // Writes the state to the path given or remembered; false with error text.
    bool save(const QString& path = {}, QString* error = nullptr) const;
    QString path() const { return filePath; }

    // Settings: every registered key has a value (its default until set).
    QString value(const QString& key) const;
    qint64 intValue(const QString& key) const;
    bool boolValue(const QString& key) const;   // "1", "true", "yes", "on"
    // Applies "key=value"; false with error text for an unknown key or a refused value.
    bool set(const QString& key, const QString& value, QString* error = nullptr);
    bool apply(const QString& assignment, QString* error = nullptr);

    // Model data.
    QJsonValue data(const QString& name) const { return dataObj.value(name); }
    void setData(const QString& name, const QJsonValue& v) { dataObj.insert(name, v); }
    void removeData(const QString& name) { dataObj.remove(name); }

    // Lines "key=value" of every registered key, in registration order.
    QStringList describe() const;

    // Sets a value without the key's onChange (models reporting what they became).
    void record(const QString& key, const QString& value) { settings.insert(key, value); }

private:
    QString filePath;
    QStringList refusedLines;
    QJsonObject settings;
    QJsonObject dataObj;
};
