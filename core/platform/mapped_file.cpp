#include "mapped_file.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define TARNWICK_MAPS_FILES 1
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#endif

namespace tarnwick {

#if defined(TARNWICK_MAPS_FILES)
namespace {

// Where each mapped file lies, watched by a handler of the signal the
// system sends at a read past a file's end: the guard against shrinking
// files. Slots are taken in order and kept, as their mappings are; a slot
// not yet taken covers no address.
struct Guarded {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> shrank{false};
};

std::array<Guarded, kMaxMappedFiles> guarded;
std::mutex slots;       // taking slots; the handler only reads them
std::size_t taken = 0;  // slots taken, under slots
struct sigaction previous;
std::uintptr_t pageSize = 0;

// A page the file no longer holds becomes a page of zeros, and the read is
// made again; a fault anywhere else goes where it went before the guard.
void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Guarded& mapping : guarded) {
        if (at >= mapping.begin.load() && at < mapping.end.load()) {
            void* const page = reinterpret_cast<void*>(at & ~(pageSize - 1));
            if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
                mapping.shrank.store(true);
                return;
            }
        }
    }
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    } else {
        ::sigaction(SIGBUS, &previous, nullptr);
        // A fault comes again and ends the program, as without the guard;
        // a signal sent is sent again.
        if (info->si_code <= 0) {
            ::raise(signal);
        }
    }
}

bool GuardInstalled() {
    static const bool installed = [] {
        pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return pageSize > 0 && ::sigaction(SIGBUS, &action, &previous) == 0;
    }();
    return installed;
}

std::size_t WholePages(std::size_t size) { return (size + pageSize - 1) & ~(pageSize - 1); }

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Map(int descriptor, std::size_t length, std::size_t size) {
    if (length == 0 || length > size || !GuardInstalled()) {
        return nullptr;
    }
    const std::lock_guard lock(slots);
    if (taken == guarded.size()) {
        return nullptr;
    }
    // Zeros first, then the file's pages over their front: what lies past
    // the file's end reads as zeros, in its last page and after it.
    void* const whole = ::mmap(nullptr, WholePages(size), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (whole == MAP_FAILED) {
        return nullptr;
    }
    if (::mmap(whole, length, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, descriptor, 0) == MAP_FAILED) {
        ::munmap(whole, WholePages(size));
        return nullptr;
    }
    const std::size_t slot = taken++;
    const auto begin = reinterpret_cast<std::uintptr_t>(whole);
    guarded[slot].begin.store(begin);
    guarded[slot].end.store(begin + WholePages(length));
    return std::unique_ptr<MappedFile>(new MappedFile(static_cast<std::byte*>(whole), size, slot));
}

// The mapping stays: see the class.
MappedFile::~MappedFile() = default;

bool MappedFile::Shrank() const { return guarded[slot_].shrank.load(); }

#else

// Files are read here, never mapped.
std::unique_ptr<MappedFile> MappedFile::Map(int, std::size_t, std::size_t) { return nullptr; }
MappedFile::~MappedFile() = default;
bool MappedFile::Shrank() const {
    static_cast<void>(slot_);
    return false;
}

#endif

}  // namespace tarnwick
