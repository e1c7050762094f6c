#pragma once
// The Save Preferences dialog: saves the current settings as a named profile, and may make it
// the startup profile.

#include "preferences/ProfileLayout.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace profile {
class TIniFile;
}

namespace preferences {

class TSavePreferencesDialog : public QDialog {
    Q_OBJECT
public:
    TSavePreferencesDialog();
    ~TSavePreferencesDialog() override;

    void SetLinks(ProfileLinks links) { links_ = std::move(links); }

    void FormShow();
    void ProfileNameListClick();
    void ProfileNameListDblClick();
    void SaveButtonClick();
    void CancelButtonClick();

    QListWidget* ProfileNameList;
    QLabel* Label1;
    QLineEdit* ProfileName;
    QCheckBox* MakeDefault;
    QPushButton* CancelButton;
    QPushButton* SaveButton;
    QLabel* ProfileFileLabel;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void save(const QString& name);
    void saveInto(profile::TIniFile& ini, const QString& name);

    ProfileLinks links_;
    std::unique_ptr<profile::TIniFile> ini_;
    QString defaultSetup_; // as read when the dialog was shown
};

} // namespace preferences
