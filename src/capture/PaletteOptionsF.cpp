/*
 * Collects two typed numbers for a new palette and sends palette load and save commands to the
 * capture window. CreatePaletteButtonClick turns the two fields into integers, hands them to
 * AutoCreatePalette and closes the dialog once that call returns. The two file commands stand
 * apart from the dialog: each asks for a name first and acts only if it gets one.
 */
#include "capture/PaletteOptionsF.h"

#include "capture/CaptureDriver.h"
#include "capture/CaptureMessages.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/win/Convert.h"
#include "platform/winui/DialogFrame.h"
#include "platform/winui/ErrorReport.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace capture {
namespace {

const QString PaletteFilter = QStringLiteral("Palette Files|*.PAL|All Files (*.*)|*.*");

} // namespace

TPaletteForm::TPaletteForm()
    : PaletteColors(new QLineEdit(QStringLiteral("256"), this)),
      PaletteFrames(new QLineEdit(QStringLiteral("10"), this)),
      CreatePaletteButton(new QPushButton(QStringLiteral("&Get Palette"), this)),
      CancelButton(new QPushButton(QStringLiteral("&Cancel"), this)) {
    setWindowTitle(QStringLiteral("Palette Settings"));
    win::SetDialogFrame(this);
    CreatePaletteButton->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Colors:"), this), 0, 0);
    grid->addWidget(PaletteColors, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("(2-236 or 256)"), this), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Frames:"), this), 2, 0);
    grid->addWidget(PaletteFrames, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Any old number"), this), 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CreatePaletteButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 4, 0, 1, 2);
    connect(CreatePaletteButton, &QPushButton::clicked, this,
            &TPaletteForm::CreatePaletteButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TPaletteForm::CancelButtonClick);
}

// Both fields are converted before AutoCreatePalette is called, so a bad frame count stops the
// build even when the colour count is good. An exception from any of the three calls skips
// accept().
void TPaletteForm::CreatePaletteButtonClick() {
    // A count that is not a number shows its error; no palette is built and the dialog stays.
    win::RunUserAction([this] {
        const int colours = win::StrToInt(PaletteColors->text());
        const int frames = win::StrToInt(PaletteFrames->text());
        // The frame count goes first here, although the dialog shows the colours first; both are
        // plain integers, so the compiler would not notice a swap.
        AutoCreatePalette(frames, colours);
        accept();
    });
}

void TPaletteForm::CancelButtonClick() { reject(); }

void LoadPaletteFromFile() {
    const auto name = vcl::ExecuteOpenDialog(
        {QStringLiteral("Load Palette"), PaletteFilter, QStringLiteral("PAL")});
    if (name) {
        // The encoded name is a temporary that lives to the end of this statement, so its pointer
        // must not be kept for later use.
        capPaletteOpen(CaptureWindow(), QFile::encodeName(*name).constData());
    }
}

void SavePaletteToFile() {
    const auto name = vcl::ExecuteSaveDialog(
        {QStringLiteral("Save Palette"), PaletteFilter, QStringLiteral("PAL")});
    if (name) {
        capPaletteSave(CaptureWindow(), QFile::encodeName(*name).constData());
    }
}

} // namespace capture
