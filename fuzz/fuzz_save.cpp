// Fuzzes the save readers: the input, wrapped as a checked block so that the reader gets past
// its checksum, is read as a save file (header, thumbnail, payload) and as the system data file;
// the input itself and the payload of a save that reads are read into a thread set up as the
// engine sets up GameThread. A payload that reads must write back and read again. Seeds: the
// content of a save file and of "SystemData.dat" (the files without their 12-byte wrapper).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Codecs.h"
#include "base/Edition.h"
#include "engine/movie/ZelDirectShow.h"
#include "engine/movie/ZelFlashLib.h"
#include "engine/script/ZelSaveData.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/EngineFolder.h"

using namespace zel;

namespace {
std::string gFolder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetEdition(TEdition::Japanese);
  static char folder[] = "/tmp/zelfuzzsave.XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  gFolder = folder;
  SetEngineFolder(folder);
  ::setenv("ZELVARINE_REGISTRY_DIR", folder, 1);
  CurrentSystemData.ScreenWidth = 64;
  CurrentSystemData.ScreenHeight = 48;
  CurrentSystemData.CodeKey = kDefaultCodeKey;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ClearErrorLog();
  ErrorFlag = 0;
  TMemoryStream raw(data, size), wrapped;
  WriteCheckedBlock(&raw, &wrapped);
  wrapped.Seek(0);
  // A save body that reads hands its payload on as well.
  Bytes fromSave;
  {
    TZelSaveData save(kDefaultCodeKey);
    if (save.ReadSaveStream(wrapped, true, true) && save.Payload())
      fromSave = Bytes(save.Payload()->Data());
    DecodeSaveTime(save.SaveTime());
  }
  {
    // Both players, as the controller hands them to the thread: a saved film record reaches them.
    static TZelFlashLib flash;
    static TZelDirectShowPlayer movie{TMovieOwner{}};
    TZelScript::TSetupParts parts;
    parts.Flash = &flash;
    parts.MoviePlayer = &movie;
    TZelScript thread("GameThread");
    if (!thread.SetupScript(parts, nullptr)) return 0;
    // As the system data file, then as a payload.
    if (WriteFileAtomic(gFolder + "/SaveData/fuzz.dat", wrapped.Memory(), wrapped.Size()))
      thread.LoadSystemData("fuzz.dat");
    for (const Bytes& bytes : {Bytes(data, data + size), fromSave}) {
      if (bytes.empty()) continue;
      TMemoryStream payload(bytes);
      if (thread.ReadGameState(payload)) {
        TMemoryStream again;
        if (!thread.WriteGameState(again)) __builtin_trap();
        again.Seek(0);
        if (!thread.ReadGameState(again)) __builtin_trap();
      }
    }
  }
  FlushFileCache();
  return 0;
}
