/*
 * Fills a combo box from the drive table at construction, on SetDrive and before the list drops
 * down. The box is rebuilt each time, so drive_ carries the choice over and picks the current row
 * again.
 */
#include "platform/vcl/DriveComboBox.h"

#include "platform/fs/DriveTable.h"

#include <cctype>

namespace vcl {

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    fill();
    connect(this, &QComboBox::activated, this,
            [this](int index) { drive_ = static_cast<char>(itemData(index).toInt()); });
}

void DriveComboBox::SetDrive(char letter) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    if (fs::DriveTable::instance().folderOf(lower)) {
        drive_ = lower;
    }
    fill();
}

void DriveComboBox::showPopup() {
    fill();
    QComboBox::showPopup();
}

void DriveComboBox::fill() {
    // Without the blocker, clear() and setCurrentIndex() would report index changes to listeners
    // though the user chose nothing.
    const QSignalBlocker quiet(this);
    clear();
    for (const fs::Drive& d : fs::DriveTable::instance().drives()) {
        addItem(QStringLiteral("%1:  %2").arg(QLatin1Char(d.letter)).arg(d.folder), d.letter);
        if (d.letter == drive_) {
            setCurrentIndex(count() - 1);
        }
    }
}

} // namespace vcl
