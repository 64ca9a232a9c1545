/*
 * Presents a mounted Archive to Tcl as a read-only virtual file system. mount_archive stores the
 * archive and the normalized mount point once, then registers the Tcl_Filesystem table. After
 * that, Tcl claims a path through path_in_fs, which keeps the path's archive-relative part as a
 * PathRep; Tcl owns that PathRep and copies or frees it through dup_rep and free_rep. The query,
 * open and glob callbacks get the relative path back with rep_of and answer from Archive::stat,
 * read_file and list_dir, and an opened file is read whole into a memory channel. Every operation
 * that would change anything sets errno to EROFS and fails.
 */
#include "runtime/archive_fs.h"

#include "runtime/memory_channel.h"
#include "runtime/tcl_obj.h"

#include <tcl.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::archive {

namespace {

// Written once under g_mount_once before the file system is registered, then only read.
std::shared_ptr<const Archive> g_archive;
// Normalized mount point with trailing slashes removed (a lone "/" is kept); while it is empty,
// path_in_fs declines every path.
std::string g_mount;
std::once_flag g_mount_once;

// Internal representation of a path below the mount point: its archive-relative path.
struct PathRep {
    std::string rel;
};

// The inverse of relative_path: "" maps to the mount point itself, and "a/b" maps to the mount
// point + "/a/b".
std::string full_path(const std::string& rel) { return rel.empty() ? g_mount : g_mount + "/" + rel; }

// The archive-relative path of an absolute normalized path, or false when it lies outside.
bool relative_path(const char* norm, int length, std::string& rel) {
    const std::string_view path(norm, size_t(length));
    if (path == g_mount) {
        rel.clear();
        return true;
    }
    // A path counts as below the mount only when a '/' and at least one more character follow the
    // mount. With mount /opt/kit, the path /opt/kitchen fails the slash test and /opt/kit/ fails
    // the size test.
    if (path.size() > g_mount.size() + 1 && path.substr(0, g_mount.size()) == g_mount && path[g_mount.size()] == '/') {
        rel.assign(path.substr(g_mount.size() + 1));
        return true;
    }
    return false;
}

// Declared ahead because its body needs archive_filesystem, and that table in turn names the
// callbacks that call rep_of.
const std::string* rep_of(Tcl_Obj* path);

// Claims a path when its normalized form is the mount point or lies under it; -1 lets Tcl offer
// the path to another file system. The PathRep made on success goes to Tcl, which later releases
// it through free_rep.
int path_in_fs(Tcl_Obj* path, void** client_data) {
    if (g_mount.empty()) return -1;
    Tcl_Obj* norm = Tcl_FSGetNormalizedPath(nullptr, path);
    if (!norm) return -1;
    int length = 0;
    const char* text = Tcl_GetStringFromObj(norm, &length);
    std::string rel;
    if (!relative_path(text, length, rel)) return -1;
    *client_data = new PathRep{std::move(rel)};
    return TCL_OK;
}

void* dup_rep(void* data) { return new PathRep(*static_cast<PathRep*>(data)); }
void free_rep(void* data) { delete static_cast<PathRep*>(data); }

Tcl_Obj* rep_to_normalized(void* data) {
    const std::string full = full_path(static_cast<PathRep*>(data)->rel);
    return Tcl_NewStringObj(full.c_str(), int(full.size()));
}

// The same test as path_in_fs, returning the new PathRep, or null when the path is not ours.
void* create_rep(Tcl_Obj* path) {
    void* data = nullptr;
    return path_in_fs(path, &data) == TCL_OK ? data : nullptr;
}

Tcl_Obj* path_type(Tcl_Obj*) { return Tcl_NewStringObj("dovrelarchive", -1); }
Tcl_Obj* separator(Tcl_Obj*) { return Tcl_NewStringObj("/", 1); }

const std::string* rep_of(Tcl_Obj* path);

// A path Tcl never associated with this file system has no PathRep and fails here; stat_proc,
// access_proc and chdir_proc then report ENOENT.
Result<Entry> lookup(Tcl_Obj* path) {
    const std::string* rel = rep_of(path);
    if (!rel) return make_error("not in archive");
    return g_archive->stat(*rel);
}

int stat_proc(Tcl_Obj* path, Tcl_StatBuf* buf) {
    auto entry = lookup(path);
    if (!entry) {
        errno = ENOENT;
        return -1;
    }
    std::memset(buf, 0, sizeof *buf);
    // Nothing in the archive can be written, so directories get r-x and files r-- for everyone;
    // owner and group are the current user's, since the archive records none.
    buf->st_mode = entry->is_dir ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    buf->st_size = entry->size;
    buf->st_mtime = buf->st_atime = buf->st_ctime = entry->mtime;
    buf->st_nlink = 1;
    buf->st_uid = getuid();
    buf->st_gid = getgid();
    buf->st_blksize = 4096;
    return 0;
}

int access_proc(Tcl_Obj* path, int mode) {
    auto entry = lookup(path);
    if (!entry) {
        errno = ENOENT;
        return -1;
    }
    // Write access fails with EROFS; execute means search, so it is granted only on directories,
    // and X_OK on a file gives EACCES.
    if (mode & W_OK) {
        errno = EROFS;
        return -1;
    }
    if ((mode & X_OK) && !entry->is_dir) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

Tcl_Channel open_failed(Tcl_Interp* interp, Tcl_Obj* path, int error) {
    errno = error;
    if (interp) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", Tcl_GetString(path), Tcl_PosixError(interp)));
    }
    return nullptr;
}

Tcl_Channel open_proc(Tcl_Interp* interp, Tcl_Obj* path, int mode, int) {
    // Any write access mode or O_CREAT, O_TRUNC or O_APPEND fails with EROFS before the path is
    // even looked up.
    if ((mode & O_ACCMODE) != O_RDONLY || (mode & (O_CREAT | O_TRUNC | O_APPEND))) return open_failed(interp, path, EROFS);
    const std::string* rel = rep_of(path);
    if (!rel) return open_failed(interp, path, ENOENT);
    auto entry = g_archive->stat(*rel);
    if (!entry) return open_failed(interp, path, ENOENT);
    if (entry->is_dir) return open_failed(interp, path, EISDIR);
    // The whole file is read and inflated at open, up to default_max_file_size; the channel then
    // serves it from memory.
    auto contents = g_archive->read_file(*rel);
    if (!contents) {
        // A corrupt stored file: say why, not just "I/O error".
        if (interp) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", Tcl_GetString(path), contents.error().c_str()));
            Tcl_SetErrorCode(interp, "POSIX", "EIO", "corrupt archive file", nullptr);
        }
        errno = EIO;
        return nullptr;
    }
    return open_memory_channel(std::move(*contents));
}

bool type_matches(const Entry& entry, Tcl_GlobTypeData* types) {
    if (!types) return true;
    // Mirrors access_proc: nothing is writable, and only directories count as executable. The
    // asked-for types are then ORed, and 0 means any type.
    if (types->perm & TCL_GLOB_PERM_W) return false;
    if ((types->perm & TCL_GLOB_PERM_X) && !entry.is_dir) return false;
    if (types->type == 0) return true;
    if ((types->type & TCL_GLOB_TYPE_DIR) && entry.is_dir) return true;
    if ((types->type & TCL_GLOB_TYPE_FILE) && !entry.is_dir) return true;
    return false;
}

int match_proc(Tcl_Interp*, Tcl_Obj* result, Tcl_Obj* path, const char* pattern, Tcl_GlobTypeData* types) {
    if (types && (types->type & TCL_GLOB_TYPE_MOUNT)) return TCL_OK;  // our mounts are not listed
    const std::string* rel = rep_of(path);
    if (!rel) return TCL_OK;
    // A null pattern asks whether the path itself exists and fits the types; if so, it is appended
    // unchanged.
    if (!pattern) {
        auto entry = g_archive->stat(*rel);
        if (entry && type_matches(*entry, types)) Tcl_ListObjAppendElement(nullptr, result, path);
        return TCL_OK;
    }
    auto entries = g_archive->list_dir(*rel);
    if (!entries) return TCL_OK;
    // Names starting with '.' are listed only when the pattern also starts with '.' or hidden
    // files are asked for, as a Unix glob does.
    const bool hidden_too = pattern[0] == '.' || (types && (types->perm & TCL_GLOB_PERM_HIDDEN));
    for (const auto& entry : *entries) {
        if (entry.name[0] == '.' && !hidden_too) continue;
        if (!Tcl_StringCaseMatch(entry.name.c_str(), pattern, 0) || !type_matches(entry, types)) continue;
        // ObjRef holds a reference on the name while Tcl_FSJoinToPath builds the child path from
        // it.
        const tcl::ObjRef name(tcl::new_obj(entry.name));
        Tcl_Obj* word = name.get();
        Tcl_ListObjAppendElement(nullptr, result, Tcl_FSJoinToPath(path, 1, &word));
    }
    return TCL_OK;
}

int read_only(int result = -1) {
    errno = EROFS;
    return result;
}

int utime_proc(Tcl_Obj*, struct utimbuf*) { return read_only(); }
int create_directory_proc(Tcl_Obj*) { return read_only(); }
int delete_file_proc(Tcl_Obj*) { return read_only(); }
// Tcl releases the object handed back in error_path, so the path gets an extra reference first.
int remove_directory_proc(Tcl_Obj* path, int, Tcl_Obj** error_path) {
    Tcl_IncrRefCount(path);
    *error_path = path;
    return read_only();
}
int rename_proc(Tcl_Obj*, Tcl_Obj*) { return read_only(); }
int copy_file_proc(Tcl_Obj*, Tcl_Obj*) { return read_only(); }
int copy_directory_proc(Tcl_Obj* src, Tcl_Obj*, Tcl_Obj** error_path) {
    Tcl_IncrRefCount(src);
    *error_path = src;
    return read_only();
}

// Only checks that the target exists and is an archive directory; nothing else is changed.
int chdir_proc(Tcl_Obj* path) {
    auto entry = lookup(path);
    if (!entry) {
        errno = ENOENT;
        return -1;
    }
    if (!entry->is_dir) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

// Fields follow the Tcl_Filesystem version 1 order; a null entry leaves that operation to Tcl's
// default handling.
Tcl_Filesystem archive_filesystem = {
    "dovrelarchive",
    sizeof(Tcl_Filesystem),
    TCL_FILESYSTEM_VERSION_1,
    path_in_fs,
    dup_rep,
    free_rep,
    rep_to_normalized,
    create_rep,
    nullptr,  // normalize: our paths need nothing beyond Tcl's own
    path_type,
    separator,
    stat_proc,
    access_proc,
    open_proc,
    match_proc,
    utime_proc,
    nullptr,  // link
    nullptr,  // list volumes
    nullptr,  // attribute names
    nullptr,  // attribute get
    nullptr,  // attribute set
    create_directory_proc,
    remove_directory_proc,
    delete_file_proc,
    copy_file_proc,
    rename_proc,
    copy_directory_proc,
    stat_proc,  // lstat: no links in the archive
    nullptr,    // load: Tcl copies the library out to a temporary file
    nullptr,    // get cwd
    chdir_proc,
};

const std::string* rep_of(Tcl_Obj* path) {
    // Tcl returns a PathRep only for a path that belongs to this file system, so any other path
    // yields null.
    auto* rep = static_cast<PathRep*>(Tcl_FSGetInternalRep(path, &archive_filesystem));
    return rep ? &rep->rel : nullptr;
}

} // namespace

Status mount_archive(std::shared_ptr<const Archive> archive, const std::string& mount_point) {
    bool mounted = false;
    // The first call is the only one that stores the archive and registers; any later call runs
    // nothing, leaves mounted false and is refused.
    std::call_once(g_mount_once, [&] {
        g_archive = std::move(archive);
        // Compare in Tcl's normalized form (symbolic links resolved), as Tcl hands paths to us.
        const tcl::ObjRef given(tcl::new_obj(mount_point));
        Tcl_Obj* norm = Tcl_FSGetNormalizedPath(nullptr, given.get());
        // Falls back to the text as given when Tcl cannot normalize it.
        g_mount = norm ? Tcl_GetString(norm) : mount_point;
        while (g_mount.size() > 1 && g_mount.back() == '/') g_mount.pop_back();
        Tcl_FSRegister(nullptr, &archive_filesystem);
        mounted = true;
    });
    if (!mounted) return make_error("an archive is already mounted at " + g_mount);
    return ok_status();
}

// These return null and "" until mount_archive has run.
std::shared_ptr<const Archive> mounted_archive() { return g_archive; }
std::string mount_point() { return g_mount; }

} // namespace dovrel::archive
