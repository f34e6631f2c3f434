// The platform layer: the few services of the host operating system that
// refcore and the format plug-ins use, under the names they have always used.
//
// This is a shared library of its own (librefplatform.so) that the host and
// every plug-in link dynamically, so a process has exactly one allocator for
// global blocks, one message box and one message handler whatever plug-ins it
// loads. Every call may come from any thread; a block is used by one thread
// at a time (its record's).
#ifndef REFCORE_PLATFORM_H_
#define REFCORE_PLATFORM_H_

#include <cstdint>

#define REFPLATFORM_API __attribute__((visibility("default")))

namespace platform {

// ---- Global memory -------------------------------------------------------

// A handle to a global memory block; 0 is no block.
using GlobalHandle = std::uintptr_t;

// Flag for GlobalAlloc: a block that never moves, contents not cleared.
inline constexpr unsigned GMEM_FIXED = 0;

// Makes room for a block of `bytesWanted` bytes if memory allows. Blocks here
// never move, so there is nothing to compact; returns `bytesWanted`.
REFPLATFORM_API std::uint32_t GlobalCompact(std::uint32_t bytesWanted);

// Allocates a block of `bytes` bytes whose contents are not cleared. Returns
// its handle, or 0 when there is no memory. The block stays at one address
// until GlobalFree.
REFPLATFORM_API GlobalHandle GlobalAlloc(unsigned flags, std::uint32_t bytes);

// Returns the address of the block's first byte (the same on every call) and
// counts one lock; null for handle 0.
REFPLATFORM_API void* GlobalLock(GlobalHandle handle);

// Undoes one GlobalLock. Returns the lock count that remains.
REFPLATFORM_API int GlobalUnlock(GlobalHandle handle);

// Releases the block; handle 0 is ignored. Returns 0.
REFPLATFORM_API GlobalHandle GlobalFree(GlobalHandle handle);

// ---- Message box ---------------------------------------------------------

inline constexpr unsigned MB_OK = 0;

// Receives every message shown through MessageBox, from the host and from
// every plug-in of the process, in the thread that shows it.
using MessageHandler = void (*)(void* context, const char* text,
                                const char* caption);

// Shows `text` under `caption` and returns when the user has seen it. The
// default handler writes one line "CAPTION: TEXT" to stderr. `owner` and
// `style` are accepted for the callers' sake and not used. Returns 1 (OK).
// Threads that show messages at once take turns: the handler is called for
// one message at a time, so it needs no lock of its own, but it must not
// wait for another thread that may be showing a message.
REFPLATFORM_API int MessageBox(void* owner, const char* text,
                               const char* caption, unsigned style);

// Installs `handler` (null restores the default) and returns the previous
// handler and context through the out-parameters when they are not null.
// Waits for a message being shown in another thread: once it returns, the
// previous handler is not running and is not called again.
REFPLATFORM_API void SetMessageHandler(MessageHandler handler, void* context,
                                       MessageHandler* previous = nullptr,
                                       void** previousContext = nullptr);

// ---- Dynamic libraries ---------------------------------------------------

using LibraryHandle = std::uintptr_t;

// Loads the shared library at `fileName` (dlopen, RTLD_NOW | RTLD_LOCAL).
// Returns its handle, which is 32 or more, or on failure an error code below
// 32: 2 when the file does not exist, 11 when it is no loadable library.
REFPLATFORM_API LibraryHandle LoadLibrary(const char* fileName);

// Returns the entry point that the library exports under exactly `name`, or
// null. Valid until FreeLibrary.
REFPLATFORM_API void* GetProcAddress(LibraryHandle library, const char* name);

// Releases a load made by LoadLibrary; handles below 32 are ignored.
REFPLATFORM_API void FreeLibrary(LibraryHandle library);

// The loader's own words for the calling thread's last failed LoadLibrary,
// or "" (valid until the thread's next LoadLibrary).
REFPLATFORM_API const char* LastLoadError();

// The descriptor of the first ELF note in `library`'s loaded segments whose
// owner is `owner` and whose type is `type`, with its size in `*size`; null
// when the library has none or is no loaded library. Valid until
// FreeLibrary.
REFPLATFORM_API const void* FindLibraryNote(LibraryHandle library, const char* owner,
                                            std::uint32_t type, std::uint32_t* size);

}  // namespace platform

#endif  // REFCORE_PLATFORM_H_
