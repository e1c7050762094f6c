/*
 * Keeps the choices of all drivers in one INI file, one group for each driver. A group has a
 * neutral name and holds the driver's own name under the key Driver, so loading and saving both
 * find it by comparing those values. Saving replaces the group as a whole.
 */
#include "platform/avicap/driver/DriverChoices.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace avicap {
namespace {

// One group a driver; its name may hold any character, so it is kept as a value.
QString groupOf(QSettings& settings, const QString& driver, bool make) {
    const QStringList groups = settings.childGroups();
    for (const QString& group : groups) {
        if (settings.value(group + QStringLiteral("/Driver")).toString() == driver) {
            return group;
        }
    }
    if (!make) {
        return {};
    }
    // The count is only a first guess, as groups may have gaps: with Driver0 and Driver2 present
    // it gives 2, which is taken, so the new group is Driver3.
    int n = static_cast<int>(groups.size());
    while (groups.contains(QStringLiteral("Driver%1").arg(n))) {
        ++n;
    }
    return QStringLiteral("Driver%1").arg(n);
}

} // namespace

QString DriverChoicesFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Kadrino/drivers.ini");
}

QVariantMap LoadDriverChoices(const QString& driver) {
    QSettings settings(DriverChoicesFile(), QSettings::IniFormat);
    const QString group = groupOf(settings, driver, false);
    QVariantMap choices;
    if (group.isEmpty()) {
        return choices;
    }
    settings.beginGroup(group);
    for (const QString& key : settings.childKeys()) {
        // This key identifies the group and is not one of the choices.
        if (key != QStringLiteral("Driver")) {
            choices.insert(key, settings.value(key));
        }
    }
    return choices;
}

bool SaveDriverChoices(const QString& driver, const QVariantMap& choices) {
    QDir().mkpath(QFileInfo(DriverChoicesFile()).path());
    QSettings settings(DriverChoicesFile(), QSettings::IniFormat);
    const QString group = groupOf(settings, driver, true);
    // Without this, keys that are missing from the new choices would survive from the last save.
    settings.remove(group);
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("Driver"), driver);
    for (auto it = choices.begin(); it != choices.end(); ++it) {
        settings.setValue(it.key(), it.value());
    }
    settings.endGroup();
    // Writes the file now, so that the status below covers the write itself.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace avicap
