// A thread's saved game (the payload of a save file) and the system data file, with the "dat"
// and "sdat" command families that reach them.
#include <cassert>
#include <cstring>
#include <filesystem>

#include "base/Codecs.h"
#include "base/StaleFiles.h"
#include "base/Constants.h"
#include "base/TextRoutines.h"
#include "engine/audio/SoundLib.h"
#include "engine/movie/ZelDirectShow.h"
#include "engine/movie/ZelFlashLib.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/scene/ZelCameraLib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/script/LabelLog.h"
#include "engine/script/ZelObjectCommands.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectFactory.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelPath.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelSaveData.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "engine/shell/ZelTextDialog.h"
#include "platform/Dialogs.h"
#include "platform/DiskNames.h"

namespace zel {

namespace {

// The header is fixed at this size: the magic sits at offset 0 without its terminator, a 32-byte
// scrambled identity at offset 16, and the rest stays zero.
constexpr size_t kSystemHeaderSize = 304;
// The reader compares it against at most the first 16 header bytes, read up to the first zero
// byte.
constexpr char kSystemMagic[] = "ZELSYSDATA12";
// Thumbnails larger than this on a side are made at this size.
constexpr int32_t kMaxThumbnailSide = 1024;

// PackCommand is constexpr, so each command word becomes an integer that can serve as a case label
// in the command switches below.
constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// "コピー元、コピー先ファイルを指定してください。" (give the source and destination files)
constexpr char kCopyNames[] =
    "\x83R\x83s\x81[\x8c\xb3\x81""A\x83R\x83s\x81[\x90\xe6\x83t\x83@\x83""C\x83\x8b\x82\xf0\x8ew"
    "\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81""B";

// The text dialog's state while the thread has none: no caption, prompt or text, no limit.
void WriteIdleTextDialog(TStream& s) {
  // These three strings and the -1 limit are the exact layout that SkipTextDialog steps over and
  // that a text dialog's SaveState produces.
  WriteStreamString(&s, "");
  WriteStreamString(&s, "");
  WriteStreamString(&s, "");
  s.WriteI32(-1);
}

// Stops at the first string that reads incomplete, so a truncated payload fails here instead of
// the limit being read from the wrong bytes.
bool SkipTextDialog(TStream& s) {
  for (int i = 0; i < 3; ++i) {
    bool complete = true;
    ReadStreamString(&s, &complete);
    if (!complete) return false;
  }
  int32_t max = 0;
  return s.ReadI32(max);
}

// The record is only parsed to prove the bytes are well formed and to move the stream past them;
// its values are dropped.
bool ReadMovieRecord(TStream& s) {
  MovieStateRecord record;
  return record.Read(s);
}

bool ReadFlashRecord(TStream& s) {
  FlashStateRecord record;
  return record.Read(s);
}

// The parts read before the status block are always followed by more of the payload: one that
// reads up to the very end was cut short (their loaders read what is there and report nothing).
bool CutShort(const TStream& s) { return s.Remaining() == 0; }

// Fixed counts: the statics first, then the stream slots, which is the order that WriteIdleSound
// and the sound system's SaveState both write.
bool ReadSoundRecords(TStream& s) {
  for (int32_t i = 0; i < kStaticChannelCount; ++i) {
    StaticChannelRecord r;
    if (!r.Read(s)) return false;
  }
  for (int32_t i = 0; i < kStreamSlotCount; ++i) {
    StreamSlotRecord r;
    if (!r.Read(s)) return false;
  }
  return true;
}

// Default-constructed records give a payload the same length and layout as a live sound system
// would write, so the reader need not know whether sound existed.
void WriteIdleSound(TStream& s) {
  for (int32_t i = 0; i < kStaticChannelCount; ++i) StaticChannelRecord().Write(s);
  for (int32_t i = 0; i < kStreamSlotCount; ++i) StreamSlotRecord().Write(s);
}

// Every script the saved thread stands in or returns to is one the game has: a save of
// another game or version must not replace the running one.
bool ScriptFilesExist(const TScriptThread& stack, const TZelReader& reader) {
  // An empty name stands for no script and passes; any other name must resolve to an existing game
  // file.
  auto exists = [](const std::string& name) { return name.empty() || !ResolveGameFile(name).empty(); };
  if (!exists(reader.GetFileName())) return false;
  for (int32_t r = 0; r < stack.Count(); ++r) {
    const TScriptRoutine* routine = stack.Routine(r);
    for (int32_t b = 0; b < routine->Count(); ++b)
      if (!exists(routine->Block(b)->FileName)) return false;
  }
  return true;
}

// CodeKey keys the scramble, so a file written with another key fails the identity check in
// LoadSystemData.
void WriteSystemHeader(TStream& s) {
  // Zero-initialised, so the padding after the magic and after the identity is always zero.
  uint8_t header[kSystemHeaderSize] = {};
  std::memcpy(header, kSystemMagic, sizeof(kSystemMagic) - 1);
  // Identity bytes go at offset 16, just past the 16-byte room given to the magic.
  std::memcpy(header + 16, kSaveIdentity, 32);
  ScrambleBlocks(header + 16, 32, false, static_cast<uint32_t>(CurrentSystemData.CodeKey));
  s.WriteBytes(header, sizeof header);
}

}  // namespace

// ---- The payload

bool TZelScript::WriteGameState(TStream& s) {
  // The write order here must match ReadGameState step by step; moving, adding or dropping a part
  // makes every later part read from the wrong offset.
  CallStack->SaveToStream(&s);
  Reader->SaveToStream(&s);
  Paths->SaveToStream(&s);
  if (Shared.Backlog)
    Shared.Backlog->SaveToStream(&s);
  else
    TZelLogData().SaveToStream(&s);
  if (Shared.Sound)
    Shared.Sound->SaveState(&s);
  else
    WriteIdleSound(s);
  for (TImageLib* cursor : {CursorImage.get(), SystemCursorImage.get()}) {
    if (cursor)
      cursor->SaveState(s);
    else
      TImageLib().SaveState(s);
  }
  if (Screen)
    Screen->SaveState(s);
  else
    TZelGraphic().SaveState(s);
  // Both branches of the ternary are void expressions; the temporary writes a default record so
  // the layout stays the same.
  SystemKeys ? SystemKeys->SaveToStream(&s) : TZelSystemKey().SaveToStream(&s);
  Camera ? Camera->SaveState(&s) : TCamera().SaveState(&s);
  // Without a movie player the record is the idle one (the defaults after close).
  if (Shared.MoviePlayer)
    Shared.MoviePlayer->SaveState(&s);
  else
    MovieStateRecord().Write(s);
  if (TextDialog)
    TextDialog->SaveState(&s);
  else
    WriteIdleTextDialog(s);
  // Table saving is the only step here that can fail; a false return leaves a partly written
  // payload that SaveGameState then discards.
  if (!Calculator->GlobalTable()->SaveToStream(&s)) return false;
  if (!Calculator->LocalTable()->SaveToStream(&s)) return false;
  // Both flags are set before the status block is written, so the reader learns that the frame
  // label and the Flash record follow; a status with either flag at 0 means that part is absent.
  Status.FrameLabelSaved = 1;
  Status.FlashStateSaved = 1;
  // The status block must come before the frame label and the Flash record, because the reader
  // decides from it whether to read them.
  Status.SaveToStream(s);
  WriteStreamString(&s, FrameLabel);
  s.WriteU8(ReadLogOff);
  ValueLog.SaveToStream(s);
  if (Shared.Flash)
    Shared.Flash->SaveState(s);
  else
    FlashStateRecord().Write(s);
  return true;
}

// Works in two passes over the same bytes: a dry run into throwaway objects, then a seek back and
// a real load into the live thread, so a bad save leaves the running game untouched.
bool TZelScript::ReadGameState(TStream& s) {
  // Remembered so the second pass can restart at the beginning of the payload.
  const uint64_t start = s.Position();
  // Everything is parsed into parts of its own first; the thread is touched only once all of
  // it reads.
  {
    TScriptThread stack;
    TZelReader reader;
    TZelPath paths;
    TZelLogData backlog;
    // The comma expression loads the backlog for its side effect and then fails only when that
    // load left nothing behind it, since a complete payload always continues after the backlog.
    if (!stack.LoadFromStream(&s) || !reader.LoadFromStream(&s, false) ||
        !ScriptFilesExist(stack, reader) || !paths.LoadFromStream(&s) ||
        (backlog.LoadFromStream(&s), CutShort(s)) || !ReadSoundRecords(s))
      return false;
    // The pictures are only stepped over here: they decode once, when applied.
    for (int i = 0; i < 2; ++i)
      if (!TImageLib::SkipState(s)) return false;
    TZelSystemKey keys;
    TCamera camera;
    // The screen is skipped, like the cursor pictures, rather than decoded during the check.
    if (!TZelGraphic::SkipState(s) || !keys.LoadFromStream(&s) || !camera.LoadState(&s) ||
        !ReadMovieRecord(s) || !SkipTextDialog(s))
      return false;
    // Object variables carry their objects' states: each is read into an object of its own.
    bool objectsRead = true;
    // Object variables in the tables call back here; each object is rebuilt through the factory
    // and a failed or stream-ending load is recorded in objectsRead and checked after each table.
    TCalculationCallbacks callbacks;
    callbacks.LoadObject = [&](TStream* stream, const std::string& tag, const std::string& element,
                               const std::string&) {
      std::unique_ptr<TZelObjectDataCustom> object = CreateObjectByTag(tag, element);
      // An unknown tag gives no object and is not counted as a failure here.
      if (object && (!object->Load(*stream) || CutShort(*stream))) objectsRead = false;
    };
    // The tables are held to the limits a script meets beside the system table, which stays.
    TVariableBudget budget;
    budget.Strict = true;
    budget.Limit = Calculator->Budget().Limit;
    // Starting Used at the system table's charge means the two loaded tables may use at most Limit
    // minus that; e.g. a limit of 1000 and a system table charging 300 leave 700 for global and
    // local together.
    budget.Used = Calculator->SystemTable()->Charged();
    std::unique_ptr<TValue> tables[2];
    for (std::unique_ptr<TValue>& table : tables) {
      table = std::make_unique<TValue>(&callbacks);
      table->ErrorReporting = false;
      table->Budget = &budget;
      // Both tables share one budget, so the local table gets only what the global one left.
      if (!table->LoadFromStream(&s) || !objectsRead) return false;
    }
    ScriptStatusBlock status;
    if (!status.LoadFromStream(s)) return false;
    // Only present when the saved status set the flag, mirroring WriteGameState.
    if (status.FrameLabelSaved) {
      bool complete = true;
      ReadStreamString(&s, &complete);
      if (!complete) return false;
    }
    uint8_t logOff = 0;
    ValueLogBlock valueLog;
    if (!s.ReadU8(logOff) || !valueLog.LoadFromStream(s)) return false;
    FlashStateRecord flash;
    // Same rule for the trailing Flash record: read only when the status says it was written.
    if (status.FlashStateSaved && !flash.Read(s)) return false;
  }
  // Where the dry run ended; only the assert below uses it.
  [[maybe_unused]] const uint64_t checkedEnd = s.Position();

  // Rewinds to the start of the payload, so the live loaders read exactly the bytes that were just
  // checked.
  s.Seek(start);
  // Clears the running script before any part is replaced, so nothing from the current game mixes
  // into the loaded one.
  ResetScript();
  CallStack->LoadFromStream(&s);
  Reader->LoadFromStream(&s);
  Paths->LoadFromStream(&s);
  if (Shared.Backlog)
    Shared.Backlog->LoadFromStream(&s);
  else
    TZelLogData().LoadFromStream(&s);
  // As in the writer, a missing part still consumes its bytes through a temporary or a skip,
  // keeping the later parts aligned.
  if (Shared.Sound)
    Shared.Sound->LoadState(&s);
  else
    ReadSoundRecords(s);
  for (TImageLib* cursor : {CursorImage.get(), SystemCursorImage.get()}) {
    if (cursor)
      cursor->LoadState(s);
    else
      TImageLib().LoadState(s);
  }
  if (Screen) {
    Screen->LoadState(s);
  } else {
    TZelGraphic().LoadState(s);
  }
  SystemKeys ? SystemKeys->LoadFromStream(&s) : TZelSystemKey().LoadFromStream(&s);
  Camera ? Camera->LoadState(&s) : TCamera().LoadState(&s);
  if (Shared.MoviePlayer)
    Shared.MoviePlayer->LoadState(&s);
  else
    ReadMovieRecord(s);
  if (TextDialog)
    TextDialog->LoadState(&s);
  else
    SkipTextDialog(s);
  Calculator->GlobalTable()->LoadFromStream(&s);
  Calculator->LocalTable()->LoadFromStream(&s);
  Status.LoadFromStream(s);
  // The live status has just been loaded, so this flag is the saved one.
  if (Status.FrameLabelSaved) FrameLabel = ReadStreamString(&s);
  s.ReadU8(ReadLogOff);
  ValueLog.LoadFromStream(s);
  if (Status.FlashStateSaved) {
    if (Shared.Flash)
      Shared.Flash->LoadState(s);
    else
      ReadFlashRecord(s);
  }
  // The check above and the loaders here read the same bytes.
  assert(s.Position() == checkedEnd);
  // After the load every cached composition is stale; the play mode is cancelled and the screen
  // redrawn at once with overlays.
  if (Compositor) Compositor->InvalidateAll();
  CancelPlayMode(1);
  Redraw(false, true, 0xFFFF);
  return true;
}

// ---- Save files

std::unique_ptr<TARGB8888> TZelScript::CaptureScreen(int32_t width, int32_t height) {
  // No thumbnail for a zero or negative size or without a screen; SaveGameState then writes the
  // save without one.
  if (width < 1 || height < 1 || !Screen) return nullptr;
  // Each side is clamped on its own, e.g. 2000x300 becomes 1024x300.
  width = std::min(width, kMaxThumbnailSide);
  height = std::min(height, kMaxThumbnailSide);
  Redraw(false, true, 0xFFFF);
  TARGB8888* shown = Screen->GetScreenImage();
  if (!shown || shown->Empty()) return nullptr;
  auto thumbnail = std::make_unique<TARGB8888>();
  thumbnail->SetSize(width, height);
  const int32_t w = shown->GetWidth(), h = shown->GetHeight();
  // Averaging is used only when the thumbnail fits in the screen on both sides, e.g. 160x120 from
  // 800x600; 1024x768 from 800x600 is resampled instead.
  if (width <= w && height <= h)
    shown->DownscaleAverage(thumbnail.get(), 0, 0, width, height, 0, 0, w, h);
  else
    shown->ResampleTo(thumbnail.get(), 0, 0, width, height, 0, 0, w, h);
  return thumbnail;
}

bool TZelScript::SaveGameState(std::string_view name, bool compress) {
  const std::string path = SaveFilePath(name);
  if (path.empty()) return false;
  // The system data is written to both the main file and its backup before the save itself, so
  // progress is kept even if the save fails later.
  SaveSystemData("SystemData.dat");
  SaveSystemData("SystemData.dat.bak");
  TMemoryStream payload;
  if (!WriteGameState(payload)) return false;
  TZelSaveData save(CurrentSystemData.CodeKey);
  save.FillSaveHeader(Status.SaveTitles[0], Status.SaveTitles[1], Status.SaveTitles[2],
                      Status.SaveTitles[3],
                      Shared.Backlog ? Shared.Backlog->PlainLogText(0) : std::string());
  save.SetPayload(&payload);
  std::unique_ptr<TARGB8888> thumbnail =
      CaptureScreen(CurrentSystemData.ThumWidth, CurrentSystemData.ThumHeight);
  if (thumbnail) save.SetThumbnail(thumbnail->Bitmap());
  return save.SaveToFile(path, true, compress);
}

bool TZelScript::LoadGameState(std::string_view name) {
  if (!SaveFileExists(name)) return false;
  // Progress made before loading is written to the main system file first, since loading replaces
  // the thread's state.
  SaveSystemData("SystemData.dat");
  TZelSaveData save(CurrentSystemData.CodeKey);
  // Short-circuits: the payload is parsed only when the file loaded and carries one, and
  // ReadGameState itself changes nothing unless every part reads.
  const bool read = save.LoadFromFile(SaveFilePath(name), false, true) && save.Payload() &&
                    ReadGameState(*save.Payload());
  if (!read) {
    ShowMessageDialog("", MessageText("ReadSaveFileError"), MessageText("OK"), nullptr);
    return false;
  }
  return true;
}

// ---- The system data file

bool TZelScript::SaveSystemData(std::string_view name) {
  // Before ReadSystemDataAtSetup has run there is nothing worth writing, and this counts as
  // success so saves are not reported as failed.
  if (!systemDataReady_) return true;
  // A thread with a parent never writes the system data file.
  if (Parent) return false;
  return WriteSystemDataFile(SaveFilePath(name));
}

bool TZelScript::WriteSystemDataFile(const std::string& path) {
  if (path.empty()) return false;
  TMemoryStream image;
  WriteSystemHeader(image);
  TMemoryStream table;
  // The system table is serialised apart so it can be packed and scrambled as one block.
  if (!Calculator->SystemTable()->SaveToStream(&table)) return false;
  Bytes packed;
  // Packed first and scrambled after, which is the reverse of the order LoadSystemData undoes them
  // in.
  BpeEncode(table.Memory(), table.Size(), packed);
  ScrambleBlocks(packed.data(), packed.size(), false,
                 static_cast<uint32_t>(CurrentSystemData.CodeKey));
  // Every section is a 32-bit length followed by its bytes: the table, then the value log, then
  // the read log, the three that LoadSystemData reads back.
  image.WriteU32(static_cast<uint32_t>(packed.size()));
  image.WriteBytes(packed.data(), packed.size());
  // A missing log still writes an empty section, so the reader always finds three sections.
  for (TLabelLog* log : {Shared.ValueLogData, Shared.ReadLog}) {
    TMemoryStream section;
    if (log)
      log->SaveToStream(&section);
    else
      TLabelLog().SaveToStream(&section);
    image.WriteU32(static_cast<uint32_t>(section.Size()));
    image.WriteBytes(section.Memory(), section.Size());
  }
  // WriteCheckedBlock reads the image from its current position, so it is rewound first.
  image.Seek(0);
  TMemoryStream file;
  // The damaged copies are moved aside only once a complete new file is ready to be written.
  if (!WriteCheckedBlock(&image, &file)) return false;
  // Both copies unreadable at set-up: the damaged file is kept beside the new one.
  if (keepDamagedSystemData_) {
    keepDamagedSystemData_ = false;
    for (const char* copy : {"SystemData.dat", "SystemData.dat.bak"}) {
      const std::string from = SaveFilePath(copy);
      std::error_code ec;
      if (std::filesystem::is_regular_file(from, ec))
        std::filesystem::rename(from, from + ".damaged", ec);
    }
  }
  // Written in one step so a crash mid-write leaves no half file in place; leftover temporaries
  // are swept at the next set-up.
  return WriteFileAtomic(path, file.Memory(), file.Size());
}

bool TZelScript::LoadSystemData(std::string_view name) {
  if (Parent) return false;
  const std::string path = SaveFilePath(name);
  Bytes bytes;
  std::error_code ec;
  // A missing file is a plain failure, which lets ReadSystemDataAtSetup fall back to the backup.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec) || !ReadWholeFile(path, bytes))
    return false;
  TMemoryStream file(bytes);
  std::unique_ptr<TMemoryStream> image = ReadCheckedBlock(&file);
  if (!image) return false;
  image->Seek(0);
  uint8_t header[kSystemHeaderSize];
  if (!image->ReadExact(header, sizeof header)) return false;
  const char* magic = reinterpret_cast<const char*>(header);
  // strnlen caps the read at 16 bytes, so an unterminated magic cannot run into the identity
  // bytes.
  if (std::string(magic, strnlen(magic, 16)) != kSystemMagic) return false;
  // Reverses the scramble WriteSystemHeader applied with the same key, so the identity matches
  // only for a file written under this CodeKey.
  ScrambleBlocks(header + 16, 32, true, static_cast<uint32_t>(CurrentSystemData.CodeKey));
  if (std::memcmp(header + 16, kSaveIdentity, 32) != 0) return false;

  // All three sections are decoded into parts of their own; the live ones change only when
  // every section reads.
  Bytes sections[3];
  for (Bytes& section : sections) {
    uint32_t n = 0;
    // A length larger than what is left marks the file as damaged instead of making the read run
    // past the end.
    if (!image->ReadU32(n) || n > image->Remaining() || !image->ReadBytes(section, n))
      return false;
  }
  // Only the table section is scrambled; the two log sections are stored as written.
  ScrambleBlocks(sections[0].data(), sections[0].size(), true,
                 static_cast<uint32_t>(CurrentSystemData.CodeKey));
  Bytes table;
  if (!BpeDecode(sections[0].data(), sections[0].size(), table)) return false;
  {
    // Held to the limit beside what the thread's other variables hold now: system data past
    // it counts as damaged, not as progress that starves every later declaration.
    TVariableBudget budget;
    budget.Strict = true;
    budget.Limit = Calculator->Budget().Limit;
    // The current system table is about to be replaced, so its own charge is taken out of Used;
    // the new table must fit beside everything else the thread holds.
    budget.Used = Calculator->Budget().Used - Calculator->SystemTable()->Charged();
    TValue scratch;
    scratch.ErrorReporting = false;
    scratch.Budget = &budget;
    TMemoryStream t(table);
    if (!scratch.LoadFromStream(&t)) return false;
    // Sections 1 and 2 are the value log and the read log, parsed here only to prove they read.
    for (int i = 1; i < 3; ++i) {
      TLabelLog log;
      TMemoryStream l(sections[i]);
      if (!log.LoadFromStream(&l)) return false;
    }
  }
  // The table is parsed a second time into the live system table, now known to be readable.
  TMemoryStream t(table);
  // Cleared first so no entry of the old table survives next to the loaded ones.
  Calculator->SystemTable()->Clear();
  Calculator->SystemTable()->LoadFromStream(&t);
  TLabelLog* logs[2] = {Shared.ValueLogData, Shared.ReadLog};
  for (int i = 0; i < 2; ++i) {
    if (!logs[i]) continue;
    TMemoryStream l(sections[i + 1]);
    logs[i]->LoadFromStream(&l);
  }
  return true;
}

void TZelScript::ReadSystemDataAtSetup() {
  // Set even for a child thread, so SaveSystemData stops returning early for every thread from
  // here on.
  systemDataReady_ = true;
  // A child thread shares its parent's system data and reads no file.
  if (Parent) return;
  systemDataFolder_ = ResolveDiskName("SaveData\\").string();
  // What a write cut short (the engine killed mid-save) left behind.
  RemoveStaleTemporariesIn(systemDataFolder_);
  // The backup is tried only when the main file fails; success with either leaves
  // keepDamagedSystemData_ false.
  if (LoadSystemData("SystemData.dat") || LoadSystemData("SystemData.dat.bak")) return;
  // Progress is never overwritten by an empty table: a damaged file is moved aside first.
  keepDamagedSystemData_ =
      SaveFileExists("SystemData.dat") || SaveFileExists("SystemData.dat.bak");
}

// ---- "dat" and "sdat"

bool TZelScript::SaveDataCommands(int32_t key, const TStringList& args) {
  // Commands act on the target thread, while the results are set on this thread.
  TZelScript& target = Target();
  switch (key) {
    // Argument 1 names the save in every command of this family; ResultInt[0] is 1 on success and
    // 0 otherwise.
    case K("s"):
      SetResultInt("ResultInt", 0, target.SaveGameState(TextArg(args, 1), true) ? 1 : 0);
      return true;
    case K("l"):
      SetResultInt("ResultInt", 0, target.LoadGameState(TextArg(args, 1)) ? 1 : 0);
      return true;
    case K("d"):
      SetResultInt("ResultInt", 0, target.DeleteSaveFile(TextArg(args, 1)) ? 1 : 0);
      return true;
    case K("g"):
    // "g" and "?g" are the same test: ResultInt[0] tells whether the save file loads.
    case K("?g"): {
      TZelSaveData save(CurrentSystemData.CodeKey);
      SetResultInt("ResultInt", 0,
                   save.LoadFromFile(SaveFilePath(TextArg(args, 1)), false, false) ? 1 : 0);
      return true;
    }
    case K("gd"):
    case K("?gd"): {
      // Cleared first, so a save that fails to load leaves no results behind from an earlier
      // command.
      ClearResults();
      TZelSaveData save(CurrentSystemData.CodeKey);
      if (!save.LoadFromFile(SaveFilePath(TextArg(args, 1)), false, false)) return true;
      const TSaveTime t = DecodeSaveTime(save.SaveTime());
      // Six numbers go to ResultInt[0..5] in this order, and the four titles to ResultStr[0..3].
      const int32_t fields[6] = {t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second};
      for (int i = 0; i < 6; ++i) SetResultInt("ResultInt", i, fields[i]);
      for (int i = 0; i < 4; ++i) SetResultStr("ResultStr", i, save.Title(i));
      return true;
    }
    case K("c"): {
      const std::string path = SaveFilePath(TextArg(args, 1));
      TZelSaveData save(CurrentSystemData.CodeKey);
      bool ok = save.LoadFromFile(path, true, true);
      if (ok) {
        // Arguments 2 to 5 become titles 0 to 3; the file is loaded in full, retitled, and written
        // back over itself.
        for (int i = 0; i < 4; ++i) save.SetTitle(i, TextArg(args, i + 2));
        ok = save.SaveToFile(path, true, true);
      }
      SetResultInt("ResultInt", 0, ok ? 1 : 0);
      return true;
    }
    case K("cp"): {
      const std::string source = TextArg(args, 1), destination = TextArg(args, 2);
      if (source.empty() || destination.empty()) {
        LogError(kCopyNames);
        return true;
      }
      const std::string from = SaveFilePath(source), to = SaveFilePath(destination);
      Bytes bytes;
      std::error_code ec;
      // Fails quietly with 0 when either path does not resolve or the source is not a regular
      // file.
      bool ok = !from.empty() && !to.empty() && std::filesystem::is_regular_file(from, ec);
      // With a missing destination equivalent() reports false through ec, so the copy goes ahead.
      if (ok && std::filesystem::equivalent(from, to, ec)) {
        ok = true;  // a file copied onto itself is already there
      } else if (ok) {
        ok = ReadWholeFile(from, bytes) && WriteFileAtomic(to, bytes.data(), bytes.size());
      }
      SetResultInt("ResultInt", 0, ok ? 1 : 0);
      return true;
    }
    default:
      return false;
  }
}

bool TZelScript::SystemDataCommands(int32_t key, const TStringList& args) {
  TZelScript& target = Target();
  switch (key) {
    case K("i"):
      // Only clears the table in memory; the file changes at the next save.
      target.Calculator->SystemTable()->Clear();
      return true;
    case K("l"):
      // The load's result is ignored: a failure leaves the system table as it was and sets no
      // result.
      target.LoadSystemData(TextArg(args, 1));
      return true;
    case K("s"):
      target.SaveSystemData(TextArg(args, 1));
      return true;
    default:
      return false;
  }
}

}  // namespace zel
