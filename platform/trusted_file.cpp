#include "platform/trusted_file.h"

#include "platform/file_util.h"

#include <cerrno>
#include <unistd.h>

namespace dovrel::platform {

namespace {

Status check_owner_and_mode(const struct stat& info) {
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        return make_error("owned by uid " + std::to_string(info.st_uid) + ", neither root nor the service's user");
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return make_error("writable by group or others");
    }
    return ok_status();
}

} // namespace

Status check_trusted_file(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return make_error("not a regular file");
    return check_owner_and_mode(info);
}

Status check_trusted_folder(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return make_error(errno_text(errno));
    if (!S_ISDIR(info.st_mode)) return make_error("not a folder");
    return check_owner_and_mode(info);
}

} // namespace dovrel::platform
