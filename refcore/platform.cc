#include "refcore/platform.h"
#include "refcore/global_block.h"
#include "refcore/platform_testing.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
namespace {

// The test hooks' state: atomic, as every thread's records allocate.
std::atomic<int> g_failNextAllocs{0};
std::atomic<long> g_liveBlocks{0};

// Freed blocks kept for the next allocation of the same size: a record
// takes a new block every time it is cleared, and a large record's block
// would otherwise go back to the system each time. Under AddressSanitizer a
// kept block's bytes are poisoned until it is handed out again, so that a use
// after free is still caught. Every thread's records take their blocks here:
// g_keptLock guards the list.
constexpr int kKeptBlocksCount = 4;
GlobalBlockHeader* g_kept[kKeptBlocksCount] = {};
constexpr int kKeptBlocks = kKeptBlocksCount;

// The lock of the kept blocks, held for a few loads and stores. A mutex's
// own work is several times that, and every record pays it twice at each
// Clear; a thread that finds the lock taken yields until it is free.
class KeptBlocksLock {
 public:
  void lock() {
    while (locked_.exchange(true, std::memory_order_acquire)) {
      while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};
KeptBlocksLock g_keptLock;

// Whether an allocation is to fail on purpose (FailNextGlobalAllocs), taking
// one of the failures asked for.
bool FailsOnPurpose() {
  int left = g_failNextAllocs.load(std::memory_order_relaxed);
  while (left > 0) {
    if (g_failNextAllocs.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

GlobalBlockHeader* HeaderOf(GlobalHandle handle) {
  return reinterpret_cast<GlobalBlockHeader*>(handle);
}

void WriteToStderr(void*, const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "",
               text ? text : "");
  std::fflush(stderr);
}

// The handler and its context, guarded by g_handlerLock, which MessageBox
// also holds while the handler runs: a handler sees one message at a time,
// and once SetMessageHandler has returned the handler it replaced is neither
// running nor called again. Recursive, so that a handler may show a message
// or change the handler itself.
MessageHandler g_handler = WriteToStderr;
void* g_handlerContext = nullptr;
std::recursive_mutex g_handlerLock;

// The loader's words for this thread's last failed LoadLibrary. Per thread,
// as the loader's own dlerror is: two threads loading plug-ins each read
// their own, and no object is at hand to keep it in.
thread_local std::string g_lastLoadError;

}  // namespace

std::uint32_t GlobalCompact(std::uint32_t bytesWanted) { return bytesWanted; }

GlobalHandle GlobalAlloc(unsigned /*flags*/, std::uint32_t bytes) {
  if (FailsOnPurpose()) return 0;
  GlobalBlockHeader* header = nullptr;
  {
    const std::lock_guard<KeptBlocksLock> lock(g_keptLock);
    for (int i = 0; i < kKeptBlocks; ++i) {
      GlobalBlockHeader*& kept = g_kept[i];
      if (kept != nullptr && kept->size == bytes) {
        header = kept;
        ASAN_UNPOISON_MEMORY_REGION(header + 1, bytes);
        kept = nullptr;
        break;
      }
    }
  }
  if (header == nullptr) {
    header = static_cast<GlobalBlockHeader*>(std::malloc(sizeof(GlobalBlockHeader) + bytes));
    if (header == nullptr) return 0;
  }
  header->size = bytes;
  header->locks = 0;
  g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return reinterpret_cast<GlobalHandle>(header);
}

void* GlobalLock(GlobalHandle handle) { return LockGlobalBlock(handle); }

int GlobalUnlock(GlobalHandle handle) { return UnlockGlobalBlock(handle); }

GlobalHandle GlobalFree(GlobalHandle handle) {
  if (handle == 0) return 0;
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  {
    const std::lock_guard<KeptBlocksLock> lock(g_keptLock);
    for (int i = 0; i < kKeptBlocks; ++i) {
      GlobalBlockHeader*& kept = g_kept[i];
      if (kept == nullptr) {
        kept = HeaderOf(handle);
        ASAN_POISON_MEMORY_REGION(kept + 1, kept->size);
        return 0;
      }
    }
  }
  std::free(HeaderOf(handle));
  return 0;
}

int MessageBox(void* /*owner*/, const char* text, const char* caption,
               unsigned /*style*/) {
  const std::lock_guard<std::recursive_mutex> lock(g_handlerLock);
  g_handler(g_handlerContext, text, caption);
  return 1;
}

void SetMessageHandler(MessageHandler handler, void* context,
                       MessageHandler* previous, void** previousContext) {
  const std::lock_guard<std::recursive_mutex> lock(g_handlerLock);
  if (previous != nullptr) {
    *previous = g_handler == WriteToStderr ? nullptr : g_handler;
  }
  if (previousContext != nullptr) *previousContext = g_handlerContext;
  g_handler = handler != nullptr ? handler : WriteToStderr;
  g_handlerContext = handler != nullptr ? context : nullptr;
}

LibraryHandle LoadLibrary(const char* fileName) {
  g_lastLoadError.clear();
  if (fileName == nullptr || *fileName == '\0') {
    g_lastLoadError = "no file name";
    return 2;
  }
  void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    g_lastLoadError = why ? why : "cannot load";
    struct stat info;
    return stat(fileName, &info) != 0 ? 2 : 11;
  }
  return reinterpret_cast<LibraryHandle>(library);
}

void* GetProcAddress(LibraryHandle library, const char* name) {
  if (library < 32 || name == nullptr) return nullptr;
  return dlsym(reinterpret_cast<void*>(library), name);
}

void FreeLibrary(LibraryHandle library) {
  if (library >= 32) dlclose(reinterpret_cast<void*>(library));
}

const char* LastLoadError() { return g_lastLoadError.c_str(); }

namespace {

// What FindLibraryNote looks for, and what it found.
struct NoteSearch {
  const link_map* library;
  const char* owner;
  std::uint32_t type;
  const void* found = nullptr;
  std::uint32_t size = 0;
};

std::size_t RoundUp(std::size_t n, std::size_t alignment) {
  return (n + alignment - 1) / alignment * alignment;
}

// Walks the notes of one note segment, each a header of three 32-bit words,
// the owner and the descriptor, both padded to the segment's alignment.
// Stops at anything that would pass the segment's end.
void SearchNotes(const unsigned char* notes, std::size_t length, std::size_t alignment,
                 NoteSearch& search) {
  const std::size_t ownerLength = std::strlen(search.owner) + 1;
  std::size_t at = 0;
  while (length - at >= sizeof(ElfW(Nhdr))) {
    ElfW(Nhdr) header;
    std::memcpy(&header, notes + at, sizeof header);
    const std::size_t ownerAt = at + sizeof header;
    const std::size_t descriptorAt = ownerAt + RoundUp(header.n_namesz, alignment);
    const std::size_t next = descriptorAt + RoundUp(header.n_descsz, alignment);
    if (descriptorAt > length || next > length || next <= at) return;
    if (header.n_type == search.type && header.n_namesz == ownerLength &&
        std::memcmp(notes + ownerAt, search.owner, ownerLength) == 0) {
      search.found = notes + descriptorAt;
      search.size = header.n_descsz;
      return;
    }
    at = next;
  }
}

int SearchLoadedObject(dl_phdr_info* info, std::size_t, void* data) {
  auto& search = *static_cast<NoteSearch*>(data);
  // The loader's list names each object by the same address and path.
  if (info->dlpi_addr != search.library->l_addr || info->dlpi_name == nullptr ||
      std::strcmp(info->dlpi_name, search.library->l_name) != 0) {
    return 0;
  }
  for (ElfW(Half) i = 0; i < info->dlpi_phnum && search.found == nullptr; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    SearchNotes(reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr),
                segment.p_memsz, segment.p_align == 8 ? 8 : 4, search);
  }
  return 1;
}

}  // namespace

const void* FindLibraryNote(LibraryHandle library, const char* owner, std::uint32_t type,
                            std::uint32_t* size) {
  if (size != nullptr) *size = 0;
  link_map* map = nullptr;
  if (library < 32 || owner == nullptr ||
      dlinfo(reinterpret_cast<void*>(library), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    return nullptr;
  }
  NoteSearch search{map, owner, type};
  dl_iterate_phdr(SearchLoadedObject, &search);
  if (size != nullptr) *size = search.size;
  return search.found;
}

void FailNextGlobalAllocs(int count) {
  g_failNextAllocs.store(count, std::memory_order_relaxed);
}

long LiveGlobalBlocks() { return g_liveBlocks.load(std::memory_order_relaxed); }

}  // namespace platform
