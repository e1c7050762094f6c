/*
 * Writes the ghost settings as integers under one section and reads them back by the same key
 * names. Saving stores the values as they are; the ranges are enforced on reading, so a profile
 * edited by hand still gives usable settings.
 */
#include "onion/OnionSettings.h"

#include "platform/profile/IniFile.h"

#include <algorithm>

namespace onion {
namespace {

QString k(const char* key) { return QString::fromLatin1(key); }

OnionView viewOf(int number) {
    // The numbers must match the order of OnionView, because saving casts the enum directly.
    return number == 1 ? OnionView::Difference : number == 2 ? OnionView::Flip : OnionView::Blend;
}

} // namespace

void SaveOnionSettings(profile::TIniFile& ini, const QString& n, const OnionSettings& s) {
    ini.WriteInteger(n, k("OnionFrames"), s.frames);
    ini.WriteInteger(n, k("OnionView"), static_cast<int>(s.view));
    ini.WriteInteger(n, k("OnionFade"), s.fade);
    ini.WriteInteger(n, k("OnionFlipRate"), s.flipsPerSecond);
    ini.WriteInteger(n, k("OnionPin"), s.pinned ? 1 : 0);
    ini.WriteInteger(n, k("OnionAfter"), s.after);
}

OnionSettings ReadOnionSettings(const profile::TIniFile& ini, const QString& n) {
    // Supplies the fallback for each key, so the defaults are stated only in the struct.
    const OnionSettings d;
    OnionSettings s;
    s.frames = std::clamp(ini.ReadInteger(n, k("OnionFrames"), d.frames), 1, int{MaxGhostFrames});
    s.view = viewOf(ini.ReadInteger(n, k("OnionView"), static_cast<int>(d.view)));
    s.fade = HeldFade(ini.ReadInteger(n, k("OnionFade"), d.fade));
    s.flipsPerSecond =
        std::clamp(ini.ReadInteger(n, k("OnionFlipRate"), d.flipsPerSecond), 1, MaxFlipsPerSecond);
    // The clamp makes any positive number count as pinned and any negative one as not.
    s.pinned = std::clamp(ini.ReadInteger(n, k("OnionPin"), d.pinned ? 1 : 0), 0, 1) == 1;
    s.after = std::clamp(ini.ReadInteger(n, k("OnionAfter"), d.after), 0, int{MaxAfterFrames});
    return s;
}

} // namespace onion
