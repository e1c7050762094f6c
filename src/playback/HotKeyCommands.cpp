/*
 * Builds one menu item per hot key and sends its triggered signal to a handler that passes it on
 * as a click on a button or a trigger of a menu item. The commands keep no state of their own, so
 * a hot key and the mouse end in the same code. Only the grab command makes a choice, between two
 * buttons, by whether the first is hidden. The controls are held as plain pointers and must
 * outlive this object.
 */
#include "playback/HotKeyCommands.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>

namespace playback {

// The menu becomes the QObject parent, so it deletes this object together with the items.
HotKeyCommands::HotKeyCommands(QMenu* hotKeys, HotKeyTargets targets)
    : QObject(hotKeys), t_(targets) {
    // Pairs each item's field with its handler. Row i belongs to entry i of names below, so both
    // lists must keep the same order: index 4 is LoopProto, LoopProtoClick and "LoopProto".
    const std::pair<QAction * HotKeyCommands::*, void (HotKeyCommands::*)()> items[] = {
        {&HotKeyCommands::GrabProto, &HotKeyCommands::GrabProtoClick},
        {&HotKeyCommands::DoneProto, &HotKeyCommands::DoneProtoClick},
        {&HotKeyCommands::PlayProto, &HotKeyCommands::PlayProtoClick},
        {&HotKeyCommands::PlayAllProto, &HotKeyCommands::PlayAllProtoClick},
        {&HotKeyCommands::LoopProto, &HotKeyCommands::LoopProtoClick},
        {&HotKeyCommands::StepBackProto, &HotKeyCommands::StepBackProtoClick},
        {&HotKeyCommands::StepForwardProto, &HotKeyCommands::StepForwardProtoClick},
        {&HotKeyCommands::SeekBeginProto, &HotKeyCommands::SeekBeginProtoClick},
        {&HotKeyCommands::SeekEndProto, &HotKeyCommands::SeekEndProtoClick},
        {&HotKeyCommands::MarkInProto, &HotKeyCommands::MarkInProtoClick},
        {&HotKeyCommands::MarkOutProto, &HotKeyCommands::MarkOutProtoClick},
        {&HotKeyCommands::MarkNumProto, &HotKeyCommands::MarkNumProtoClick},
        {&HotKeyCommands::JumpInProto, &HotKeyCommands::JumpInProtoClick},
        {&HotKeyCommands::JumpOutProto, &HotKeyCommands::JumpOutProtoClick},
        {&HotKeyCommands::JumpNumProto, &HotKeyCommands::JumpNumProtoClick},
        {&HotKeyCommands::JumpLiveProto, &HotKeyCommands::JumpLiveProtoClick}};
    static const char* const names[] = {
        "GrabProto",    "DoneProto",     "PlayProto",        "PlayAllProto",
        "LoopProto",    "StepBackProto", "StepForwardProto", "SeekBeginProto",
        "SeekEndProto", "MarkInProto",   "MarkOutProto",     "MarkNumProto",
        "JumpInProto",  "JumpOutProto",  "JumpNumProto",     "JumpLiveProto"};
    for (std::size_t i = 0; i < std::size(items); ++i) {
        QAction* item = hotKeys->addAction(QString::fromLatin1(names[i]));
        // Lets an item be looked up by name with findChild.
        item->setObjectName(item->text());
        // Fills the public field, which has no value until this assignment.
        this->*items[i].first = item;
        // The handler is captured by value because the table is gone once the constructor returns,
        // long before an item is triggered.
        connect(item, &QAction::triggered, this,
                [this, handler = items[i].second] { (this->*handler)(); });
    }
}

// Repeats the construction order by hand. An entry left out would still compile and leave a null
// pointer at the end.
std::array<QAction*, 16> HotKeyCommands::Items() const {
    return {GrabProto,    DoneProto,     PlayProto,        PlayAllProto,
            LoopProto,    StepBackProto, StepForwardProto, SeekBeginProto,
            SeekEndProto, MarkInProto,   MarkOutProto,     MarkNumProto,
            JumpInProto,  JumpOutProto,  JumpNumProto,     JumpLiveProto};
}

// A click does nothing on a disabled button or item, which is each command's condition; the
// button's own handlers run the command.
void HotKeyCommands::GrabProtoClick() {
    (t_.OpenButton->isHidden() ? t_.NextButton : t_.OpenButton)->click();
}
void HotKeyCommands::DoneProtoClick() { t_.CloseButton->click(); }
void HotKeyCommands::PlayProtoClick() { t_.MciPlayButton->click(); }
void HotKeyCommands::PlayAllProtoClick() { t_.MciPlayStartToFinishButton->click(); }
// A click, unlike setChecked, emits clicked, which is what the loop switch follows.
void HotKeyCommands::LoopProtoClick() { t_.LoopButton->click(); }
void HotKeyCommands::StepBackProtoClick() { t_.MciStepPreviousButton->click(); }
void HotKeyCommands::StepForwardProtoClick() { t_.MciStepNextButton->click(); }
void HotKeyCommands::SeekBeginProtoClick() { t_.MciSeekStartButton->click(); }
void HotKeyCommands::SeekEndProtoClick() { t_.MciSeekEndButton->click(); }
// The three marks are menu actions, not buttons, hence trigger in place of click.
void HotKeyCommands::MarkInProtoClick() { t_.MarkasInPoint->trigger(); }
void HotKeyCommands::MarkOutProtoClick() { t_.MarkasOutPoint->trigger(); }
void HotKeyCommands::MarkNumProtoClick() { t_.MarkasNumPoint->trigger(); }
void HotKeyCommands::JumpInProtoClick() { t_.InToggleButton->click(); }
void HotKeyCommands::JumpOutProtoClick() { t_.OutToggleButton->click(); }
void HotKeyCommands::JumpNumProtoClick() { t_.NumberToggleButton->click(); }
void HotKeyCommands::JumpLiveProtoClick() { t_.LiveToggleButton->click(); }

} // namespace playback
