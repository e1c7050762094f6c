/*
 * Turns the kept settings into the choices of one export, and writes them to and reads them from a
 * section of an ini file.
 */
#include "export/ExportSettings.h"

#include "platform/profile/IniFile.h"

namespace exporter {
namespace {

QString k(const char* key) { return QString::fromLatin1(key); }

} // namespace

Choices ChoicesFor(const ExportSettings& s, int in, int out) {
    Choices c;
    c.target = s.target;
    // Without a range, in and out are ignored and first and last keep the defaults of Choices.
    if (s.inToOut) {
        c.first = in;
        c.last = out;
    }
    c.width = s.width;
    c.timing = s.timing;
    c.rate = s.rate;
    c.hold = s.hold;
    c.quality = s.quality;
    c.fromOriginals = s.fromOriginals;
    return c;
}

void SaveExportSettings(profile::TIniFile& ini, const QString& n, const ExportSettings& s) {
    // The target is stored as its extension, not as an enum number, so reordering the enum does
    // not change saved profiles.
    ini.WriteString(n, k("ExportTarget"), extensionOf(s.target));
    ini.WriteBool(n, k("ExportInToOut"), s.inToOut);
    ini.WriteInteger(n, k("ExportWidth"), s.width);
    ini.WriteInteger(n, k("ExportTiming"), s.timing == Timing::Hold ? 1 : 0);
    ini.WriteInteger(n, k("ExportRate"), s.rate);
    ini.WriteInteger(n, k("ExportHold"), s.hold);
    ini.WriteInteger(n, k("ExportQuality"), s.quality);
    ini.WriteBool(n, k("ExportOriginals"), s.fromOriginals);
}

ExportSettings ReadExportSettings(const profile::TIniFile& ini, const QString& n) {
    // A fresh struct supplies the fallbacks, so they follow the initialisers in the header.
    const ExportSettings defaults;
    ExportSettings s;
    const QString target = ini.ReadString(n, k("ExportTarget"), extensionOf(defaults.target));
    // targetOfName wants a file name, so "gif" is looked up as "a.gif"; an extension it does not
    // know gives the default target.
    s.target = targetOfName(QStringLiteral("a.") + target).value_or(defaults.target);
    s.inToOut = ini.ReadBool(n, k("ExportInToOut"), defaults.inToOut);
    s.width = ini.ReadInteger(n, k("ExportWidth"), defaults.width);
    // Only 1 means Hold; other numbers read as PlayAt.
    s.timing = ini.ReadInteger(n, k("ExportTiming"), 0) == 1 ? Timing::Hold : Timing::PlayAt;
    s.rate = ini.ReadInteger(n, k("ExportRate"), defaults.rate);
    s.hold = ini.ReadInteger(n, k("ExportHold"), defaults.hold);
    s.quality = ini.ReadInteger(n, k("ExportQuality"), defaults.quality);
    s.fromOriginals = ini.ReadBool(n, k("ExportOriginals"), defaults.fromOriginals);
    return s;
}

} // namespace exporter
