#pragma once
// A drive box: lists the drive table's letters with their folders and holds one drive letter,
// in lower case. The list is read afresh each time it drops down, so a disk mounted meanwhile
// is offered.

#include <QComboBox>

namespace vcl {

class DriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveComboBox(QWidget* parent = nullptr);

    char Drive() const { return drive_; }
    // Folds the letter to lower case. A letter the table does not hold leaves the drive as it
    // is, since no working file could be made there.
    void SetDrive(char letter);

    void showPopup() override;

private:
    void fill();

    char drive_ = 'c';
};

} // namespace vcl
