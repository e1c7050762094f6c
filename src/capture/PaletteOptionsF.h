#pragma once
// The Palette Settings dialog (a palette built from live frames) and the palette file
// commands. The capture facility builds, reads and writes the palettes; the system passes the
// numbers and the file names.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace capture {

class TPaletteForm : public QDialog {
    Q_OBJECT
public:
    TPaletteForm();

    void CreatePaletteButtonClick();
    void CancelButtonClick();

    QLineEdit* PaletteColors;
    QLineEdit* PaletteFrames;
    QPushButton* CreatePaletteButton;
    QPushButton* CancelButton;
};

// The Load Palette and Save Palette commands: a file dialog, then the driver loads the chosen
// file or writes its palette to it. Cancelling sends nothing.
void LoadPaletteFromFile();
void SavePaletteToFile();

} // namespace capture
