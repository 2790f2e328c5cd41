#pragma once

// The command families of the objects that wrap parts of a script thread: the backlog "log",
// the camera "cam", the reader's rewriting "rep", the read-text and value logs "slog" and
// "flog", the request "ext", and the dialogs "dlg" and "dlgs".

namespace zel {

struct TObjectCommand;

bool LogCommands(TObjectCommand& c);
bool CameraCommands(TObjectCommand& c);
bool ReplaceCommands(TObjectCommand& c);
bool ReadLogCommands(TObjectCommand& c);
bool ValueLogCommands(TObjectCommand& c);
bool ExtendCommands(TObjectCommand& c);
bool TextDialogCommands(TObjectCommand& c);
bool DialogCommands(TObjectCommand& c);

}  // namespace zel
