#pragma once
// The Save Preferences dialog. Profiles arrive with the preferences.

#include <QDialog>

namespace preferences {

class TSavePreferencesDialog : public QDialog {
public:
    TSavePreferencesDialog() {
        setWindowTitle(QStringLiteral("Save Preferences"));
        setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    }
};

} // namespace preferences
