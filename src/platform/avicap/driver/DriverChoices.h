#pragma once
// What the user chose in a driver's dialogs (the format, size and rate, a camera's controls),
// kept for each driver under its lasting name in the user's configuration folder, so that a
// camera comes back as it was left whenever it is connected, after a restart too.

#include <QString>
#include <QVariantMap>

namespace avicap {

// $XDG_CONFIG_HOME/Kadrino/drivers.ini
QString DriverChoicesFile();

// Empty when nothing was kept for the driver, or the file cannot be read.
QVariantMap LoadDriverChoices(const QString& driver);
// Replaces what was kept for the driver; false when the file cannot be written.
bool SaveDriverChoices(const QString& driver, const QVariantMap& choices);

} // namespace avicap
