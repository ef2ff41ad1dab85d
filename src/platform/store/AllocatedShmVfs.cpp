/*
 * Wraps SQLite's default VFS, passing calls through and stepping in when a WAL index is mapped.
 * allocatedShmVfsName registers the wrapper on its first call and returns the name that
 * connections open with. SQLite then calls shimOpen, which opens the base VFS's file behind the
 * wrapper's own and picks a method table; later file calls arrive through that table and go on to
 * the base's file. For a main database, shimShmMap allocates disk blocks through the descriptor
 * from indexDescriptor, and shimClose gives it back.
 */
#include "platform/store/AllocatedShmVfs.h"

#include "platform/store/HeldDescriptors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace corvanel {
namespace {

constexpr const char* kName = "corvanel-allocated-shm";

sqlite3_vfs* g_base = nullptr;  // the system's default VFS, which does the work

// Our file: the base VFS's file follows it in the same allocation.
struct ShimFile {
    // Must stay first: SQLite holds only a pointer to this member, and the shims cast it back to
    // ShimFile.
    sqlite3_file base;
    sqlite3_file* real;
    char* shmPath;  // the "-shm" file of a main database, else null
    bool holdsIndex;  // holds the index's descriptor (HeldDescriptors.h)
    int indexFd;
};

// The base's methods cast their argument to their own file type, so they need this pointer, not
// the wrapper's.
sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

// The base file closes first, so the hold on the index outlasts the base's use of it. The path is
// freed last because releaseDescriptor needs it. The cleanup runs even when the base's close
// fails.
int shimClose(sqlite3_file* f) {
    auto* shim = reinterpret_cast<ShimFile*>(f);
    const int rc = shim->real->pMethods ? shim->real->pMethods->xClose(shim->real) : SQLITE_OK;
    if (shim->holdsIndex)
        releaseDescriptor(QByteArray(shim->shmPath));
    shim->holdsIndex = false;
    shim->indexFd = -1;
    sqlite3_free(shim->shmPath);
    shim->shmPath = nullptr;
    return rc;
}
int shimRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), p, n, o); }
int shimWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    return real(f)->pMethods->xWrite(real(f), p, n, o);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); }
int shimSync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int shimFileSize(sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); }
int shimLock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int shimUnlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int shimCheckReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int shimFileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int shimSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
int shimFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** pp) {
    return real(f)->pMethods->xFetch(real(f), o, n, pp);
}
int shimUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); }

// Holds the index's descriptor from the connection's first mapping until it
// closes (HeldDescriptors.h): the allocation below must never close one.
int indexDescriptor(ShimFile* shim) {
    // A failed hold leaves indexFd negative, so the next mapping tries again; after a success the
    // same descriptor is reused.
    if (shim->indexFd < 0 && shim->shmPath) {
        shim->indexFd = holdDescriptor(QByteArray(shim->shmPath));
        shim->holdsIndex = shim->indexFd >= 0;
    }
    return shim->indexFd;
}

int shimShmMap(sqlite3_file* f, int region, int regionSize, int extend, void volatile** pp) {
    auto* shim = reinterpret_cast<ShimFile*>(f);
    sqlite3_file* r = shim->real;
    if (!extend || !shim->shmPath) {
        const int rc = r->pMethods->xShmMap(r, region, regionSize, extend, pp);
        indexDescriptor(shim);
        return rc;
    }
    // Asked without extending first: this opens the "-shm" file and maps
    // the region when the file is already long enough.
    int rc = r->pMethods->xShmMap(r, region, regionSize, 0, pp);
    const int fd = indexDescriptor(shim);
    // SQLITE_OK with a null *pp means the region does not exist yet; only then is there something
    // to allocate.
    if (rc != SQLITE_OK || *pp)
        return rc;
    if (fd < 0)
        return r->pMethods->xShmMap(r, region, regionSize, extend, pp);
    // SQLite maps whole memory pages, which may hold several regions.
    const off_t page = std::max<off_t>(::sysconf(_SC_PAGESIZE), 1);
    // Runs from byte 0 to the end of this region, rounded up to a whole page. Region 1 of 32768
    // bytes with 4096-byte pages gives 65536; region 0 with 65536-byte pages gives (32768 + 65535)
    // / 65536 = 1 page, also 65536. The cast comes first so that the product is an off_t, not an
    // int.
    const off_t length = (off_t(region + 1) * regionSize + page - 1) / page * page;
    // Returns the error number instead of setting errno. Bytes already in the file keep their
    // values, so starting at 0 leaves earlier regions intact.
    int error = ::posix_fallocate(fd, 0, length);
    if (error == ENOSPC || error == EDQUOT)
        return SQLITE_FULL;
    // EINVAL/EOPNOTSUPP: a file system without allocation; SQLite's own way.
    return r->pMethods->xShmMap(r, region, regionSize, extend, pp);
}

// SQLite reads iVersion to learn which methods it may call, so the table must not claim more than
// the base file has: a version 2 file gets no xFetch, a version 1 file no shared memory methods
// either.
const sqlite3_io_methods* methodsFor(int version) {
    static const sqlite3_io_methods v3 = {
        3,           shimClose,       shimRead,        shimWrite,         shimTruncate,
        shimSync,    shimFileSize,    shimLock,        shimUnlock,        shimCheckReservedLock,
        shimFileControl, shimSectorSize, shimDeviceCharacteristics, shimShmMap, shimShmLock,
        shimShmBarrier,  shimShmUnmap,   shimFetch,       shimUnfetch,
    };
    static const sqlite3_io_methods v2 = [] {
        sqlite3_io_methods m = v3;
        m.iVersion = 2;
        m.xFetch = nullptr;
        m.xUnfetch = nullptr;
        return m;
    }();
    static const sqlite3_io_methods v1 = [] {
        sqlite3_io_methods m = v2;
        m.iVersion = 1;
        m.xShmMap = nullptr;
        m.xShmLock = nullptr;
        m.xShmBarrier = nullptr;
        m.xShmUnmap = nullptr;
        return m;
    }();
    return version >= 3 ? &v3 : version == 2 ? &v2 : &v1;
}

int shimOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(f);
    // SQLite calls xClose after a failed open if pMethods is set, so it stays null until the base
    // has opened its file.
    shim->base.pMethods = nullptr;
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    shim->shmPath = nullptr;
    shim->holdsIndex = false;
    shim->indexFd = -1;
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    const int rc = base->xOpen(base, name, shim->real, flags, outFlags);
    if (rc != SQLITE_OK || !shim->real->pMethods)
        return rc;
    if ((flags & SQLITE_OPEN_MAIN_DB) && name)
        shim->shmPath = sqlite3_mprintf("%s-shm", name);
    shim->base.pMethods = methodsFor(shim->real->pMethods->iVersion);
    return SQLITE_OK;
}

// Hands the base its own sqlite3_vfs in place of the wrapper's. Needs a parameter named vfs in
// scope.
#define FORWARD(name, ...) static_cast<sqlite3_vfs*>(vfs->pAppData)->name(static_cast<sqlite3_vfs*>(vfs->pAppData), __VA_ARGS__)

int shimDelete(sqlite3_vfs* vfs, const char* name, int syncDir) { return FORWARD(xDelete, name, syncDir); }
int shimAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) { return FORWARD(xAccess, name, flags, out); }
int shimFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
    return FORWARD(xFullPathname, name, n, out);
}
void* shimDlOpen(sqlite3_vfs* vfs, const char* name) { return FORWARD(xDlOpen, name); }
void shimDlError(sqlite3_vfs* vfs, int n, char* out) { FORWARD(xDlError, n, out); }
void (*shimDlSym(sqlite3_vfs* vfs, void* h, const char* sym))(void) { return FORWARD(xDlSym, h, sym); }
void shimDlClose(sqlite3_vfs* vfs, void* h) { FORWARD(xDlClose, h); }
int shimRandomness(sqlite3_vfs* vfs, int n, char* out) { return FORWARD(xRandomness, n, out); }
int shimSleep(sqlite3_vfs* vfs, int us) { return FORWARD(xSleep, us); }
int shimCurrentTime(sqlite3_vfs* vfs, double* out) { return FORWARD(xCurrentTime, out); }
int shimGetLastError(sqlite3_vfs* vfs, int n, char* out) { return FORWARD(xGetLastError, n, out); }
int shimCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) { return FORWARD(xCurrentTimeInt64, out); }

#undef FORWARD

}  // namespace

// Null when there is no default VFS or it is older than version 2, the first with
// xCurrentTimeInt64. Database::open passes the result to sqlite3_open_v2, where null selects the
// default VFS.
const char* allocatedShmVfsName() {
    static std::once_flag once;
    // Static because SQLite keeps a pointer to the registered struct.
    static sqlite3_vfs vfs;
    std::call_once(once, [] {
        g_base = sqlite3_vfs_find(nullptr);
        if (!g_base || g_base->iVersion < 2)
            return;
        std::memset(&vfs, 0, sizeof vfs);
        vfs.iVersion = 2;
        // SQLite allocates this many bytes per file, which makes room for the base's file behind
        // ShimFile.
        vfs.szOsFile = int(sizeof(ShimFile)) + g_base->szOsFile;
        vfs.mxPathname = g_base->mxPathname;
        vfs.zName = kName;
        vfs.pAppData = g_base;
        vfs.xOpen = shimOpen;
        vfs.xDelete = shimDelete;
        vfs.xAccess = shimAccess;
        vfs.xFullPathname = shimFullPathname;
        vfs.xDlOpen = shimDlOpen;
        vfs.xDlError = shimDlError;
        vfs.xDlSym = shimDlSym;
        vfs.xDlClose = shimDlClose;
        vfs.xRandomness = shimRandomness;
        vfs.xSleep = shimSleep;
        vfs.xCurrentTime = shimCurrentTime;
        vfs.xGetLastError = shimGetLastError;
        vfs.xCurrentTimeInt64 = shimCurrentTimeInt64;
        // The 0 leaves the default VFS unchanged, so connections must ask for this one by name.
        sqlite3_vfs_register(&vfs, 0);
    });
    return g_base && g_base->iVersion >= 2 ? kName : nullptr;
}

}  // namespace corvanel
