#pragma once

// The constants of the codecs, hash files and packs that are ours to choose, chosen once for
// the whole system. Engine, installer, tools and tests all read and
// write packs, hash files and checked blocks with these values.
//
// NEVER CHANGE ANY VALUE IN THIS FILE: every pack, hash file and save game written with the old
// values would stop reading (the check block of a pack would no longer decipher to the marker,
// names would descramble to garbage and every lookup would fail).

#include <cstdint>

namespace zel {

// Name scrambler (`ScrambleString`): the 8-bit mixing constant M.
inline constexpr uint8_t kNameScrambleMix = 0xA7;

// Block scrambler (`ScrambleBlocks`): seed mix S, start word D, addend A.
inline constexpr uint32_t kBlockScrambleSeedMix = 0x5A3C96E1u;
inline constexpr uint32_t kBlockScrambleStart = 0x2F6B1D84u;
inline constexpr uint32_t kBlockScrambleAddend = 0x9E3779B9u;

// Hash file key: the block-scrambler key of every hash file's packed block.
inline constexpr uint32_t kHashFileKey = 0x3B71C0DEu;

// Fixed 8-bit name key of pack versions 1 and 2.
inline constexpr uint8_t kPackNameKey = 0x5D;

// The 32-character pack marker of the check block of pack versions 2 and 3.
inline constexpr char kPackMarker[] = "ZELVARINE-FILEPACK-MARKER-0001-X";
static_assert(sizeof(kPackMarker) == 33, "the pack marker is exactly 32 characters");

// The fixed 8-bit key with which scripts' "\code" command scrambles and unscrambles texts.
inline constexpr int32_t kScriptCodeKey = 0x6B;
// The 32-character identity constant of the save header's check block and of the system data
// file, scrambled with the game's code key.
inline constexpr char kSaveIdentity[] = "ZELVARINE-SAVEDATA-IDENTITY-0001";
static_assert(sizeof(kSaveIdentity) == 33, "the save identity is exactly 32 characters");

// Module settings of the pack unit, fixed at build time: the pack version written
// (1, 2, anything else = 3) and the hash file version written (12 = "HashVer1.2", anything
// else = "HashVer1.3"). The system ships -1 for both.
inline constexpr int kPackVersionSetting = -1;
inline constexpr int kHashFileVersionSetting = -1;

}  // namespace zel
