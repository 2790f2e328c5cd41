/*
 * Starts the engine as the ChineseNoFont edition.
 */
#include "engine/shell/Program.h"

int main(int argc, char** argv) { return zel::RunEngine(argc, argv, zel::TEdition::ChineseNoFont); }
