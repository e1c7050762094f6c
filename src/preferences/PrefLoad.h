#pragma once
// The Load Preference Profile dialog. Profiles arrive with the preferences; until then the
// start-up values are those the take's record starts with.

#include <QDialog>

namespace preferences {

class TLoadPreferencesDialog : public QDialog {
public:
    TLoadPreferencesDialog() {
        setWindowTitle(QStringLiteral("Load Preference Profile"));
        setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    }
};

} // namespace preferences
