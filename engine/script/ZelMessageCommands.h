#pragma once

// The command families of text windows ("msg", "btn", "sbtn": the message family), of buttons
// ("btn", "sbtn": the button family) and of scroll bars ("bar"). Each claims the command words
// it knows and leaves the rest to the next family of the object's kind.

namespace zel {

struct TObjectCommand;

bool MessageCommands(TObjectCommand& c);
bool ButtonCommands(TObjectCommand& c);
bool ScrollBarCommands(TObjectCommand& c);

}  // namespace zel
