#pragma once
// The Preferences dialog (hot keys, scratch drive, loop delay). Its contents arrive with the
// preferences.

#include <QDialog>

namespace preferences {

class TPreferencesDialog : public QDialog {
public:
    TPreferencesDialog() {
        setWindowTitle(QStringLiteral("Preferences"));
        setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    }
};

} // namespace preferences
