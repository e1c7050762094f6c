#pragma once
// The frame of the program's dialogs: a title bar with the close box alone (no minimise, no
// maximise), a size fixed to the contents and never narrower than the caption, so that a
// window manager draws the caption whole, and the centre of the screen when the dialog is
// shown. A dialog over an always-on-top window stays on top too, or it would open behind it.

class QDialog;

namespace win {

enum class DialogLayer { Normal, OnTop };

void SetDialogFrame(QDialog* dialog, DialogLayer layer = DialogLayer::Normal);

// The width a caption needs in a title bar: its text in a bold title font beside the buttons
// a window manager puts there.
int CaptionRoom(const QDialog& dialog);

} // namespace win
