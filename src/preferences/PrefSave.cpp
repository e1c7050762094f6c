/*
 * Saves the current preferences as a named profile in the ini file. Showing the dialog lists the
 * known names, selects an entry by CurrentProfile and copies it to the edit box, whose text is the
 * name that counts when saving. Save checks the name, then runs all the writes inside one Update
 * of the ini file: the list of names, the startup choice and the profile itself. The dialog closes
 * only if that succeeds, and hiding it drops the ini object.
 */
#include "preferences/PrefSave.h"

#include "platform/profile/IniFile.h"
#include "platform/win/UserError.h"
#include "platform/winui/DialogFrame.h"
#include "platform/winui/ErrorReport.h"
#include "platform/winui/MessageBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace preferences {

TSavePreferencesDialog::TSavePreferencesDialog()
    : ProfileNameList(new QListWidget(this)),
      Label1(new QLabel(QStringLiteral("Choose a preference profile from above or enter a name "
                                       "for a new profile below:"),
                        this)),
      ProfileName(new QLineEdit(this)),
      MakeDefault(new QCheckBox(QStringLiteral("Use this profile at startup."), this)),
      CancelButton(new QPushButton(QStringLiteral("&Cancel"), this)),
      SaveButton(new QPushButton(QStringLiteral("&Save"), this)),
      ProfileFileLabel(NewProfileFileLabel(this)) {
    setWindowTitle(QStringLiteral("Save Preferences"));
    win::SetDialogFrame(this);
    Label1->setWordWrap(true);
    SaveButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MakeDefault);
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    buttons->addWidget(SaveButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ProfileNameList);
    layout->addWidget(Label1);
    layout->addWidget(ProfileName);
    layout->addWidget(ProfileFileLabel);
    layout->addLayout(buttons);
    connect(ProfileNameList, &QListWidget::itemClicked, this,
            &TSavePreferencesDialog::ProfileNameListClick);
    connect(ProfileNameList, &QListWidget::itemDoubleClicked, this,
            &TSavePreferencesDialog::ProfileNameListDblClick);
    connect(SaveButton, &QPushButton::clicked, this, &TSavePreferencesDialog::SaveButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSavePreferencesDialog::CancelButtonClick);
}

TSavePreferencesDialog::~TSavePreferencesDialog() = default;

void TSavePreferencesDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TSavePreferencesDialog::FormShow() {
    ShowProfileFile(ProfileFileLabel);
    ProfileNameList->clear();
    ini_ = std::make_unique<profile::TIniFile>(IniFilePath());
    const QStringList entries =
        SplitNames(ini_->ReadString(MainSection(), QStringLiteral("Names"), {}));
    // Must be read before ProfileNameListClick runs below, because that compares the chosen name
    // with it to set the check box.
    defaultSetup_ = ini_->ReadString(MainSection(), QStringLiteral("DefaultSetup"), {});
    ProfileNameList->addItems(entries);
    ProfileNameList->setCurrentRow(EntryToSelect(entries, CurrentProfile));
    // Selecting a row in code does not send itemClicked, so the handler is called by hand to fill
    // the name and the check box.
    ProfileNameListClick();
    ProfileName->setFocus(); // typing replaces the name taken from the list
    ProfileName->selectAll();
}

// Takes the list's current entry as the name to save under, or an empty text when nothing is
// selected. The box is ticked when that name is already the startup profile.
void TSavePreferencesDialog::ProfileNameListClick() {
    const QListWidgetItem* item = ProfileNameList->currentItem();
    ProfileName->setText(item ? item->text() : QString());
    MakeDefault->setChecked(ProfileName->text() == defaultSetup_);
}

void TSavePreferencesDialog::ProfileNameListDblClick() {
    // Copies the name again before saving, so that the entry clicked is used even if the edit box
    // held other text.
    ProfileNameListClick();
    SaveButtonClick();
}

void TSavePreferencesDialog::SaveButtonClick() {
    const QString name = ProfileName->text();
    // The names are stored in one value with commas between them, so a profile "A,B" would come
    // back as the two names "A" and "B".
    if (name.contains(QLatin1Char(','))) {
        win::ShowMessage(
            QStringLiteral("Profile names may not contain commas.  Please enter a new name."));
        return;
    }
    // A failed save shows its error, leaves the file as it was, and the dialog stays open.
    if (win::RunUserAction([&] { save(name); })) {
        accept();
    }
}

void TSavePreferencesDialog::save(const QString& name) {
    // Hiding the dialog drops the ini object, so a save started without a showing makes its own.
    if (!ini_) {
        ini_ = std::make_unique<profile::TIniFile>(IniFilePath());
    }
    CurrentProfile = name;
    // One change of the file as it is at this moment: another program's profiles saved since
    // the dialog opened stay, and a failure leaves the file as it was.
    ini_->Update([&] { saveInto(*ini_, name); });
}

// Runs inside Update. The list is read again here and not taken from the widget, which may be
// older than the file.
void TSavePreferencesDialog::saveInto(profile::TIniFile& ini, const QString& name) {
    const QString names = ini.ReadString(MainSection(), QStringLiteral("Names"), {});
    const bool listed = SplitNames(names).contains(name);
    const QString newNames = names + QLatin1Char(',') + name;
    // The limit concerns only a name that makes the list longer: 20 characters of names and a new
    // name of 5 give 20 + 1 + 5 = 26 to compare with NamesLimit. A listed name can still be saved
    // when the list is full. The check stands before the first write.
    if (!listed && newNames.size() > NamesLimit) {
        // A longer list would no longer be read back whole, and names would be lost.
        throw win::UserError(QStringLiteral(
            "The list of profiles is full.  Please save under a name from the list."));
    }
    if (!listed) {
        ini.WriteString(MainSection(), QStringLiteral("Names"), newNames);
    }
    // DefaultSetup is written only when the box is ticked, so saving some other profile leaves the
    // startup choice alone.
    if (MakeDefault->isChecked()) {
        ini.WriteString(MainSection(), QStringLiteral("DefaultSetup"), name);
    }
    SaveProfile(ini, name, links_);
}

void TSavePreferencesDialog::CancelButtonClick() { reject(); }

void TSavePreferencesDialog::hideEvent(QHideEvent* event) {
    ini_.reset(); // however the dialog closes
    QDialog::hideEvent(event);
}

} // namespace preferences
