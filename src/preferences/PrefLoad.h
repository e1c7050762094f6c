#pragma once
// The Load Preference Profile dialog, not modal: applies a saved profile. Its creation applies
// the startup profile.

#include "preferences/ProfileLayout.h"

#include <QDialog>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;

namespace profile {
class TIniFile;
}

namespace preferences {

// Applies the profile named by DefaultSetup ("ERROR" when there is none) while the program
// starts; the video window does not exist yet and takes its size when it is made.
void LoadStartupProfile(const ProfileLinks& links);

class TLoadPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    // Applies the startup profile: the windows that it sets exist by then.
    explicit TLoadPreferencesDialog(ProfileLinks links);
    ~TLoadPreferencesDialog() override;

    void FormShow();
    void LoadButtonClick();
    void CancelButtonClick();

    QListWidget* ProfileNameList;
    QPushButton* CancelButton;
    QPushButton* LoadButton;
    QLabel* ProfileFileLabel;

protected:
    void FormCreate();
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ProfileLinks links_;
    std::unique_ptr<profile::TIniFile> ini_;
};

} // namespace preferences
