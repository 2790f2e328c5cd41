// Writes the seed corpus of fuzz_save into <dir>/save, each seed as the target takes it (files
// without their 12-byte wrapper): the state of a thread set up as the target sets one up; save
// files of that state, of the same state with parts far past the limits a script meets (search
// folders, key bindings, replacement rules, call stack, a string array of 4M entries, an object
// array of a million, many variables) and with a thumbnail declaring 8192 x 8192; the system
// data file and one whose table holds a string array of 4M entries.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Codecs.h"
#include "base/Edition.h"
#include "base/Stream.h"
#include "engine/audio/SoundLib.h"
#include "engine/movie/ZelDirectShow.h"
#include "engine/movie/ZelFlashLib.h"
#include "engine/scene/ZelCameraLib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/script/ScriptServices.h"
#include "engine/script/ScriptThread.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelPath.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelSaveData.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/EngineFolder.h"

using namespace zel;
namespace fs = std::filesystem;

namespace {

Bytes Splice(const Bytes& b, size_t from, size_t to, const Bytes& part) {
  Bytes out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(from));
  out.insert(out.end(), part.begin(), part.end());
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(to), b.end());
  return out;
}

Bytes Unwrap(const Bytes& file) {
  TMemoryStream s(file);
  auto body = ReadCheckedBlock(&s);
  return body ? Bytes(body->Data()) : Bytes();
}

// One stored variable of n elements (every string and name empty).
Bytes VariableRecord(const std::string& name, const char* tag, uint8_t kind, uint8_t noCreate,
                     int32_t n) {
  TMemoryStream w;
  w.WriteU16(0);
  w.WriteU16(7);
  w.WriteI32(0);
  w.WriteU8(kind);
  w.WriteU8(noCreate);
  w.WriteI32(0);
  WriteStreamString(&w, name);
  WriteStreamString(&w, tag);
  for (int32_t d : {n, 1, 1, 1}) w.WriteI32(d);
  w.WriteI32(n);
  for (int32_t i = 0; i < n; ++i) {
    if (kind == vkInteger)
      w.WriteI32(0);
    else
      WriteStreamString(&w, "");
  }
  return w.TakeData();
}

// Where the parts of a payload begin (0 where it does not read).
struct TParts {
  size_t reader = 0, paths = 0, backlog = 0, keys = 0, camera = 0, global = 0, local = 0;
};

TParts Parts(const Bytes& payload) {
  TMemoryStream s(payload);
  TParts p;
  TScriptThread stack;
  if (!stack.LoadFromStream(&s)) return {};
  p.reader = s.Position();
  TZelReader reader;
  if (!reader.LoadFromStream(&s, false)) return {};
  p.paths = s.Position();
  TZelPath paths;
  if (!paths.LoadFromStream(&s)) return {};
  p.backlog = s.Position();
  TZelLogData().LoadFromStream(&s);
  for (int32_t i = 0; i < kStaticChannelCount; ++i) StaticChannelRecord().Read(s);
  for (int32_t i = 0; i < kStreamSlotCount; ++i) StreamSlotRecord().Read(s);
  if (!TImageLib::SkipState(s) || !TImageLib::SkipState(s) || !TZelGraphic::SkipState(s)) return {};
  p.keys = s.Position();
  if (!TZelSystemKey().LoadFromStream(&s)) return {};
  p.camera = s.Position();
  if (!TCamera().LoadState(&s) || !MovieStateRecord().Read(s)) return {};
  for (int i = 0; i < 3; ++i) ReadStreamString(&s);
  int32_t max = 0;
  s.ReadI32(max);
  p.global = s.Position();
  TValue table;
  if (!table.LoadFromStream(&s)) return {};
  p.local = s.Position();
  return p;
}

// The payload with the records added at the end of its global table.
Bytes WithGlobals(const Bytes& payload, const TParts& p, const std::vector<Bytes>& records) {
  Bytes table(payload.begin() + static_cast<std::ptrdiff_t>(p.global),
              payload.begin() + static_cast<std::ptrdiff_t>(p.local));
  int32_t count = 0;
  std::memcpy(&count, table.data(), 4);
  count += static_cast<int32_t>(records.size());
  std::memcpy(table.data(), &count, 4);
  for (const Bytes& r : records) table.insert(table.end(), r.begin(), r.end());
  return Splice(payload, p.global, p.local, table);
}

std::vector<Bytes> HostilePayloads(const Bytes& saved) {
  const TParts p = Parts(saved);
  if (p.local == 0) {
    std::fprintf(stderr, "fuzz_save_seeds: the thread's own state does not read\n");
    return {};
  }
  std::vector<Bytes> out;
  {
    TMemoryStream w;
    w.WriteU32(2000000);
    for (int i = 0; i < 2000000; ++i) WriteStreamString(&w, "");
    w.WriteU8(0);
    out.push_back(Splice(saved, p.paths, p.backlog, w.TakeData()));
  }
  {
    TMemoryStream w;
    w.WriteU8(0);
    w.WriteU32(400000);
    for (int32_t i = 0; i < 400000; ++i) {
      w.WriteI32(i);
      for (int k = 0; k < 4; ++k) WriteStreamString(&w, "");
    }
    out.push_back(Splice(saved, p.keys, p.camera, w.TakeData()));
  }
  {
    const size_t at = p.reader + 521;
    uint16_t current = 0;
    std::memcpy(&current, saved.data() + at, 2);
    TMemoryStream w;
    w.WriteU32(TZelReader::kMaxRules + 1);
    for (uint32_t i = 0; i <= TZelReader::kMaxRules; ++i) {
      WriteStreamString(&w, "a" + std::to_string(i));
      WriteStreamString(&w, "");
      w.WriteI32(0);
    }
    out.push_back(Splice(saved, at + 2 + current, p.paths, w.TakeData()));
  }
  {
    TScriptThread t;
    for (int32_t r = 0; r <= kScriptStackLimit; ++r)
      t.PushRoutine()->PushBlock()->BlockKind = bkReturnPoint;
    TMemoryStream w;
    t.SaveToStream(&w);
    out.push_back(Splice(saved, 0, p.reader, w.TakeData()));
  }
  out.push_back(WithGlobals(saved, p, {VariableRecord("Big", "str", vkString, 1, 1 << 22)}));
  out.push_back(WithGlobals(saved, p, {VariableRecord("Many", "none", vkObject, 0, 1000000)}));
  std::vector<Bytes> many;
  for (int32_t i = 0; i < 270000; ++i)
    many.push_back(VariableRecord("v" + std::to_string(i), "int", vkInteger, 1, 1));
  out.push_back(WithGlobals(saved, p, many));
  return out;
}

// An RLE picture of 8 bits per index declaring width x height, two red pixels of data.
Bytes RleBmp(int32_t width, int32_t height) {
  const Bytes codes = {2, 1, 0, 1};
  TMemoryStream s;
  const uint32_t offBits = 14 + 40 + 256 * 4;
  s.WriteU8('B');
  s.WriteU8('M');
  s.WriteU32(offBits + static_cast<uint32_t>(codes.size()));
  s.WriteU32(0);
  s.WriteU32(offBits);
  s.WriteU32(40);
  s.WriteI32(width);
  s.WriteI32(height);
  s.WriteU16(1);
  s.WriteU16(8);
  s.WriteU32(1);
  s.WriteU32(static_cast<uint32_t>(codes.size()));
  s.WriteI32(0);
  s.WriteI32(0);
  s.WriteU32(256);
  s.WriteU32(0);
  for (uint32_t i = 0; i < 256; ++i) s.WriteU32(i == 1 ? 0x00FF0000u : 0u);
  s.WriteBytes(codes.data(), codes.size());
  return s.TakeData();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = fs::path(argc > 1 ? argv[1] : "corpus") / "save";
  fs::create_directories(dir);
  SetEdition(TEdition::Japanese);
  char folder[] = "/tmp/zelsaveseeds.XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  SetEngineFolder(folder);
  ::setenv("ZELVARINE_REGISTRY_DIR", folder, 1);
  CurrentSystemData.ScreenWidth = 64;
  CurrentSystemData.ScreenHeight = 48;
  CurrentSystemData.CodeKey = kDefaultCodeKey;

  int n = 0;
  auto put = [&](const std::string& name, const Bytes& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++n;
  };
  {
    TZelFlashLib flash;
    TZelDirectShowPlayer movie{TMovieOwner{}};
    TZelScript::TSetupParts parts;
    parts.Flash = &flash;
    parts.MoviePlayer = &movie;
    TZelScript thread("GameThread");
    if (!thread.SetupScript(parts, nullptr)) return 1;
    thread.ReadSystemDataAtSetup();
    TMemoryStream state;
    if (!thread.WriteGameState(state)) return 1;
    const Bytes saved = state.TakeData();
    put("state.bin", saved);
    // The hostile states as save files: compressed, they are small.
    int k = 0;
    for (const Bytes& hostile : HostilePayloads(saved)) {
      TZelSaveData save(CurrentSystemData.CodeKey);
      save.FillSaveHeader("hostile", "", "", "", "");
      TMemoryStream payload(hostile);
      save.SetPayload(&payload);
      const fs::path path = fs::path(folder) / "SaveData" / "hostile.svd";
      Bytes file;
      if (!save.SaveToFile(path.string(), true, true) || !ReadWholeFile(path, file)) return 1;
      put("save-hostile" + std::to_string(k++) + ".bin", Unwrap(file));
    }

    // A save file of the state, and the same with a thumbnail declaring 8192 x 8192.
    if (!thread.SaveGameState("seed.svd", true)) return 1;
    Bytes file;
    ReadWholeFile(fs::path(folder) / "SaveData" / "seed.svd", file);
    const Bytes body = Unwrap(file);
    if (body.size() < 1028) return 1;
    put("save.bin", body);
    uint32_t thumb = 0;
    std::memcpy(&thumb, body.data() + 1024, 4);
    {
      const Bytes bmp = RleBmp(8192, 8192);
      TMemoryStream w;
      w.WriteU32(static_cast<uint32_t>(bmp.size()));
      w.WriteBytes(bmp.data(), bmp.size());
      put("save-thumbnail.bin", Splice(body, 1024, 1028 + thumb, w.TakeData()));
    }

    // The system data file, and the same whose table holds a string array of 4M entries.
    if (!thread.SaveSystemData("SystemData.dat")) return 1;
    ReadWholeFile(fs::path(folder) / "SaveData" / "SystemData.dat", file);
    const Bytes system = Unwrap(file);
    put("system.bin", system);
    uint32_t n1 = 0;
    std::memcpy(&n1, system.data() + 304, 4);
    TMemoryStream table;
    table.WriteI32(1);
    const Bytes big = VariableRecord("Big", "str", vkString, 1, 1 << 22);
    table.WriteBytes(big.data(), big.size());
    Bytes packed;
    BpeEncode(table.Memory(), table.Size(), packed);
    ScrambleBlocks(packed.data(), packed.size(), false, static_cast<uint32_t>(CurrentSystemData.CodeKey));
    TMemoryStream section;
    section.WriteU32(static_cast<uint32_t>(packed.size()));
    section.WriteBytes(packed.data(), packed.size());
    put("system-hostile.bin", Splice(system, 304, 308 + n1, section.TakeData()));
  }
  FlushFileCache();
  fs::remove_all(folder);
  std::printf("%d seeds in %s\n", n, dir.c_str());
  return 0;
}
