/*
 * Applies preference profiles from the ini file, once at startup and later by choice from a list.
 * Creating the dialog applies the startup profile through the links. Each showing opens the ini
 * file anew and fills the list; Load then refreshes that object, applies the selected profile and
 * hides the dialog. CurrentProfile, shared with the save dialog, is set to the name before the
 * profile is applied.
 */
#include "preferences/PrefLoad.h"

#include "platform/profile/IniFile.h"
#include "platform/winui/DialogFrame.h"
#include "platform/winui/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace preferences {

void LoadStartupProfile(const ProfileLinks& links) {
    const profile::TIniFile ini(IniFilePath());
    CurrentProfile =
        ini.ReadString(MainSection(), QStringLiteral("DefaultSetup"), QStringLiteral("ERROR"));
    ApplyStartupProfile(ini, CurrentProfile, links);
    // Asked after DefaultSetup and the profile have gone through the same ini object, so one
    // message is enough.
    if (const QString problem = ini.ReadProblem(); !problem.isEmpty()) {
        win::ShowMessage(QStringLiteral("The preference profiles cannot be read, so Kadrino starts "
                                        "with the default settings.\n\n%1")
                             .arg(problem));
    }
}

TLoadPreferencesDialog::TLoadPreferencesDialog(ProfileLinks links)
    : ProfileNameList(new QListWidget(this)),
      CancelButton(new QPushButton(QStringLiteral("&Cancel"), this)),
      LoadButton(new QPushButton(QStringLiteral("&Load"), this)),
      ProfileFileLabel(NewProfileFileLabel(this)) {
    setWindowTitle(QStringLiteral("Load Preference Profile"));
    win::SetDialogFrame(this);
    LoadButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    buttons->addWidget(LoadButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ProfileNameList);
    layout->addWidget(ProfileFileLabel);
    layout->addLayout(buttons);
    connect(ProfileNameList, &QListWidget::itemDoubleClicked, this,
            &TLoadPreferencesDialog::LoadButtonClick);
    connect(LoadButton, &QPushButton::clicked, this, &TLoadPreferencesDialog::LoadButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TLoadPreferencesDialog::CancelButtonClick);
    // The links must be stored before FormCreate, which applies the startup profile through
    // links_; the parameter is left moved-from.
    links_ = std::move(links);
    FormCreate();
}

TLoadPreferencesDialog::~TLoadPreferencesDialog() = default;

void TLoadPreferencesDialog::FormCreate() { LoadStartupProfile(links_); }

void TLoadPreferencesDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Runs for Load, Cancel and the window's close button alike, so the ini object does not outlive
// the showing. After a load it is already gone, and a second reset does nothing.
void TLoadPreferencesDialog::hideEvent(QHideEvent* event) {
    ini_.reset();
    QDialog::hideEvent(event);
}

void TLoadPreferencesDialog::FormShow() {
    ShowProfileFile(ProfileFileLabel);
    ProfileNameList->clear();
    ini_ = std::make_unique<profile::TIniFile>(IniFilePath());
    const QStringList entries =
        SplitNames(ini_->ReadString(MainSection(), QStringLiteral("Names"), {}));
    const QString defaultSetup =
        ini_->ReadString(MainSection(), QStringLiteral("DefaultSetup"), {});
    ProfileNameList->addItems(entries);
    ProfileNameList->setCurrentRow(EntryToSelect(entries, defaultSetup));
    ProfileNameList->setFocus();
}

void TLoadPreferencesDialog::LoadButtonClick() {
    const QListWidgetItem* item = ProfileNameList->currentItem();
    // With an empty list or no selection the dialog stays open and nothing changes.
    if (!item) {
        return;
    }
    // Hiding drops the ini object, so a call made while the dialog is hidden has to create its
    // own.
    if (!ini_) {
        ini_ = std::make_unique<profile::TIniFile>(IniFilePath());
    }
    ini_->Refresh(); // the profile as it is now, in one read
    CurrentProfile = item->text();
    ApplyProfile(*ini_, CurrentProfile, links_);
    ini_.reset();
    // Comes after ApplyProfile, so that the window is resized with the new profile's settings in
    // place.
    if (links_.resizeVideoWindow) {
        links_.resizeVideoWindow();
    }
    hide();
}

void TLoadPreferencesDialog::CancelButtonClick() { hide(); }

} // namespace preferences
