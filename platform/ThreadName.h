#pragma once

#include <pthread.h>

namespace zel {

// Names the calling thread as tools that list a process's threads show it (at most 15
// characters), so the engine's own threads can be told from its libraries'.
inline void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace zel
